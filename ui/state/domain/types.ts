// Records shared by the interface's state layer: the workspace snapshot and the back end's replies.
// Keys and value sets are the wire format; do not rename them.

export const TASK_STATUSES = ["todo", "in_progress", "done", "important", "stopped"] as const;
export type TaskStatus = (typeof TASK_STATUSES)[number];

export const COLUMN_IDS = ["col_todo", "col_doing", "col_done", "col_parking"] as const;
export type ColumnId = (typeof COLUMN_IDS)[number];

/** One board task. Times are milliseconds since the Unix epoch. */
export interface Task {
  id: string;
  title: string;
  note: string;
  ownerName: string;
  ownerEmail: string;
  status: TaskStatus;
  column: ColumnId;
  sortOrder: number;
  createdAt: number;
  updatedAt: number;
}

export type Theme = "light" | "dark";
type StorageMode = "browser" | "native";

export interface UiSettings {
  theme: Theme;
}

export interface WorkspaceUi {
  name: string;
  storageMode: StorageMode;
}

interface BrowserMigrationMetadata {
  status: "pending" | "complete";
  copiedAt: string;
  sourceKeys: string[];
}

/** The whole workspace as one record (schema version 1). */
export interface WorkspaceData {
  schemaVersion: 1;
  dailyNotes: Record<string, string>;
  tasks: Task[];
  settings: UiSettings;
  workspace: WorkspaceUi;
  migration: BrowserMigrationMetadata;
  updatedAt: string;
}

/** The downloadable backup file. `files` is present only in backups written by the desktop app. */
export interface WorkspaceBackup {
  format: "kivo-daily-backup";
  exportedAt: string;
  data: WorkspaceData;
  files?: Record<string, string>;
}

// ---- Back-end replies ----

type WorkspaceStatusState = "ready" | "needs-confirmation" | "missing" | "config-error";

export interface WorkspaceStatus {
  state: WorkspaceStatusState;
  path: string | null;
  defaultPath: string;
  isDefault: boolean;
  message: string | null;
}

type CandidateClassification =
  "development-repository" | "valid-workspace" | "non-empty-unrelated" | "empty-folder" | "missing-folder";

export interface WorkspaceCandidate {
  path: string;
  classification: CandidateClassification;
  exists: boolean;
  nonEmpty: boolean;
  validWorkspace: boolean;
  requiresConfirmation: boolean;
  message: string | null;
}

export interface NativeSnapshot {
  data: WorkspaceData;
  workspacePath: string;
  defaultPath: string;
  isDefault: boolean;
  files: string[];
  dailyRevisions: Record<string, string>;
}

/** An entry the back end left out of its lists because the system cannot reach it. */
interface SkippedEntry {
  relativePath: string;
  reason: string;
}

/**
 * What the first screen needs, from one walk of the Workspace: the snapshot without the daily
 * notes' texts and revisions (a note is read when it is opened) and with an empty `files` (the file
 * list beside it names every file), the document and folder lists.
 */
export interface WorkspaceStart {
  snapshot: NativeSnapshot;
  files: WorkspaceFileEntry[];
  directories: string[];
  skipped: SkippedEntry[];
}

export interface DailyFile {
  date: string;
  relativePath: string;
  content: string;
  exists: boolean;
  revision: string | null;
  encoding: string;
  writableAsUtf8: boolean;
  modifiedAtMs: number | null;
}

export interface WorkspaceFileEntry {
  relativePath: string;
  name: string;
  extension: string;
  size: number;
  modifiedAtMs: number | null;
  /** On a sync tool's conflict copy only: the listed file it belongs to. */
  conflictOf?: string;
}

export interface WorkspaceTextFile {
  relativePath: string;
  content: string;
  revision: string;
  encoding: string;
  writableAsUtf8: boolean;
  modifiedAtMs: number | null;
}

export interface SaveFileResult {
  relativePath: string;
  revision: string | null;
  recoveryPath: string | null;
  deleted: boolean;
  /** The saved file's list entry (null when the listing would not hold it), when it was asked for. */
  entry?: WorkspaceFileEntry | null;
}

/** A path the back end answered, with that file's list entry (null when the listing would not hold it). */
export interface PathWithEntry {
  relativePath: string;
  entry: WorkspaceFileEntry | null;
}

/** "conflict-kept": a sync tool's conflict copy of an internal file was set aside (see syncConflicts.ts). */
export type ChangeKind = "created" | "modified" | "removed" | "changed" | "conflict-kept";

export interface WorkspaceChangeEvent {
  kind: ChangeKind;
  relativePath: string;
}

export type MigrationChoice = "current" | "imported" | "both";

export interface FileImportPreview {
  conflictCount: number;
  conflicts: string[];
}

export interface FileImportResult {
  imported: number;
  skipped: number;
  copied: number;
}

export interface MigrationPreview {
  conflictCount: number;
  noteConflicts: string[];
  boardConflict: boolean;
  alreadyCompleted: boolean;
}

export interface MigrationResult {
  importedNotes: number;
  skippedNotes: number;
  copiedNotes: number;
  boardAction: string;
  alreadyCompleted: boolean;
}

/** Read-only key-value storage (the page's localStorage in production). */
export interface KeyValueStorage {
  getItem(key: string): string | null;
}
