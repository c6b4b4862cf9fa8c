// Browser storage: the page's IndexedDB database through BrowserWorkspaceStore.

import { CONTROLLER_MESSAGES, type StorageHealth } from "../core/controllerState";
import { type BrowserWorkspaceStore, type OpenedBrowserWorkspace, openBrowserWorkspace } from "./browserStore";
import { interfaceFailure } from "../core/failure";
import type { SaveTarget, StartResult, StartRun, WorkspacePersistence } from "../core/persistence";
import { createDefaultWorkspace, hasWorkspaceContent, loadBrowserSnapshot } from "../domain/snapshot";
import type { DailyFile, KeyValueStorage, WorkspaceData } from "../domain/types";

export class BrowserPersistence implements WorkspacePersistence {
  readonly failureFallback = CONTROLLER_MESSAGES.browserOperationFailed;
  private store: BrowserWorkspaceStore | null = null;
  private startup: Promise<OpenedBrowserWorkspace> | null = null;

  constructor(
    private readonly indexedDB: IDBFactory | null,
    private readonly localStorage: KeyValueStorage,
    private readonly now: () => Date,
  ) {}

  initialData(): WorkspaceData {
    return createDefaultWorkspace(this.now());
  }

  fallbackData(): WorkspaceData {
    return loadBrowserSnapshot(this.localStorage, this.now()).data;
  }

  /**
   * Opens the database. Shared between runs, so a second run (a framework that mounts twice) adopts
   * the store the first opened, with its copy's health and warnings, instead of finding the database
   * already seeded.
   */
  async start(run: StartRun): Promise<StartResult | null> {
    if (!this.indexedDB) throw interfaceFailure(CONTROLLER_MESSAGES.noIndexedDb);
    if (!this.startup) this.startup = openBrowserWorkspace(this.localStorage, this.indexedDB, this.now());
    const startup = this.startup;
    const opened = await startup;
    if (!run.isCurrent()) {
      // A newer run adopts the same store; when there is none, the store is closed here.
      if (run.isLatest() && this.startup === startup) {
        opened.store.close();
        this.startup = null;
      }
      return null;
    }
    this.store = opened.store;
    return {
      data: opened.data,
      patch: {
        warnings: opened.warnings,
        storageHealth: opened.storageHealth,
        lastBackupAt: opened.lastBackupAt,
        ready: true,
      },
    };
  }

  stop(): void {
    if (this.store) {
      this.store.close();
      this.store = null;
      // The adopted store is gone: a later start opens the database again.
      this.startup = null;
    }
  }

  private opened(): BrowserWorkspaceStore {
    if (!this.store) throw interfaceFailure(CONTROLLER_MESSAGES.storeUnavailable);
    return this.store;
  }

  healthAfterSave(next: WorkspaceData, lastBackupAt: string | null): StorageHealth {
    return hasWorkspaceContent(next) && lastBackupAt === null ? "backup-recommended" : "ready";
  }

  /** Daily notes only: the browser keeps no other documents. */
  async saveDocument(target: SaveTarget, text: string, next: WorkspaceData): Promise<void> {
    if (target.dailyDate === null) throw interfaceFailure(CONTROLLER_MESSAGES.filesDesktopOnly);
    await this.opened().saveNote(target.dailyDate, text, next.updatedAt);
  }

  saveTasks(next: WorkspaceData): Promise<void> {
    return this.opened().saveTasks(next.tasks, next.updatedAt);
  }

  saveTheme(next: WorkspaceData): Promise<void> {
    return this.opened().saveSettings(next.settings, next.updatedAt);
  }

  saveWorkspaceName(next: WorkspaceData): Promise<void> {
    return this.opened().saveWorkspaceSettings(next.workspace, next.updatedAt);
  }

  async replaceAll(snapshot: WorkspaceData, time: Date): Promise<WorkspaceData> {
    const store = this.opened();
    const next = { ...snapshot, updatedAt: time.toISOString() };
    await store.replaceAll(next, time);
    return next;
  }

  markBackupCreated(time: Date): Promise<void> {
    return this.opened().markBackupCreated(time);
  }

  /** The note as the snapshot holds it: the database keeps no other copy or revision. */
  async readDaily(date: string, latest: WorkspaceData): Promise<DailyFile> {
    const content = latest.dailyNotes[date] ?? "";
    return {
      date,
      relativePath: `Daily/${date.slice(0, 4)}/${date.slice(5, 7)}/${date}.md`,
      content,
      exists: content.length > 0,
      revision: null,
      encoding: "utf-8",
      writableAsUtf8: true,
      modifiedAtMs: null,
    };
  }
}
