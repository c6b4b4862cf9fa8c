import { describe, expect, it } from "vitest";
import {
  appendImportedCopy,
  findMergeConflicts,
  mergeWorkspace,
  plural,
  restoreFromBackup,
  type MergeRule,
} from "./backupMerge";
import { createDefaultWorkspace } from "../domain/snapshot";
import type { Task, WorkspaceData } from "../domain/types";
import { makeTask } from "../testing/tasks";

const T0 = new Date("2025-01-01T00:00:00.000Z");
const T1 = new Date("2025-06-01T12:00:00.000Z");

const task = makeTask;

/** The same task with its keys in reverse order. */
function reordered(value: Task): Task {
  return Object.fromEntries(Object.entries(value).reverse()) as unknown as Task;
}

function workspace(
  dailyNotes: Record<string, string>,
  tasks: Task[],
  changes: Partial<WorkspaceData> = {},
): WorkspaceData {
  return { ...createDefaultWorkspace(T0), dailyNotes, tasks, ...changes };
}

describe("findMergeConflicts", () => {
  it.each([
    {
      name: "nothing shared",
      current: workspace({ "2025-01-01": "a" }, [task("1")]),
      backup: workspace({ "2025-01-02": "b" }, [task("2")]),
      expected: { count: 0, noteDates: [], taskIds: [] },
    },
    {
      name: "same note and same task",
      current: workspace({ "2025-01-01": "a" }, [task("1")]),
      backup: workspace({ "2025-01-01": "a" }, [task("1")]),
      expected: { count: 0, noteDates: [], taskIds: [] },
    },
    {
      name: "differing notes and tasks, listed in the backup's order",
      current: workspace({ "2025-01-01": "a", "2025-01-02": "b", "2025-01-03": "c" }, [
        task("1"),
        task("2"),
        task("3"),
      ]),
      backup: workspace({ "2025-01-03": "C", "2025-01-09": "new", "2025-01-01": "A", "2025-01-02": "b" }, [
        task("3", { title: "x" }),
        task("9"),
        task("1", { status: "done" }),
        task("2"),
      ]),
      expected: { count: 4, noteDates: ["2025-01-03", "2025-01-01"], taskIds: ["3", "1"] },
    },
    {
      name: "a task with the same fields in another key order differs",
      current: workspace({}, [task("1")]),
      backup: workspace({}, [reordered(task("1"))]),
      expected: { count: 1, noteDates: [], taskIds: ["1"] },
    },
    {
      name: "compared with the last current task of an id",
      current: workspace({}, [task("1", { title: "old" }), task("1", { title: "new" })]),
      backup: workspace({}, [task("1", { title: "new" })]),
      expected: { count: 0, noteDates: [], taskIds: [] },
    },
    {
      name: "a note differing only in trailing white space conflicts",
      current: workspace({ "2025-01-01": "a" }, []),
      backup: workspace({ "2025-01-01": "a\n" }, []),
      expected: { count: 1, noteDates: ["2025-01-01"], taskIds: [] },
    },
    {
      name: "prototype-like date keys are plain keys",
      current: workspace({}, []),
      backup: workspace({ constructor: "x", toString: "y" }, []),
      expected: { count: 0, noteDates: [], taskIds: [] },
    },
  ])("$name", ({ current, backup, expected }) => {
    expect(findMergeConflicts(current, backup)).toEqual(expected);
  });
});

describe("appendImportedCopy", () => {
  it.each([
    ["plain note", "Mine", "Theirs", "Mine\n\n---\n\n## Imported backup copy\n\nTheirs"],
    [
      "trailing white space of the current note is dropped",
      "Mine \n\n\t",
      "Theirs\n",
      "Mine\n\n---\n\n## Imported backup copy\n\nTheirs\n",
    ],
    [
      "a second copy is numbered 2",
      "Mine\n\n---\n\n## Imported backup copy\n\nTheirs",
      "Other",
      "Mine\n\n---\n\n## Imported backup copy\n\nTheirs\n\n---\n\n## Imported backup copy 2\n\nOther",
    ],
    [
      "the first free number is used",
      "## Imported backup copy\n## Imported backup copy 2\n## Imported backup copy 3",
      "x",
      "## Imported backup copy\n## Imported backup copy 2\n## Imported backup copy 3\n\n---\n\n## Imported backup copy 4\n\nx",
    ],
    [
      "the label counts anywhere in the text, even inside a longer heading",
      "### Imported backup copy of March",
      "x",
      "### Imported backup copy of March\n\n---\n\n## Imported backup copy 2\n\nx",
    ],
    ["an empty current note", "", "x", "\n\n---\n\n## Imported backup copy\n\nx"],
  ])("%s", (_name, current, backup, expected) => {
    expect(appendImportedCopy(current, backup)).toBe(expected);
  });
});

