import { memo, useEffect, useId, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { ChevronDown, ChevronRight, FileText, Folder, RefreshCw, Search } from "lucide-react";
import { IconSprite, SpriteIcon } from "../../shared/spriteIcons";
import {
  buildTree,
  ROW_HEIGHT,
  rowIndent,
  samePath,
  sameStrings,
  treeKeyAction,
  visibleRange,
  visibleRows,
  type TreeNode,
  type TreeRow,
} from "./treeModel";
import {
  consistentExpandedPaths,
  readTreeState,
  treeStateKey,
  writeTreeState,
  type TreeState,
  type TreeStorage,
} from "./treeState";
import { ContentScanner, normalizeQuery, searchResults, type ContentMatches, type ContentSource } from "./search";

interface TreeFile {
  relativePath: string;
  /** On a sync tool's conflict copy: the file it belongs to. */
  conflictOf?: string;
}

export interface WorkspaceTreeSectionProps {
  files: readonly TreeFile[];
  directories: readonly string[];
  native: boolean;
  activeFilePath: string | null;
  workspaceIdentity: string;
  onOpenFile(path: string): void;
  onRefresh(): void;
  onFileContextMenu(path: string, x: number, y: number): void;
  inspectFile(relativePath: string): Promise<unknown>;
  searchContent?: (query: string) => Promise<readonly string[] | null>;
  cancelContentSearch?: () => void;
  /** Where the open folders are kept; the page's localStorage in the app. */
  storage: TreeStorage | null;
}

/** Copy → file from a flat list of pairs. */
function conflictMap(pairs: readonly string[]): Map<string, string> {
  const map = new Map<string, string>();
  for (let i = 0; i + 1 < pairs.length; i += 2) map.set(pairs[i], pairs[i + 1]);
  return map;
}

/** `next` unless it holds the same strings as the last answer, so unchanged lists keep their identity. */
function useStableStrings(next: readonly string[]): readonly string[] {
  const last = useRef(next);
  if (!sameStrings(last.current, next)) last.current = next;
  return last.current;
}

// The icons of the rows, drawn from one hidden copy each.
const ROW_ICONS = { file: FileText, folder: Folder, "chevron-down": ChevronDown, "chevron-right": ChevronRight };

const rowClass =
  "flex h-7 w-full min-w-0 items-center gap-1.5 rounded-md pr-2 text-left text-sm text-slate-700 hover:bg-slate-100 dark:text-slate-300 dark:hover:bg-slate-800";

interface RowProps {
  row: TreeRow;
  selected: boolean;
  onToggle(path: string): void;
  onOpen(path: string): void;
  onMenu(event: MouseEvent, path: string): void;
}

const Row = memo(function Row({ row, selected, onToggle, onOpen, onMenu }: RowProps) {
  const indent = { paddingLeft: `${rowIndent(row)}px` };
  if (row.kind === "empty") {
    return (
      <li className="flex h-7 items-center text-xs text-slate-400 italic dark:text-slate-500" style={indent}>
        No notes
      </li>
    );
  }
  const { node } = row;
  if (row.kind === "folder") {
    return (
      <li>
        <button
          type="button"
          title={node.path}
          aria-expanded={row.open}
          data-path={node.path}
          className={rowClass}
          style={indent}
          onClick={() => onToggle(node.path)}
        >
          <SpriteIcon
            name={row.open ? "chevron-down" : "chevron-right"}
            className="h-3.5 w-3.5 shrink-0 text-slate-400"
          />
          <SpriteIcon name="folder" className="h-4 w-4 shrink-0 text-amber-500 dark:text-amber-400" />
          <span className="truncate">{node.name}</span>
        </button>
      </li>
    );
  }
  return (
    <li>
      <button
        type="button"
        title={node.path}
        aria-current={selected ? "true" : undefined}
        data-selected={selected ? "true" : undefined}
        data-path={node.path}
        className={`${rowClass} ${selected ? "bg-indigo-50 font-medium text-indigo-700 hover:bg-indigo-100 dark:bg-indigo-950 dark:text-indigo-200 dark:hover:bg-indigo-900" : ""}`}
        style={indent}
        onClick={() => onOpen(node.path)}
        onContextMenu={(event) => onMenu(event, node.path)}
      >
        <SpriteIcon name="file" className="h-4 w-4 shrink-0 text-slate-400" />
        <span className="truncate">{node.name}</span>
        {row.conflict && (
          <span className="ml-auto shrink-0 rounded bg-amber-100 px-1.5 text-[10px] font-semibold uppercase tracking-wide text-amber-800 dark:bg-amber-900/70 dark:text-amber-200">
            Conflict
          </span>
        )}
      </button>
    </li>
  );
});

/** A search result as a row of the keyboard's rules: a file at the top level. */
function resultRow(file: TreeFile): TreeRow {
  const node: TreeNode = { type: "file", name: file.relativePath, path: file.relativePath, children: [] };
  return { kind: "file", node, depth: 0 };
}

/** The sidebar's Workspace section: search field, the "Workspace" header and the tree or results. */
export function WorkspaceTreeSection(props: WorkspaceTreeSectionProps) {
  const { files, directories, native, activeFilePath, workspaceIdentity, storage } = props;
  const propsRef = useRef(props);
  propsRef.current = props;

  // The tree is rebuilt only when the folder list or the file paths change.
  const filePaths = useStableStrings(useMemo(() => files.map((file) => file.relativePath), [files]));
  const folderList = useStableStrings(directories);
  const copyPairs = useStableStrings(
    useMemo(() => files.flatMap((file) => (file.conflictOf ? [file.relativePath, file.conflictOf] : [])), [files]),
  );
  const tree = useMemo(
    () => buildTree(folderList, filePaths, conflictMap(copyPairs)),
    [folderList, filePaths, copyPairs],
  );

  const storageKey = treeStateKey(workspaceIdentity);
  const [treeState, setTreeState] = useState<TreeState>(() => readTreeState(storage, storageKey));
  useEffect(() => {
    writeTreeState(storage, storageKey, treeState);
  }, [storage, storageKey, treeState]);

  // Open folders stay folders of the tree, and the active file stays visible.
  useEffect(() => {
    setTreeState((state) => {
      const expandedPaths = consistentExpandedPaths(state.expandedPaths, tree, activeFilePath);
      return expandedPaths === state.expandedPaths ? state : { ...state, expandedPaths: [...expandedPaths] };
    });
  }, [tree, activeFilePath, treeState.expandedPaths]);

  const [queryText, setQueryText] = useState("");
  const query = normalizeQuery(queryText);
  const [contentMatches, setContentMatches] = useState<ContentMatches>(() => []);
  const scanner = useMemo(() => new ContentScanner((matches) => setContentMatches(matches)), []);
  useEffect(() => {
    const { inspectFile, searchContent, cancelContentSearch } = propsRef.current;
    const source: ContentSource = { native, inspectFile, searchContent, cancelContentSearch };
    scanner.update(query, filePaths, source);
  }, [scanner, query, files, filePaths, native]);
  useEffect(() => () => scanner.dispose(propsRef.current), [scanner]);

  const results = useMemo(() => searchResults(files, query, contentMatches), [files, query, contentMatches]);
  const expanded = useMemo(() => new Set(treeState.expandedPaths), [treeState.expandedPaths]);
  const rows = useMemo(() => visibleRows(tree.roots, expanded), [tree, expanded]);

  const toggleFolder = useMemo(
    () => (path: string) =>
      setTreeState((state) => ({
        ...state,
        expandedPaths: state.expandedPaths.includes(path)
          ? state.expandedPaths.filter((open) => open !== path)
          : [...state.expandedPaths, path],
      })),
    [],
  );
  const openFile = useMemo(() => (path: string) => propsRef.current.onOpenFile(path), []);
  const openMenu = useMemo(
    () => (event: MouseEvent, path: string) => {
      event.preventDefault();
      propsRef.current.onFileContextMenu(path, event.clientX, event.clientY);
    },
    [],
  );

  // Keys on a row: the rows of the list shown (tree or results) are looked up only when a key is pressed.
  const focusPath = useRef<string | null>(null);
  const focusRow = (path: string) => {
    const button = regionRef.current?.querySelector<HTMLElement>(`[data-path="${CSS.escape(path)}"]`);
    if (button) {
      focusPath.current = null;
      button.focus();
    } else focusPath.current = path;
  };
  useEffect(() => {
    if (focusPath.current !== null) focusRow(focusPath.current);
  });
  const onListKeyDown = (event: KeyboardEvent<HTMLUListElement>, shownRows: readonly TreeRow[]) => {
    const path = (event.target as HTMLElement).closest("[data-path]")?.getAttribute("data-path");
    if (path == null || event.altKey || event.ctrlKey || event.metaKey) return;
    const index = shownRows.findIndex((row) => row.kind !== "empty" && row.node.path === path);
    const action = treeKeyAction(shownRows, index, event.key, event.shiftKey);
    if (action === null) return;
    event.preventDefault();
    if (action.kind === "toggle") toggleFolder(action.path);
    else if (action.kind === "menu") {
      const box = (event.target as HTMLElement).getBoundingClientRect();
      propsRef.current.onFileContextMenu(action.path, box.left + 16, box.bottom);
    } else {
      const region = regionRef.current;
      const target = shownRows[action.index];
      if (region) {
        const top = action.index * ROW_HEIGHT;
        if (top < region.scrollTop) region.scrollTop = top;
        else if (top + ROW_HEIGHT > region.scrollTop + region.clientHeight)
          region.scrollTop = top + ROW_HEIGHT - region.clientHeight;
        measure();
      }
      if (target.kind !== "empty") focusRow(target.node.path);
    }
  };

  const regionId = useId();
  // Only the rows in sight (and some to spare) are drawn; the rest is kept as padding.
  const regionRef = useRef<HTMLDivElement>(null);
  const [viewport, setViewport] = useState({ top: 0, height: 0 });
  const measure = () => {
    const region = regionRef.current;
    // Never more than the window: a region that grew with its rows would otherwise draw them all.
    if (region) setViewport({ top: region.scrollTop, height: Math.min(region.clientHeight, window.innerHeight) });
  };
  useEffect(() => {
    measure();
    if (typeof ResizeObserver === "undefined" || !regionRef.current) return;
    const observer = new ResizeObserver(measure);
    observer.observe(regionRef.current);
    return () => observer.disconnect();
  }, []);
  const windowOf = (count: number) => {
    const range = visibleRange(viewport.top, viewport.height, count);
    return {
      range,
      style: { paddingTop: range.start * ROW_HEIGHT, paddingBottom: (count - range.end) * ROW_HEIGHT },
    };
  };
  const { rootExpanded } = treeState;
  const Chevron = rootExpanded ? ChevronDown : ChevronRight;

  let region;
  if (query !== "") {
    const shown = windowOf(results.length);
    region =
      results.length === 0 ? (
        <p className="px-2 py-2 text-xs text-slate-500 dark:text-slate-400">No matching notes</p>
      ) : (
        <ul
          aria-label="Workspace search results"
          className="flex flex-col"
          style={shown.style}
          onKeyDown={(event) => onListKeyDown(event, results.map(resultRow))}
        >
          {/* Rows are kept by place, not by file: a narrower query rewrites the text of the rows in sight
              instead of replacing them. */}
          {results.slice(shown.range.start, shown.range.end).map((file, index) => (
            <li key={shown.range.start + index}>
              <button
                type="button"
                title={file.relativePath}
                data-path={file.relativePath}
                className={`${rowClass} px-2`}
                onClick={() => openFile(file.relativePath)}
                onContextMenu={(event) => openMenu(event, file.relativePath)}
              >
                <SpriteIcon name="file" className="h-4 w-4 shrink-0 text-slate-400" />
                <span className="truncate">{file.relativePath}</span>
              </button>
            </li>
          ))}
        </ul>
      );
  } else if (!rootExpanded) {
    region = <p className="px-2 py-2 text-xs text-slate-500 dark:text-slate-400">Workspace files collapsed</p>;
  } else if (!native) {
    region = (
      <p className="px-2 py-2 text-xs text-slate-500 dark:text-slate-400">
        Workspace files appear here in the desktop app.
      </p>
    );
  } else {
    const shown = windowOf(rows.length);
    region = (
      <ul
        aria-label="Workspace files"
        className="flex flex-col"
        style={shown.style}
        onKeyDown={(event) => onListKeyDown(event, rows)}
      >
        {rows.slice(shown.range.start, shown.range.end).map((row) => (
          <Row
            key={row.kind === "empty" ? `empty:${row.parentPath}` : `${row.kind}:${row.node.path}`}
            row={row}
            selected={row.kind === "file" && activeFilePath !== null && samePath(row.node.path, activeFilePath)}
            onToggle={toggleFolder}
            onOpen={openFile}
            onMenu={openMenu}
          />
        ))}
      </ul>
    );
  }

  return (
    <section className="flex min-h-0 flex-1 flex-col border-t border-slate-200 pt-3 dark:border-slate-800">
      <IconSprite icons={ROW_ICONS} />
      <label className="relative block">
        <Search
          aria-hidden="true"
          className="pointer-events-none absolute top-1/2 left-2.5 h-4 w-4 -translate-y-1/2 text-slate-400"
        />
        <input
          type="search"
          value={queryText}
          placeholder="Search Workspace"
          aria-label="Search Workspace"
          onChange={(event) => setQueryText(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Escape") {
              event.preventDefault();
              setQueryText("");
            }
          }}
          className="w-full rounded-lg border border-slate-200 bg-slate-50 py-1.5 pr-2 pl-8 text-sm text-slate-800 placeholder:text-slate-400 focus:border-indigo-400 focus:outline-none dark:border-slate-700 dark:bg-slate-800 dark:text-slate-100"
        />
      </label>
      <div className="mt-2 flex items-center justify-between">
        <button
          type="button"
          title={rootExpanded ? "Collapse Workspace files" : "Expand Workspace files"}
          aria-expanded={rootExpanded}
          aria-controls={regionId}
          onClick={() => setTreeState((state) => ({ ...state, rootExpanded: !state.rootExpanded }))}
          className="flex items-center gap-1 rounded-md px-1 py-1 text-xs font-semibold tracking-wide text-slate-500 hover:text-slate-800 dark:text-slate-400 dark:hover:text-slate-100"
        >
          <Chevron aria-hidden="true" className="h-3.5 w-3.5" />
          Workspace
        </button>
        <button
          type="button"
          title="Refresh Workspace tree"
          aria-label="Refresh Workspace tree"
          disabled={!native}
          onClick={() => propsRef.current.onRefresh()}
          className="rounded-md p-1 text-slate-500 hover:bg-slate-100 hover:text-slate-800 disabled:cursor-not-allowed disabled:opacity-40 disabled:hover:bg-transparent dark:text-slate-400 dark:hover:bg-slate-800 dark:hover:text-slate-100"
        >
          <RefreshCw aria-hidden="true" className="h-3.5 w-3.5" />
        </button>
      </div>
      <div
        id={regionId}
        ref={regionRef}
        onScroll={measure}
        className="-mx-1 mt-1 min-h-0 flex-1 overflow-y-auto px-1 pb-2"
      >
        {region}
      </div>
    </section>
  );
}
