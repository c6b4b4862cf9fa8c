import { describe, expect, it } from "vitest";
import {
  ancestorFolders,
  buildTree,
  pathParts,
  rowIndent,
  sortedLevel,
  treeKeyAction,
  visibleRange,
  visibleRows,
  type TreeNode,
} from "./treeModel";

/** The tree as nested names: folders as "Name/" with their children. */
function outline(nodes: TreeNode[]): unknown[] {
  return sortedLevel(nodes).map((node) =>
    node.type === "folder" ? { [`${node.name}/`]: outline(node.children) } : node.name,
  );
}

describe("pathParts", () => {
  it.each([
    ["Notes/a.md", ["Notes", "a.md"]],
    ["Notes\\Work\\a.md", ["Notes", "Work", "a.md"]],
    ["//Notes//a.md/", ["Notes", "a.md"]],
    ["", null],
    ["///", null],
    ["Notes/./a.md", null],
    ["Notes/../a.md", null],
    [".KIVO-DAILY/board.md", null],
    ["Notes/.kivo-daily/x.md", null],
    [".hidden/a.md", [".hidden", "a.md"]],
  ])("%j gives %j", (path, parts) => {
    expect(pathParts(path)).toEqual(parts);
  });
});

describe("buildTree", () => {
  it.each([
    {
      name: "an empty Workspace shows the four section folders",
      directories: [],
      files: [],
      tree: [{ "Daily/": [] }, { "Notes/": [] }, { "Areas/": [] }, { "Templates/": [] }],
    },
    {
      name: "folders differing only in case merge under the first form met",
      directories: ["notes", "notes/Work", "Notes/Personal"],
      files: ["notes/Work/plan.md", "NOTES/personal/diary.md"],
      tree: [
        { "Daily/": [] },
        { "Notes/": [{ "Personal/": ["diary.md"] }, { "Work/": ["plan.md"] }] },
        { "Areas/": [] },
        { "Templates/": [] },
      ],
    },
    {
      name: "a file ranks by its name without the ending: notes.md before alpha.md",
      directories: ["Areas"],
      files: ["Areas/alpha.md", "Areas/notes.md", "Areas/Beta.txt"],
      tree: [
        { "Daily/": [] },
        { "Notes/": [] },
        { "Areas/": ["notes.md", "alpha.md", "Beta.txt"] },
        { "Templates/": [] },
      ],
    },
    {
      name: "numbers compare as numbers, case and accents are ignored",
      directories: [],
      files: ["Notes/Note 10.md", "Notes/note 2.md", "Notes/Émile.md", "Notes/eva.md", "Notes/Zoe.md"],
      tree: [
        { "Daily/": [] },
        { "Notes/": ["Émile.md", "eva.md", "note 2.md", "Note 10.md", "Zoe.md"] },
        { "Areas/": [] },
        { "Templates/": [] },
      ],
    },
    {
      name: "folders before files, section rank at every depth, files without a parent at the top",
      directories: ["Projects", "Projects/Zeta", "Projects/templates", "Projects/Daily"],
      files: ["Projects/a.md", "Projects/daily.md", "readme.md", "Areas.md"],
      tree: [
        { "Daily/": [] },
        { "Notes/": [] },
        { "Areas/": [] },
        { "Templates/": [] },
        { "Projects/": [{ "Daily/": [] }, { "templates/": [] }, { "Zeta/": [] }, "daily.md", "a.md"] },
        "Areas.md",
        "readme.md",
      ],
    },
    {
      name: "unsupported endings, internal and dot-dot parts are left out; missing parents are created",
      directories: [".kivo-daily", ".kivo-daily/recovery", "a/../b", ""],
      files: [
        "Notes/pic.png",
        "Notes/a.MARKDOWN",
        ".kivo-daily/x.md",
        "x/../y.md",
        "Deep/er/file.TXT",
        "md",
        "Notes/x/..",
        "Notes\\\\back.md",
        "//top.md",
        "Notes/trailing.md/",
      ],
      tree: [
        { "Daily/": [] },
        { "Notes/": ["a.MARKDOWN", "back.md"] },
        { "Areas/": [] },
        { "Templates/": [] },
        { "Deep/": [{ "er/": ["file.TXT"] }] },
        "top.md",
      ],
    },
  ])("$name", ({ directories, files, tree }) => {
    expect(outline(buildTree(directories, files).roots)).toEqual(tree);
  });

  it("keeps listed file paths and spells folder paths as the tree shows them", () => {
    const tree = buildTree(["notes/Work"], ["NOTES/work/a.md"]);
    const notes = tree.roots[1];
    expect(notes.path).toBe("Notes");
    expect(notes.children[0].path).toBe("Notes/Work");
    expect(notes.children[0].children[0].path).toBe("NOTES/work/a.md");
    expect([...tree.folderPaths].sort()).toEqual(["Areas", "Daily", "Notes", "Notes/Work", "Templates"]);
    expect(ancestorFolders(tree, "notes/WORK/a.md")).toEqual(["Notes", "Notes/Work"]);
  });
});

describe("visibleRows", () => {
  it("shows children of open folders one level deeper, and an empty row for an open empty folder", () => {
    const tree = buildTree(["Notes/Work", "Notes/Empty"], ["Notes/Work/a.md", "top.md"]);
    const rows = visibleRows(tree.roots, new Set(["Notes", "Notes/Work", "Notes/Empty", "Daily"]));
    expect(
      rows.map((row) => [row.kind, row.kind === "empty" ? row.parentPath : row.node.name, row.depth, rowIndent(row)]),
    ).toEqual([
      ["folder", "Daily", 0, 4],
      ["empty", "Daily", 0, 26],
      ["folder", "Notes", 0, 4],
      ["folder", "Empty", 1, 18],
      ["empty", "Notes/Empty", 1, 40],
      ["folder", "Work", 1, 18],
      ["file", "a.md", 2, 36],
      ["folder", "Areas", 0, 4],
      ["folder", "Templates", 0, 4],
      ["file", "top.md", 0, 8],
    ]);
  });
});