describe("mergeWorkspace", () => {
  const current = workspace(
    { "2025-01-01": "mine", "2025-01-02": "same" },
    [task("a"), task("b", { title: "current b" }), task("c"), task("b-imported")],
    {
      settings: { theme: "light" },
      workspace: { name: "Mine", storageMode: "native" },
      migration: { status: "complete", copiedAt: "x", sourceKeys: ["k"] },
    },
  );
  const backup = workspace(
    { "2025-01-01": "theirs", "2025-01-02": "same", "2025-01-03": "new" },
    [task("new"), task("b", { title: "backup b" }), task("a"), task("c", { status: "done" })],
    { settings: { theme: "dark" }, workspace: { name: "Theirs", storageMode: "browser" } },
  );

  it.each<{ rule: MergeRule; notes: Record<string, string>; tasks: [string, string, string][] }>([
    {
      rule: "current",
      notes: { "2025-01-01": "mine", "2025-01-02": "same", "2025-01-03": "new" },
      tasks: [
        ["a", "Task a", "todo"],
        ["b", "current b", "todo"],
        ["c", "Task c", "todo"],
        ["b-imported", "Task b-imported", "todo"],
        ["new", "Task new", "todo"],
      ],
    },
    {
      rule: "backup",
      notes: { "2025-01-01": "theirs", "2025-01-02": "same", "2025-01-03": "new" },
      tasks: [
        ["a", "Task a", "todo"],
        ["b", "backup b", "todo"],
        ["c", "Task c", "done"],
        ["b-imported", "Task b-imported", "todo"],
        ["new", "Task new", "todo"],
      ],
    },
    {
      rule: "both",
      notes: {
        "2025-01-01": "mine\n\n---\n\n## Imported backup copy\n\ntheirs",
        "2025-01-02": "same",
        "2025-01-03": "new",
      },
      tasks: [
        ["a", "Task a", "todo"],
        ["b", "current b", "todo"],
        ["c", "Task c", "todo"],
        ["b-imported", "Task b-imported", "todo"],
        ["new", "Task new", "todo"],
        ["b-imported-2", "backup b (imported)", "todo"],
        ["c-imported", "Task c (imported)", "done"],
      ],
    },
  ])("rule $rule", ({ rule, notes, tasks }) => {
    const merged = mergeWorkspace(current, backup, rule, T1);
    expect(merged.dailyNotes).toEqual(notes);
    expect(merged.tasks.map((t) => [t.id, t.title, t.status])).toEqual(tasks);
    expect(merged.updatedAt).toBe(T1.toISOString());
    expect(merged.settings).toBe(current.settings);
    expect(merged.workspace).toBe(current.workspace);
    expect(merged.migration).toBe(current.migration);
    // The inputs are not changed.
    expect(current.tasks).toHaveLength(4);
    expect(current.dailyNotes["2025-01-01"]).toBe("mine");
  });

  it("defaults to keeping the current versions", () => {
    expect(mergeWorkspace(current, backup, undefined, T1)).toEqual(mergeWorkspace(current, backup, "current", T1));
  });

  it("numbers imported task copies past every id already taken", () => {
    const mine = workspace({}, [task("x"), task("x-imported"), task("x-imported-2")]);
    const theirs = workspace({}, [task("x", { note: "changed" })]);
    const merged = mergeWorkspace(mine, theirs, "both", T1);
    expect(merged.tasks.map((t) => t.id)).toEqual(["x", "x-imported", "x-imported-2", "x-imported-3"]);
    expect(merged.tasks[3]).toEqual({
      ...task("x", { note: "changed" }),
      id: "x-imported-3",
      title: "Task x (imported)",
    });
  });

  it("merging an identical backup changes nothing but the time", () => {
    const merged = mergeWorkspace(current, current, "both", T1);
    expect({ ...merged, updatedAt: current.updatedAt }).toEqual(current);
  });
});

describe("restoreFromBackup", () => {
  it("takes the backup whole, keeping only the current migration record", () => {
    const current = workspace({ "2025-01-01": "mine" }, [task("a")], {
      migration: { status: "complete", copiedAt: "then", sourceKeys: ["kivo-taskboard-v1"] },
    });
    const backup = workspace({ "2025-02-02": "theirs" }, [task("z")], {
      settings: { theme: "light" },
      workspace: { name: "Theirs", storageMode: "browser" },
    });
    expect(restoreFromBackup(current, backup, T1)).toEqual({
      ...backup,
      migration: current.migration,
      updatedAt: T1.toISOString(),
    });
  });
});

describe("plural", () => {
  it.each([
    [0, "s"],
    [1, ""],
    [2, "s"],
  ])("%i → %j", (count, suffix) => {
    expect(plural(count)).toBe(suffix);
  });
});
