import { describe, expect, it } from "vitest";
import type { WorkspaceFileEntry } from "../domain/types";
import { namesOfPath, readWorkspaceStart, startFileEntry, startFileRow, type StartFileRow } from "./startFiles";

describe("namesOfPath", () => {
  it.each([
    ["Notes/a.md", "a.md", "md"],
    ["top.txt", "top.txt", "txt"],
    ["Notes/UPPER.MD", "UPPER.MD", "md"],
    ["Notes/Ünïcode.MARKDOWN", "Ünïcode.MARKDOWN", "markdown"],
    // Only ASCII letters are lowered, as the window lowers them.
    ["Notes/x.MÄ", "x.MÄ", "mÄ"],
    ["Notes/archive.tar.gz", "archive.tar.gz", "gz"],
    ["Notes/.md", ".md", ""],
    ["Notes/ends.", "ends.", ""],
    ["Notes/none", "none", ""],
    ["dir.d/file", "file", ""],
  ])("%j gives %j and %j", (path, name, extension) => {
    expect(namesOfPath(path)).toEqual({ name, extension });
  });
});

const entry = (relativePath: string, more: Partial<WorkspaceFileEntry> = {}): WorkspaceFileEntry => ({
  relativePath,
  ...namesOfPath(relativePath),
  size: 12,
  modifiedAtMs: 1_700_000_000_000,
  ...more,
});

describe("rows of the start-up load", () => {
  it.each<[string, WorkspaceFileEntry, StartFileRow]>([
    ["a plain document", entry("Notes/a.md"), ["Notes/a.md", 12, 1_700_000_000_000]],
    ["no modification time", entry("Notes/a.md", { modifiedAtMs: null }), ["Notes/a.md", 12, null]],
    [
      "a conflict copy",
      entry("Notes/a.sync-conflict-20240305-101010-ABCDEFG.md", { conflictOf: "Notes/a.md" }),
      ["Notes/a.sync-conflict-20240305-101010-ABCDEFG.md", 12, 1_700_000_000_000, { conflictOf: "Notes/a.md" }],
    ],
    [
      // The window names a file whose name is not UTF-8 with a replacement character in its path
      // and leaves its name empty.
      "a name that differs from its path's",
      entry("Notes/bad\uFFFD.md", { name: "" }),
      ["Notes/bad\uFFFD.md", 12, 1_700_000_000_000, { name: "", extension: "md" }],
    ],
  ])("%s", (_, listed, row) => {
    expect(startFileRow(listed)).toEqual(row);
    // The entry read back is the listed one, key for key.
    expect(startFileEntry(row)).toStrictEqual(listed);
  });

  it("reads a whole reply's files and keeps the rest", () => {
    const reply = {
      snapshot: { workspacePath: "/w" } as never,
      files: [["Notes/a.md", 3, null] as StartFileRow],
      directories: ["Notes"],
      skipped: [{ relativePath: "Notes/deep", reason: "too long" }],
    };
    expect(readWorkspaceStart(reply)).toEqual({
      snapshot: { workspacePath: "/w" },
      files: [{ relativePath: "Notes/a.md", name: "a.md", extension: "md", size: 3, modifiedAtMs: null }],
      directories: ["Notes"],
      skipped: [{ relativePath: "Notes/deep", reason: "too long" }],
    });
  });
});
