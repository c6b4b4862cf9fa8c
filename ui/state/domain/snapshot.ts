// The workspace snapshot: validity rules, defaults, and reading older browser data into one.
// Everything here is pure except for reading the key-value storage that is passed in.

import { COLUMN_IDS, TASK_STATUSES, type KeyValueStorage, type Task, type Theme, type WorkspaceData } from "./types";

export const PHASE1_SNAPSHOT_KEY = "kivo-daily-workspace-v1";
export const LEGACY_NOTES_KEY = "kivo-taskboard-notes-v1";
export const LEGACY_BOARD_KEY = "kivo-taskboard-v1";
export const LEGACY_THEME_KEY = "kivo-taskboard-theme";

export const DEFAULT_WORKSPACE_NAME = "Kivo Daily Workspace";

export const MESSAGES = {
  legacyNotesCorrupt: "Legacy daily notes were corrupt and could not be copied.",
  legacyNotesInvalid: "Legacy daily notes were invalid and could not be copied.",
  legacyBoardCorrupt: "Legacy board tasks were corrupt and could not be copied.",
  legacyBoardInvalid: "Legacy board tasks were invalid and could not be copied.",
  legacyThemeInvalid: "Legacy theme setting was invalid; dark mode was used.",
  phase1Invalid: "The Phase 1 workspace snapshot is invalid and was not used.",
  phase1Corrupt: "The Phase 1 workspace snapshot is corrupt and was not used.",
  unvalidatedData: "Existing browser data was found but could not be validated. It was left untouched.",
} as const;

type BrowserSnapshotSource = "kivo-daily-workspace-v1" | "legacy-taskboard" | "empty";

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isString(value: unknown): value is string {
  return typeof value === "string";
}

function isNumber(value: unknown): value is number {
  return typeof value === "number";
}

function isStringMap(value: unknown): value is Record<string, string> {
  return isPlainObject(value) && Object.values(value).every(isString);
}

function isTheme(value: unknown): value is Theme {
  return value === "light" || value === "dark";
}

export function isValidTask(value: unknown): value is Task {
  if (!isPlainObject(value)) return false;
  return (
    isString(value.id) &&
    isString(value.title) &&
    isString(value.note) &&
    isString(value.ownerName) &&
    isString(value.ownerEmail) &&
    (TASK_STATUSES as readonly unknown[]).includes(value.status) &&
    (COLUMN_IDS as readonly unknown[]).includes(value.column) &&
    isNumber(value.sortOrder) &&
    isNumber(value.createdAt) &&
    isNumber(value.updatedAt)
  );
}

export function isValidWorkspaceData(value: unknown): value is WorkspaceData {
  if (!isPlainObject(value)) return false;
  const { settings, workspace, migration } = value;
  return (
    value.schemaVersion === 1 &&
    isStringMap(value.dailyNotes) &&
    Array.isArray(value.tasks) &&
    value.tasks.every(isValidTask) &&
    isPlainObject(settings) &&
    isTheme(settings.theme) &&
    isPlainObject(workspace) &&
    isString(workspace.name) &&
    (workspace.storageMode === "browser" || workspace.storageMode === "native") &&
    isPlainObject(migration) &&
    (migration.status === "pending" || migration.status === "complete") &&
    isString(migration.copiedAt) &&
    Array.isArray(migration.sourceKeys) &&
    migration.sourceKeys.every(isString) &&
    isString(value.updatedAt)
  );
}

export function createDefaultWorkspace(time: Date = new Date()): WorkspaceData {
  const stamp = time.toISOString();
  return {
    schemaVersion: 1,
    dailyNotes: {},
    tasks: [],
    settings: { theme: "dark" },
    workspace: { name: DEFAULT_WORKSPACE_NAME, storageMode: "browser" },
    migration: { status: "pending", copiedAt: stamp, sourceKeys: [] },
    updatedAt: stamp,
  };
}

export function createDefaultNativeWorkspace(): WorkspaceData {
  const data = createDefaultWorkspace(new Date());
  return { ...data, workspace: { ...data.workspace, storageMode: "native" } };
}

/** A shallow copy whose `updatedAt` is the given time. */
export function touchWorkspace(data: WorkspaceData, time: Date = new Date()): WorkspaceData {
  return { ...data, updatedAt: time.toISOString() };
}

