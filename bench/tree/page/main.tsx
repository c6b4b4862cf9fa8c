// The figures page of bench/tree_bench.mjs: the Workspace tree section alone, over 10,000 files in
// about 500 folders. The driver calls window.benchTree.* and types into the search field.
import { createRoot, type Root } from "react-dom/client";
import "./bench.css";
import { WorkspaceTreeSection } from "../../../ui/views/tree/WorkspaceTreeSection";
import type { TreeStorage } from "../../../ui/views/tree/treeState";
import { treeStateKey } from "../../../ui/views/tree/treeState";

const TOPS = ["Notes", "Areas", "Projects", "Archive", "Daily"];
const NAMES = [
  "Weekly review",
  "Reading list",
  "Garden plan",
  "Travel ideas",
  "Budget",
  "Meeting notes",
  "Café Zürich",
];

function corpus() {
  const directories: string[] = [];
  for (let i = 0; i < 500; i++) {
    const top = TOPS[i % TOPS.length];
    directories.push(i < 100 ? `${top}/Folder ${i}` : `${TOPS[i % TOPS.length]}/Folder ${i % 100}/Sub ${i}`);
  }
  const files = [];
  for (let i = 0; i < 10000; i++) {
    files.push({ relativePath: `${directories[i % directories.length]}/${NAMES[i % NAMES.length]} ${i}.md` });
  }
  files.sort((a, b) => (a.relativePath < b.relativePath ? -1 : a.relativePath > b.relativePath ? 1 : 0));
  return { directories, files };
}

const { directories, files } = corpus();
const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
let root: Root | null = null;
const keyTimes: number[] = [];

function memory(initial: Record<string, string>): TreeStorage {
  const items = new Map(Object.entries(initial));
  return { getItem: (key) => items.get(key) ?? null, setItem: (key, value) => void items.set(key, value) };
}

async function mount(openAll: boolean): Promise<number> {
  root?.unmount();
  await nextFrame();
  const key = treeStateKey("/bench");
  const storage = memory(
    openAll ? { [key]: JSON.stringify({ rootExpanded: true, expandedPaths: [...TOPS, ...directories] }) } : {},
  );
  const start = performance.now();
  root = createRoot(document.getElementById("root")!);
  root.render(
    <WorkspaceTreeSection
      files={files}
      directories={directories}
      native
      activeFilePath={null}
      workspaceIdentity="/bench"
      onOpenFile={() => undefined}
      onRefresh={() => undefined}
      onFileContextMenu={() => undefined}
      inspectFile={async () => ""}
      searchContent={async () => []}
      storage={storage}
    />,
  );
  await nextFrame();
  return performance.now() - start;
}

// Key press to the frame after it: from the key-down event to a task queued after the next frame.
window.addEventListener(
  "keydown",
  (event) => {
    const start = event.timeStamp;
    requestAnimationFrame(() => setTimeout(() => keyTimes.push(performance.now() - start), 0));
  },
  true,
);

Object.assign(window, {
  benchTree: {
    mount,
    rows: () => document.querySelectorAll("li").length,
    takeKeyTimes: () => keyTimes.splice(0),
  },
});
