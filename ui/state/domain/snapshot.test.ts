import { describe, expect, it } from "vitest";
import {
  LEGACY_BOARD_KEY,
  LEGACY_NOTES_KEY,
  LEGACY_THEME_KEY,
  MESSAGES,
  PHASE1_SNAPSHOT_KEY,
  createDefaultNativeWorkspace,
  createDefaultWorkspace,
  isValidTask,
  isValidWorkspaceData,
  loadBrowserSnapshot,
  readLegacyTaskboard,
  touchWorkspace,
} from "./snapshot";
import type { Task, WorkspaceData } from "./types";

const T = new Date("2025-03-14T09:26:53.589Z");

function task(overrides: Partial<Record<keyof Task, unknown>> = {}): Record<string, unknown> {
  return {
    id: "t1",
    title: "Write",
    note: "",
    ownerName: "",
    ownerEmail: "",
    status: "todo",
    column: "col_todo",
    sortOrder: 1,
    createdAt: 1,
    updatedAt: 2,
    ...overrides,
  };
}

function snapshot(overrides: Record<string, unknown> = {}): Record<string, unknown> {
  return { ...createDefaultWorkspace(T), ...overrides };
}

function storage(entries: Record<string, string | undefined>) {
  return { getItem: (key: string) => entries[key] ?? null };
}

describe("isValidTask", () => {
  it.each([
    ["a complete task", task(), true],
    ["an extra key", { ...task(), extra: 1 }, true],
    ["every status", task({ status: "stopped" }), true],
    ["parking column", task({ column: "col_parking" }), true],
    ["missing note", (({ note: _n, ...rest }) => rest)(task()), false],
    ["numeric title", task({ title: 3 }), false],
    ["capitalised status", task({ status: "Todo" }), false],
    ["unknown column", task({ column: "col_later" }), false],
    ["sortOrder as text", task({ sortOrder: "1" }), false],
    ["createdAt null", task({ createdAt: null }), false],
    ["null", null, false],
    ["an array", [task()], false],
  ])("%s", (_name, value, expected) => {
    expect(isValidTask(value)).toBe(expected);
  });
});

describe("isValidWorkspaceData", () => {
  it.each([
    ["the default snapshot", snapshot(), true],
    ["an extra top-level key", snapshot({ extra: true }), true],
    ["native storage mode", snapshot({ workspace: { name: "W", storageMode: "native" } }), true],
    ["an impossible date key (checked only for backups)", snapshot({ dailyNotes: { "2024-02-30": "x" } }), true],
    ["schema version 2", snapshot({ schemaVersion: 2 }), false],
    ["theme in other letter case", snapshot({ settings: { theme: "Dark" } }), false],
    ["another storage mode", snapshot({ workspace: { name: "W", storageMode: "cloud" } }), false],
    ["a note that is not text", snapshot({ dailyNotes: { "2024-01-01": 5 } }), false],
    ["dailyNotes as an array", snapshot({ dailyNotes: [] }), false],
    ["an invalid task", snapshot({ tasks: [task({ status: "later" })] }), false],
    ["migration status unknown", snapshot({ migration: { status: "done", copiedAt: "x", sourceKeys: [] } }), false],
    ["sourceKeys with a number", snapshot({ migration: { status: "pending", copiedAt: "x", sourceKeys: [1] } }), false],
    ["updatedAt as a number", snapshot({ updatedAt: 5 }), false],
    ["null", null, false],
    ["an array", [], false],
  ])("%s", (_name, value, expected) => {
    expect(isValidWorkspaceData(value)).toBe(expected);
  });
});

describe("default snapshots", () => {
  it("creates the browser default at the given time", () => {
    expect(createDefaultWorkspace(T)).toEqual({
      schemaVersion: 1,
      dailyNotes: {},
      tasks: [],
      settings: { theme: "dark" },
      workspace: { name: "Kivo Daily Workspace", storageMode: "browser" },
      migration: { status: "pending", copiedAt: "2025-03-14T09:26:53.589Z", sourceKeys: [] },
      updatedAt: "2025-03-14T09:26:53.589Z",
    });
  });

  it("creates the desktop default in native mode", () => {
    const data = createDefaultNativeWorkspace();
    expect(data.workspace.storageMode).toBe("native");
    expect(isValidWorkspaceData(data)).toBe(true);
  });

  it("touch copies with a new updatedAt and leaves the original alone", () => {
    const original = createDefaultWorkspace(T);
    const touched = touchWorkspace(original, new Date("2026-01-01T00:00:00.000Z"));
    expect(touched.updatedAt).toBe("2026-01-01T00:00:00.000Z");
    expect(original.updatedAt).toBe("2025-03-14T09:26:53.589Z");
    expect({ ...touched, updatedAt: original.updatedAt }).toEqual(original);
  });
});

