// The one interface behind which each storage backend keeps the snapshot. The controller chooses an
// adapter once, when it is made (desktopPersistence.ts or browserPersistence.ts); each queued
// operation is one call of it.

import type { StorageHealth, WorkspaceControllerState } from "./controllerState";
import type { DailyFile, WorkspaceChangeEvent, WorkspaceData } from "../domain/types";

/**
 * What a save writes: a daily note (`dailyDate` set, `path` its file) or a document (`dailyDate`
 * null). Both take the same route; only the back end's command differs.
 */
export interface SaveTarget {
  path: string;
  dailyDate: string | null;
}

/** One start-up run, as the controller sees it. */
export interface StartRun {
  /** False once the run was stopped or a newer one began. */
  isCurrent(): boolean;
  /** True while no newer run began (a stopped run that is still the last one). */
  isLatest(): boolean;
}

/** What a start-up found: the snapshot and the rest of the state to show with it. */
export interface StartResult {
  data: WorkspaceData;
  patch: Partial<WorkspaceControllerState>;
  /** Today's note when start-up read it (desktop): the documents view starts with it. */
  startNote?: DailyFile;
}

export interface WorkspacePersistence {
  /** The snapshot shown before start-up ends. */
  initialData(): WorkspaceData;
  /** The snapshot shown when start-up failed. */
  fallbackData(): WorkspaceData;
  /** Opens the storage; null when `run` went stale on the way. */
  start(run: StartRun): Promise<StartResult | null>;
  /** Releases what `start` opened. */
  stop(): void;
  /** Subscribes to outside changes, where the backend reports them. */
  listen?(handler: (event: WorkspaceChangeEvent) => void): Promise<() => void>;
  /**
   * Asks `handler` before the desktop window closes (true: it may close), where there is a window.
   * Answers the function that removes the handler.
   */
  onCloseRequest?(handler: () => Promise<boolean>): () => void;

  /** Health after a successful save of `next`. */
  healthAfterSave(next: WorkspaceData, lastBackupAt: string | null): StorageHealth;
  /** Text for a failure that has none. */
  readonly failureFallback: string;

  /**
   * Stores the text of a daily note or a document (`next` already holds a daily note's text; blank
   * text removes the day). Sends the revision last read or written for the path unless `force`.
   */
  saveDocument(target: SaveTarget, text: string, next: WorkspaceData, force: boolean): Promise<void>;
  saveTasks(next: WorkspaceData): Promise<void>;
  saveTheme(next: WorkspaceData): Promise<void>;
  saveWorkspaceName(next: WorkspaceData): Promise<void>;
  /** Replaces everything with `snapshot`; answers the snapshot now stored. */
  replaceAll(snapshot: WorkspaceData, time: Date): Promise<WorkspaceData>;
  /** Records a downloaded backup; absent where the backend keeps no such record. */
  markBackupCreated?(time: Date): Promise<void>;
  /**
   * Every daily note's text as stored now, for a backup, where the page does not hold them all
   * (desktop); absent where the snapshot holds every note.
   */
  readAllNotes?(): Promise<Record<string, string>>;
  /** Reads one day's note as stored. */
  readDaily(date: string, latest: WorkspaceData): Promise<DailyFile>;
}
