// What the controller and its areas share: the state views read, its health labels and messages,
// and the handle through which the areas (persistence, documents, location) reach the core.

import type {
  ChangeKind,
  MigrationPreview,
  Task,
  WorkspaceChangeEvent,
  WorkspaceData,
  WorkspaceFileEntry,
  WorkspaceStatus,
} from "../domain/types";

export type StorageHealth =
  "ready" | "saving" | "backup-recommended" | "error" | "migration-required" | "migration-completed";

export const STORAGE_HEALTH_LABELS: Readonly<Record<StorageHealth, string>> = {
  ready: "Local storage ready",
  saving: "Saving",
  "backup-recommended": "Backup recommended",
  error: "Storage error",
  "migration-required": "Migration required",
  "migration-completed": "Migration completed",
};

export const CONTROLLER_MESSAGES = {
  noIndexedDb: "IndexedDB is unavailable in this browser.",
  initFailed: "Workspace storage could not be initialized.",
  storeUnavailable: "IndexedDB storage is not available. Your edit remains in the editor but was not saved.",
  browserOperationFailed: "Browser storage operation failed.",
  copyDesktopOnly: "Save as a copy is available in the desktop app.",
  filesDesktopOnly: "Workspace files are available in the desktop app.",
  desktopOnly: "This action is available in the desktop app.",
  switchStopped: "Workspace switch stopped because the current note could not be saved: ",
  noBrowserData:
    "No valid browser Workspace data was found in this desktop WebView. Import a downloaded JSON backup instead.",
} as const;

export const DAILY_TEMPLATE_PATH = "Templates/Daily.md";
export const DAILY_TEMPLATE = ["## Focus", "", "## Notes", "", "- [ ] "].join("\n");

/**
 * What views read, through `useWorkspaceSelector`. A new object is made on every change, and parts
 * that did not change keep their identity, so slices can be compared by identity.
 */
export interface WorkspaceControllerState {
  /** The snapshot; the board is `data.tasks` (see `selectTasks`). */
  data: WorkspaceData;
  ready: boolean;
  warnings: string[];
  lastError: string | null;
  storageHealth: StorageHealth;
  lastBackupAt: string | null;
  native: boolean;
  files: WorkspaceFileEntry[];
  directories: string[];
  workspaceStatus: WorkspaceStatus | null;
}

/** The board's tasks: the one place they are kept. */
export const selectTasks = (state: WorkspaceControllerState): Task[] => state.data.tasks;

/** Which outside changes a subscriber hears; an absent field means "any". */
export interface ChangeFilter {
  kinds?: readonly ChangeKind[];
  /** Start of the relative path, with "/" separators: "Daily/", "Notes/plan.md". */
  pathPrefix?: string;
}

export type ChangeHandler = (event: WorkspaceChangeEvent) => void;

/**
 * Why pending edits are flushed: before a Workspace switch, or before the desktop window closes (a
 * view then also shows what stops it, for example the draft dialog).
 */
export type FlushReason = "switch" | "close";

/**
 * A view's "save everything unsaved" function, run before the Workspace changes or the window closes;
 * it rejects with the text to show when something could not be saved.
 */
export type FlushFunction = (reason: FlushReason) => Promise<void>;

export interface ExistingBrowserImport {
  source: WorkspaceData;
  preview: MigrationPreview;
}

/** How the controller's areas reach its core: the state and the snapshot the next step starts from. */
export interface ControllerCore {
  getState(): WorkspaceControllerState;
  /** The snapshot the next queued operation starts from. */
  latest(): WorkspaceData;
  setState(patch: Partial<WorkspaceControllerState>): void;
  /** Sets `data` outside the queue; the next queued operation starts from it. */
  setData(data: WorkspaceData, patch?: Partial<WorkspaceControllerState>): void;
}