describe("readLegacyTaskboard", () => {
  const validTasks = JSON.stringify({ tasks: [task()] });
  it.each([
    {
      name: "notes holding null",
      entries: { [LEGACY_NOTES_KEY]: "null" },
      warnings: [MESSAGES.legacyNotesInvalid],
      found: 1,
      converted: 0,
    },
    {
      name: "notes holding a lone brace",
      entries: { [LEGACY_NOTES_KEY]: "{" },
      warnings: [MESSAGES.legacyNotesCorrupt],
      found: 1,
      converted: 0,
    },
    {
      name: "an empty notes text still counts as found",
      entries: { [LEGACY_NOTES_KEY]: "" },
      warnings: [MESSAGES.legacyNotesCorrupt],
      found: 1,
      converted: 0,
    },
    {
      name: "board without a tasks array",
      entries: { [LEGACY_BOARD_KEY]: "{}" },
      warnings: [MESSAGES.legacyBoardInvalid],
      found: 1,
      converted: 0,
    },
    {
      name: "corrupt board, valid notes and theme",
      entries: { [LEGACY_BOARD_KEY]: "[", [LEGACY_NOTES_KEY]: '{"2024-01-01":"a"}', [LEGACY_THEME_KEY]: "light" },
      warnings: [MESSAGES.legacyBoardCorrupt],
      found: 3,
      converted: 2,
    },
    {
      name: "theme in capitals",
      entries: { [LEGACY_THEME_KEY]: "LIGHT" },
      warnings: [MESSAGES.legacyThemeInvalid],
      found: 1,
      converted: 0,
    },
    {
      name: "all three valid",
      entries: { [LEGACY_BOARD_KEY]: validTasks, [LEGACY_NOTES_KEY]: '{"x":"y"}', [LEGACY_THEME_KEY]: "dark" },
      warnings: [],
      found: 3,
      converted: 3,
    },
  ])("$name", ({ entries, warnings, found, converted }) => {
    const collected: string[] = [];
    const result = readLegacyTaskboard(storage(entries), T, collected);
    expect(collected).toEqual(warnings);
    expect(result.found).toBe(found);
    expect(result.converted).toBe(converted);
    // Every key that held a value is listed, in notes, board, theme order, accepted or not.
    const order = [LEGACY_NOTES_KEY, LEGACY_BOARD_KEY, LEGACY_THEME_KEY];
    expect(result.data.migration).toEqual({
      status: "pending",
      copiedAt: T.toISOString(),
      sourceKeys: order.filter((key) => key in entries),
    });
  });

  it("copies notes, tasks and theme", () => {
    const result = readLegacyTaskboard(
      storage({
        [LEGACY_NOTES_KEY]: '{"2024-01-01":"hello","any key":"kept"}',
        [LEGACY_BOARD_KEY]: validTasks,
        [LEGACY_THEME_KEY]: "light",
      }),
      T,
      [],
    );
    expect(result.data.dailyNotes).toEqual({ "2024-01-01": "hello", "any key": "kept" });
    expect(result.data.tasks).toEqual([task()]);
    expect(result.data.settings.theme).toBe("light");
    expect(isValidWorkspaceData(result.data)).toBe(true);
  });
});

describe("loadBrowserSnapshot", () => {
  const phase1: WorkspaceData = {
    ...createDefaultWorkspace(new Date("2024-01-01T00:00:00.000Z")),
    dailyNotes: { "2024-01-01": "phase one" },
    migration: { status: "complete", copiedAt: "then", sourceKeys: ["x"] },
  };

  it.each([
    {
      name: "nothing stored",
      entries: {},
      source: "empty",
      warnings: [],
      error: null,
    },
    {
      name: "only a light theme",
      entries: { [LEGACY_THEME_KEY]: "light" },
      source: "legacy-taskboard",
      warnings: [],
      error: null,
    },
    {
      name: "only an invalid theme",
      entries: { [LEGACY_THEME_KEY]: "blue" },
      source: "empty",
      warnings: [MESSAGES.legacyThemeInvalid],
      error: MESSAGES.unvalidatedData,
    },
    {
      name: "a corrupt Phase 1 snapshot next to valid legacy notes",
      entries: { [PHASE1_SNAPSHOT_KEY]: "{not json", [LEGACY_NOTES_KEY]: '{"2024-05-01":"n"}' },
      source: "legacy-taskboard",
      warnings: [MESSAGES.phase1Corrupt],
      error: null,
    },
    {
      name: "an invalid Phase 1 snapshot alone",
      entries: { [PHASE1_SNAPSHOT_KEY]: JSON.stringify({ ...phase1, schemaVersion: 2 }) },
      source: "empty",
      warnings: [MESSAGES.phase1Invalid],
      error: MESSAGES.unvalidatedData,
    },
    {
      name: "a valid Phase 1 snapshot wins over legacy keys",
      entries: { [PHASE1_SNAPSHOT_KEY]: JSON.stringify(phase1), [LEGACY_THEME_KEY]: "light" },
      source: "kivo-daily-workspace-v1",
      warnings: [],
      error: null,
    },
  ])("$name", ({ entries, source, warnings, error }) => {
    const result = loadBrowserSnapshot(storage(entries), T);
    expect(result.source).toBe(source);
    expect(result.warnings).toEqual(warnings);
    expect(result.error).toBe(error);
    expect(isValidWorkspaceData(result.data)).toBe(true);
  });

  it("returns a valid Phase 1 snapshot unchanged", () => {
    const result = loadBrowserSnapshot(storage({ [PHASE1_SNAPSHOT_KEY]: JSON.stringify(phase1) }), T);
    expect(result.data).toEqual(phase1);
  });

  it("converts a lone light theme with nothing else", () => {
    const result = loadBrowserSnapshot(storage({ [LEGACY_THEME_KEY]: "light" }), T);
    expect(result.data.settings.theme).toBe("light");
    expect(result.data.dailyNotes).toEqual({});
    expect(result.data.tasks).toEqual([]);
    expect(result.data.migration.sourceKeys).toEqual([LEGACY_THEME_KEY]);
  });

  it("treats a storage that throws as empty and never throws itself", () => {
    const throwing = {
      getItem: () => {
        throw new Error("denied");
      },
    };
    const result = loadBrowserSnapshot(throwing, T);
    expect(result).toEqual({ data: createDefaultWorkspace(T), source: "empty", warnings: [], error: null });
  });
});
