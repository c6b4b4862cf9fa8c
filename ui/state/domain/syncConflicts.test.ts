import { describe, expect, it } from "vitest";
import { conflictCopiesOf, conflictKeptNotice } from "./syncConflicts";
import type { WorkspaceFileEntry } from "./types";

const entry = (relativePath: string, conflictOf?: string): WorkspaceFileEntry => ({
  relativePath,
  name: relativePath.slice(relativePath.lastIndexOf("/") + 1),
  extension: "md",
  size: 1,
  modifiedAtMs: 1,
  ...(conflictOf ? { conflictOf } : {}),
});

describe("conflictKeptNotice", () => {
  it.each([
    [
      ".kivo-daily/recovery/settings.sync-conflict-20240305-101010-ABCDEFG.json.conflict-copy.1-2-3.bak",
      "Another device changed the Workspace settings at the same time. The current version was kept; the other version was moved to .kivo-daily/recovery/settings.sync-conflict-20240305-101010-ABCDEFG.json.conflict-copy.1-2-3.bak.",
    ],
    [
      ".kivo-daily/recovery/migration (conflicted copy 2024-03-05 101010).json.conflict-copy.1-2-3.bak",
      "Another device changed the browser-data import record at the same time. The current version was kept; the other version was moved to .kivo-daily/recovery/migration (conflicted copy 2024-03-05 101010).json.conflict-copy.1-2-3.bak.",
    ],
  ])("%s", (path, expected) => {
    expect(conflictKeptNotice(path)).toBe(expected);
  });
});

describe("conflictCopiesOf", () => {
  it("answers only the copies of that file", () => {
    const files = [
      entry("Notes/a.md"),
      entry("Notes/a.sync-conflict-20240305-101010-ABCDEFG.md", "Notes/a.md"),
      entry("Notes/b (conflicted copy 2024-03-05 101010).md", "Notes/b.md"),
      entry("Notes/a (Ann's conflicted copy 2024-03-05).md", "Notes/a.md"),
    ];
    expect(conflictCopiesOf(files, "Notes/a.md").map((f) => f.relativePath)).toEqual([
      "Notes/a.sync-conflict-20240305-101010-ABCDEFG.md",
      "Notes/a (Ann's conflicted copy 2024-03-05).md",
    ]);
    expect(conflictCopiesOf(files, "Notes/c.md")).toEqual([]);
  });
});
