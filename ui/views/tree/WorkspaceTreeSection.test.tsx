import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { WorkspaceTreeSection, type WorkspaceTreeSectionProps } from "./WorkspaceTreeSection";
import { treeStateKey, type TreeStorage } from "./treeState";

function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  const storage: TreeStorage = {
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, value),
  };
  return { items, storage };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((ok) => (resolve = ok));
  return { promise, resolve };
}

function props(overrides: Partial<WorkspaceTreeSectionProps> = {}): WorkspaceTreeSectionProps {
  return {
    files: [],
    directories: [],
    native: true,
    activeFilePath: null,
    workspaceIdentity: "/home/ada/Workspace",
    onOpenFile: vi.fn(),
    onRefresh: vi.fn(),
    onFileContextMenu: vi.fn(),
    inspectFile: vi.fn(async () => ({ content: "" })),
    storage: memoryStorage().storage,
    ...overrides,
  };
}

const entries = (...paths: string[]) => paths.map((relativePath) => ({ relativePath }));

// Flows of several user events each: generous time on a busy machine.
describe("Workspace tree section", { timeout: 20_000 }, () => {
  it('shows the four section folders of an empty Workspace, each opening to "No notes"', async () => {
    render(<WorkspaceTreeSection {...props()} />);
    const tree = screen.getByRole("list", { name: "Workspace files" });
    for (const name of ["Daily", "Notes", "Areas", "Templates"]) {
      await userEvent.click(within(tree).getByRole("button", { name }));
    }
    expect(within(tree).getAllByText("No notes")).toHaveLength(4);
    expect(within(tree).getByRole("button", { name: "Notes" })).toHaveAttribute("aria-expanded", "true");
  });

  it("toggles the whole tree, stores the state per Workspace and opens the context menu on right click", async () => {
    const { items, storage } = memoryStorage();
    const onFileContextMenu = vi.fn();
    render(<WorkspaceTreeSection {...props({ storage, onFileContextMenu, files: entries("top.md") })} />);
    const key = treeStateKey("/home/ada/Workspace");
    expect(JSON.parse(items.get(key)!)).toEqual({ rootExpanded: true, expandedPaths: [] });

    const file = screen.getByRole("button", { name: "top.md" });
    expect(file).toHaveAttribute("title", "top.md");
    await userEvent.pointer({ keys: "[MouseRight]", target: file, coords: { clientX: 40, clientY: 300 } });
    expect(onFileContextMenu).toHaveBeenCalledWith("top.md", 40, 300);

    const header = screen.getByRole("button", { name: "Workspace" });
    expect(header).toHaveAttribute("title", "Collapse Workspace files");
    await userEvent.click(header);
    expect(header).toHaveAttribute("aria-expanded", "false");
    expect(header).toHaveAttribute("title", "Expand Workspace files");
    expect(screen.getByText("Workspace files collapsed")).toBeInTheDocument();
    expect(JSON.parse(items.get(key)!)).toEqual({ rootExpanded: false, expandedPaths: [] });
  });

  it('treats a stored rootExpanded of "true" as invalid and drops open folders that no longer exist', async () => {
    const key = treeStateKey("/home/ada/Workspace");
    const first = memoryStorage({ [key]: '{"rootExpanded":"true","expandedPaths":["Notes"]}' });
    const { unmount } = render(<WorkspaceTreeSection {...props({ storage: first.storage })} />);
    expect(screen.getByRole("button", { name: "Notes" })).toHaveAttribute("aria-expanded", "false");
    unmount();

    const second = memoryStorage({ [key]: '{"rootExpanded":true,"expandedPaths":["Notes","Gone"]}' });
    render(<WorkspaceTreeSection {...props({ storage: second.storage })} />);
    expect(screen.getByRole("button", { name: "Notes" })).toHaveAttribute("aria-expanded", "true");
    await waitFor(() =>
      expect(JSON.parse(second.items.get(key)!)).toEqual({ rootExpanded: true, expandedPaths: ["Notes"] }),
    );
  });

  it("shows the browser text, a disabled refresh, and searches paths only in the browser", async () => {
    const searchContent = vi.fn(async () => ["Notes/a.md"]);
    render(
      <WorkspaceTreeSection
        {...props({ native: false, searchContent, files: entries("Notes/a.md", "Notes/plan.md") })}
      />,
    );
    expect(screen.getByText("Workspace files appear here in the desktop app.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Refresh Workspace tree" })).toBeDisabled();
    await userEvent.type(screen.getByRole("searchbox", { name: "Search Workspace" }), "plan");
    const results = screen.getByRole("list", { name: "Workspace search results" });
    expect(
      within(results)
        .getAllByRole("button")
        .map((button) => button.textContent),
    ).toEqual(["Notes/plan.md"]);
    expect(searchContent).not.toHaveBeenCalled();
  });

  it("lists path matches at once, content matches after the pause, and never the result of a superseded scan", async () => {
    const answers = new Map<string, ReturnType<typeof deferred<readonly string[] | null>>>();
    const searchContent = vi.fn((query: string) => {
      const answer = deferred<readonly string[] | null>();
      answers.set(query, answer);
      return answer.promise;
    });
    const cancelContentSearch = vi.fn();
    const files = entries("Notes/alpha.md", "Notes/beta.md", "Notes/slow notes.md");
    render(<WorkspaceTreeSection {...props({ files, searchContent, cancelContentSearch })} />);
    const field = screen.getByRole("searchbox", { name: "Search Workspace" });

    await userEvent.type(field, "slow");
    expect(screen.getByRole("button", { name: "Notes/slow notes.md" })).toBeInTheDocument();
    await waitFor(() => expect(answers.has("slow")).toBe(true));

    await userEvent.clear(field);
    await userEvent.type(field, "fast");
    expect(cancelContentSearch).toHaveBeenCalled();
    expect(screen.getByText("No matching notes")).toBeInTheDocument();
    await waitFor(() => expect(answers.has("fast")).toBe(true));
    await act(async () => {
      answers.get("fast")!.resolve(["Notes/beta.md"]);
      answers.get("slow")!.resolve(["Notes/alpha.md"]);
    });
    const results = await screen.findByRole("list", { name: "Workspace search results" });
    expect(
      within(results)
        .getAllByRole("button")
        .map((button) => button.textContent),
    ).toEqual(["Notes/beta.md"]);

    // The matches of the last completed scan count until the next one completes.
    await userEvent.type(field, "er");
    expect(
      within(screen.getByRole("list", { name: "Workspace search results" })).getByRole("button", {
        name: "Notes/beta.md",
      }),
    ).toBeInTheDocument();
    await waitFor(() => expect(answers.has("faster")).toBe(true));
    await act(async () => answers.get("faster")!.resolve([]));
    expect(await screen.findByText("No matching notes")).toBeInTheDocument();

    await userEvent.keyboard("{Escape}");
    expect(field).toHaveValue("");
    expect(screen.getByRole("list", { name: "Workspace files" })).toBeInTheDocument();
  });

  it("opens a nested file from the results and keeps its folders open after the search is cleared", async () => {
    const onOpenFile = vi.fn();
    const base = props({
      onOpenFile,
      directories: ["Areas/Work", "Areas/Work/Deep"],
      files: entries("Areas/Work/Deep/plan.md", "Notes/other.md"),
    });
    const { rerender } = render(<WorkspaceTreeSection {...base} />);
    const field = screen.getByRole("searchbox", { name: "Search Workspace" });
    await userEvent.type(field, "deep/pl");
    await userEvent.click(screen.getByRole("button", { name: "Areas/Work/Deep/plan.md" }));
    expect(onOpenFile).toHaveBeenCalledWith("Areas/Work/Deep/plan.md");
    // The documents view reports its new active tab.
    rerender(<WorkspaceTreeSection {...base} activeFilePath="areas/work/deep/PLAN.md" />);
    await userEvent.click(field);
    await userEvent.keyboard("{Escape}");
    const tree = screen.getByRole("list", { name: "Workspace files" });
    for (const folder of ["Areas", "Work", "Deep"]) {
      expect(within(tree).getByRole("button", { name: folder })).toHaveAttribute("aria-expanded", "true");
    }
    expect(within(tree).getByRole("button", { name: "plan.md" })).toHaveAttribute("aria-current", "true");
    // Closing another file keeps them open.
    rerender(<WorkspaceTreeSection {...base} activeFilePath={null} />);
    expect(within(tree).getByRole("button", { name: "Deep" })).toHaveAttribute("aria-expanded", "true");
  });
});