/** True when the snapshot holds at least one daily note or task. */
export function hasWorkspaceContent(data: WorkspaceData): boolean {
  return Object.keys(data.dailyNotes).length > 0 || data.tasks.length > 0;
}

type ParseResult = { ok: true; value: unknown } | { ok: false };

function parseJson(text: string): ParseResult {
  try {
    return { ok: true, value: JSON.parse(text) as unknown };
  } catch {
    return { ok: false };
  }
}

/** Reads a key; a storage that throws (for example access denied) counts as holding nothing. */
function readKey(storage: KeyValueStorage, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

interface LegacyConversion {
  data: WorkspaceData;
  found: number;
  converted: number;
}

/** Converts the legacy TaskBoard keys; valid parts are kept even when others are rejected. */
export function readLegacyTaskboard(storage: KeyValueStorage, time: Date, warnings: string[]): LegacyConversion {
  const data = createDefaultWorkspace(time);
  let found = 0;
  let converted = 0;
  const sourceKeys: string[] = [];

  const notesText = readKey(storage, LEGACY_NOTES_KEY);
  if (notesText !== null) {
    found += 1;
    sourceKeys.push(LEGACY_NOTES_KEY);
    const parsed = parseJson(notesText);
    if (!parsed.ok) {
      warnings.push(MESSAGES.legacyNotesCorrupt);
    } else if (isStringMap(parsed.value)) {
      data.dailyNotes = { ...parsed.value };
      converted += 1;
    } else {
      warnings.push(MESSAGES.legacyNotesInvalid);
    }
  }

  const boardText = readKey(storage, LEGACY_BOARD_KEY);
  if (boardText !== null) {
    found += 1;
    sourceKeys.push(LEGACY_BOARD_KEY);
    const parsed = parseJson(boardText);
    if (!parsed.ok) {
      warnings.push(MESSAGES.legacyBoardCorrupt);
    } else if (
      isPlainObject(parsed.value) &&
      Array.isArray(parsed.value.tasks) &&
      parsed.value.tasks.every(isValidTask)
    ) {
      data.tasks = (parsed.value.tasks as Task[]).map((task) => ({ ...task }));
      converted += 1;
    } else {
      warnings.push(MESSAGES.legacyBoardInvalid);
    }
  }

  const themeText = readKey(storage, LEGACY_THEME_KEY);
  if (themeText !== null) {
    found += 1;
    sourceKeys.push(LEGACY_THEME_KEY);
    if (isTheme(themeText)) {
      data.settings = { theme: themeText };
      converted += 1;
    } else {
      warnings.push(MESSAGES.legacyThemeInvalid);
    }
  }

  data.migration = { status: "pending", copiedAt: time.toISOString(), sourceKeys };
  return { data, found, converted };
}

interface BrowserSnapshotLoad {
  data: WorkspaceData;
  source: BrowserSnapshotSource;
  warnings: string[];
  /** Set when older data exists but none of it could be used; the data is then left untouched. */
  error: string | null;
}

/** Finds the best snapshot among the older browser formats. Never throws. */
export function loadBrowserSnapshot(storage: KeyValueStorage, time: Date = new Date()): BrowserSnapshotLoad {
  const warnings: string[] = [];
  let phase1Unusable = false;

  const phase1Text = readKey(storage, PHASE1_SNAPSHOT_KEY);
  if (phase1Text !== null) {
    const parsed = parseJson(phase1Text);
    if (parsed.ok && isValidWorkspaceData(parsed.value)) {
      return { data: parsed.value, source: PHASE1_SNAPSHOT_KEY, warnings, error: null };
    }
    phase1Unusable = true;
    warnings.push(parsed.ok ? MESSAGES.phase1Invalid : MESSAGES.phase1Corrupt);
  }

  const legacy = readLegacyTaskboard(storage, time, warnings);
  if (legacy.converted > 0) {
    return { data: legacy.data, source: "legacy-taskboard", warnings, error: null };
  }
  if (phase1Unusable || legacy.found > 0) {
    return { data: legacy.data, source: "empty", warnings, error: MESSAGES.unvalidatedData };
  }
  return { data: legacy.data, source: "empty", warnings, error: null };
}