describe("conflict copies", () => {
  const copyA = "Notes/a.sync-conflict-20240305-101010-ABCDEFG.md";
  const copyA2 = "Notes/a (Ann's conflicted copy 2024-03-05).md";
  const copyTop = "top (conflicted copy 2024-03-05 101010).md";
  it.each([
    {
      name: "copies sit right under their file, marked, not among the folder's files",
      files: ["Notes/a.md", copyA, "Notes/b.md", copyA2, "top.md", copyTop],
      conflictOf: [
        [copyA, "Notes/a.md"],
        [copyA2, "Notes/a.md"],
        [copyTop, "top.md"],
      ],
      rows: [
        ["a.md", 1, false],
        ["a (Ann's conflicted copy 2024-03-05).md", 2, true],
        ["a.sync-conflict-20240305-101010-ABCDEFG.md", 2, true],
        ["b.md", 1, false],
        ["top.md", 0, false],
        ["top (conflicted copy 2024-03-05 101010).md", 1, true],
      ],
    },
    {
      name: "a copy whose file is not listed stays an ordinary file",
      files: [copyA, "Notes/b.md"],
      conflictOf: [[copyA, "Notes/a.md"]],
      rows: [
        ["a.sync-conflict-20240305-101010-ABCDEFG.md", 1, false],
        ["b.md", 1, false],
      ],
    },
  ])("$name", ({ files, conflictOf, rows }) => {
    const tree = buildTree([], files, new Map(conflictOf as [string, string][]));
    const shown = visibleRows(tree.roots, new Set(["Notes"]))
      .filter((row) => row.kind === "file")
      .map((row) => (row.kind === "file" ? [row.node.name, row.depth, row.conflict === true] : []));
    expect(shown).toEqual(rows);
  });
});

describe("visibleRange", () => {
  it.each([
    [0, 280, 5, { start: 0, end: 5 }],
    [0, 280, 1000, { start: 0, end: 30 }],
    [2800, 280, 1000, { start: 80, end: 130 }],
    [27_900, 280, 1000, { start: 976, end: 1000 }],
    [0, 0, 1000, { start: 0, end: 49 }],
  ])("scrolled to %i in %i px over %i rows draws %j", (scrollTop, height, count, range) => {
    expect(visibleRange(scrollTop, height, count)).toEqual(range);
  });
});

describe("tree keys", () => {
  // Notes (open) > Work (open) > a.md; Notes > Empty (open, no notes); Notes > Shut (closed); top.md
  const tree = buildTree(["Notes/Work", "Notes/Empty", "Notes/Shut"], ["Notes/Work/a.md", "Notes/Shut/b.md", "top.md"]);
  const rows = visibleRows(tree.roots, new Set(["Notes", "Notes/Work", "Notes/Empty"]));
  const at = (label: string) =>
    rows.findIndex((row) => (row.kind === "empty" ? `empty:${row.parentPath}` : row.node.path) === label);
  const focus = (label: string) => ({ kind: "focus" as const, index: at(label) });

  it("lays out the rows the cases expect", () => {
    expect(rows.map((row) => (row.kind === "empty" ? `empty:${row.parentPath}` : row.node.path))).toEqual([
      "Daily",
      "Notes",
      "Notes/Empty",
      "empty:Notes/Empty",
      "Notes/Shut",
      "Notes/Work",
      "Notes/Work/a.md",
      "Areas",
      "Templates",
      "top.md",
    ]);
  });

  it.each<[string, string, boolean, ReturnType<typeof treeKeyAction>]>([
    ["Notes", "ArrowDown", false, focus("Notes/Empty")],
    ["Notes/Empty", "ArrowDown", false, focus("Notes/Shut")], // the empty row is passed over
    ["Notes/Shut", "ArrowUp", false, focus("Notes/Empty")],
    ["top.md", "ArrowDown", false, null],
    ["Notes", "ArrowUp", false, focus("Daily")],
    ["Daily", "ArrowUp", false, null],
    ["Notes/Work/a.md", "ArrowDown", false, focus("Areas")],
    ["Notes/Work/a.md", "Home", false, focus("Daily")],
    ["Notes", "End", false, focus("top.md")],
    ["Notes/Shut", "ArrowRight", false, { kind: "toggle", path: "Notes/Shut" }], // opens
    ["Notes/Work", "ArrowRight", false, focus("Notes/Work/a.md")], // moves into an open folder
    ["Notes/Empty", "ArrowRight", false, null], // nothing inside to move to
    ["Notes/Work/a.md", "ArrowRight", false, null],
    ["Notes/Work", "ArrowLeft", false, { kind: "toggle", path: "Notes/Work" }], // closes
    ["Notes/Work/a.md", "ArrowLeft", false, focus("Notes/Work")], // to its folder
    ["Notes/Shut", "ArrowLeft", false, focus("Notes")],
    ["top.md", "ArrowLeft", false, null],
    ["top.md", "ContextMenu", false, { kind: "menu", path: "top.md" }],
    ["Notes/Work/a.md", "F10", true, { kind: "menu", path: "Notes/Work/a.md" }],
    ["Notes/Work/a.md", "F10", false, null],
    ["Notes", "ContextMenu", false, null], // folders have no menu
    ["top.md", "ArrowDown", true, null],
    ["top.md", "Enter", false, null], // the button's own
  ])("on %s, %s (Shift %s)", (label, key, shift, action) => {
    expect(treeKeyAction(rows, at(label), key, shift)).toEqual(action);
  });
});
