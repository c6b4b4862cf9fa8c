import { describe, expect, it } from "vitest";
import { buildTree } from "./treeModel";
import {
  consistentExpandedPaths,
  parseTreeState,
  readTreeState,
  treeStateKey,
  workspaceIdentityHash,
  writeTreeState,
  type TreeStorage,
} from "./treeState";

describe("workspaceIdentityHash", () => {
  // Worked out by hand: 32-bit FNV-1a from 2166136261 with the prime 16777619, in base 36.
  it.each([
    ["", "ztntfp"],
    ["a", "1r9wi7g"],
    ["browser-workspace", "y5ifd3"],
    ["/home/ada/Documents/Kivo Daily", "8fwycy"],
    ["/HOME/Ada/Notes", "6r2jt0"],
    ["/tmp/Zürich 🌍", "1cg1tgs"],
  ])("%j hashes to %s", (identity, hash) => {
    expect(workspaceIdentityHash(identity)).toBe(hash);
  });

  it("prefixes the stored key, ignoring letter case of the identity", () => {
    expect(treeStateKey("browser-workspace")).toBe("kivo-daily:workspace-tree:y5ifd3");
    expect(treeStateKey("/home/ADA/notes")).toBe(treeStateKey("/HOME/Ada/Notes"));
  });
});

describe("parseTreeState", () => {
  const fresh = { rootExpanded: true, expandedPaths: [] };
  it.each([
    ["nothing stored", null, fresh],
    ["not JSON", "{oops", fresh],
    ["not an object", "42", fresh],
    ["null", "null", fresh],
    ["rootExpanded as the word true", '{"rootExpanded":"true","expandedPaths":["Notes"]}', fresh],
    ["expandedPaths not an array", '{"rootExpanded":false,"expandedPaths":"Notes"}', fresh],
    ["missing expandedPaths", '{"rootExpanded":false}', fresh],
    [
      "a valid record",
      '{"rootExpanded":false,"expandedPaths":["Notes","Areas/Work"]}',
      { rootExpanded: false, expandedPaths: ["Notes", "Areas/Work"] },
    ],
    [
      "entries cleaned: non-strings, backslashes, empty parts, empty paths, duplicates",
      '{"rootExpanded":true,"expandedPaths":[1,null,"Notes\\\\Work","/Notes//Work/","","///","Areas","Areas"]}',
      { rootExpanded: true, expandedPaths: ["Notes/Work", "Areas"] },
    ],
  ])("%s", (_name, text, state) => {
    expect(parseTreeState(text)).toEqual(state);
  });
});

describe("reading and writing", () => {
  it("writes the whole record and reads it back; storage failures are ignored", () => {
    const items = new Map<string, string>();
    const storage: TreeStorage = {
      getItem: (key) => items.get(key) ?? null,
      setItem: (key, value) => void items.set(key, value),
    };
    writeTreeState(storage, "k", { rootExpanded: false, expandedPaths: ["Notes"] });
    expect(items.get("k")).toBe('{"rootExpanded":false,"expandedPaths":["Notes"]}');
    expect(readTreeState(storage, "k")).toEqual({ rootExpanded: false, expandedPaths: ["Notes"] });

    const broken: TreeStorage = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("full");
      },
    };
    expect(() => writeTreeState(broken, "k", { rootExpanded: true, expandedPaths: [] })).not.toThrow();
    expect(readTreeState(broken, "k")).toEqual({ rootExpanded: true, expandedPaths: [] });
    expect(readTreeState(null, "k")).toEqual({ rootExpanded: true, expandedPaths: [] });
  });
});

describe("consistentExpandedPaths", () => {
  const tree = buildTree(["Notes/Work/Deep", "Areas"], ["Notes/Work/Deep/plan.md", "notes/work/x.md"]);
  it.each([
    { name: "nothing to change answers the same list", expanded: ["Notes", "Areas"], active: null, result: "same" },
    { name: "a vanished folder is dropped", expanded: ["Notes", "Gone/Folder"], active: null, result: ["Notes"] },
    { name: "folders compare exactly", expanded: ["notes"], active: null, result: [] },
    {
      name: "normalised and de-duplicated",
      expanded: ["Notes\\Work", "Notes/Work/"],
      active: null,
      result: ["Notes/Work"],
    },
    {
      name: "every ancestor of the active file is opened",
      expanded: ["Areas"],
      active: "Notes/Work/Deep/plan.md",
      result: ["Areas", "Notes", "Notes/Work", "Notes/Work/Deep"],
    },
    {
      name: "ancestors found whatever their case",
      expanded: [],
      active: "NOTES/work/x.md",
      result: ["Notes", "Notes/Work"],
    },
    {
      name: "order differences count as a change",
      expanded: ["Notes", "Notes", "Areas"],
      active: null,
      result: ["Notes", "Areas"],
    },
  ])("$name", ({ expanded, active, result }) => {
    const next = consistentExpandedPaths(expanded, tree, active);
    if (result === "same") expect(next).toBe(expanded);
    else expect(next).toEqual(result);
  });
});
