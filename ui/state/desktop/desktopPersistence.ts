// Desktop storage: the Workspace folder through the back end's commands. Holds the daily notes'
// revisions it last read or wrote, and sends them with each save so outside edits are caught.
// The start-up reads no daily note's text: the first screen draws from the file list, a note is
// read when it is opened, and a backup reads every note when it is made.

import type { StorageHealth } from "../core/controllerState";
import type { DesktopBridge } from "./desktopBridge";
import type { StartResult, StartRun, WorkspacePersistence } from "../core/persistence";
import { createDefaultNativeWorkspace } from "../domain/snapshot";
import type {
  DailyFile,
  SaveFileResult,
  WorkspaceChangeEvent,
  WorkspaceData,
  WorkspaceFileEntry,
  WorkspaceStatus,
} from "../domain/types";

/** A ready Workspace as loaded from the back end. */
interface LoadedWorkspace {
  data: WorkspaceData;
  files: WorkspaceFileEntry[];
  directories: string[];
  status: WorkspaceStatus;
}

interface DesktopStartup {
  status: WorkspaceStatus;
  loaded: LoadedWorkspace | null;
}

function asNative(data: WorkspaceData): WorkspaceData {
  return { ...data, workspace: { ...data.workspace, storageMode: "native" } };
}

export class DesktopPersistence implements WorkspacePersistence {
  readonly failureFallback = "Unknown error.";
  private dailyRevisions = new Map<string, string>();
  /** The dates of the notes the page read or saved since start: the only notes it holds. */
  private heldDates = new Set<string>();
  private startup: Promise<DesktopStartup> | null = null;

  /**
   * `reload` reads the whole Workspace again into the controller (after a restore); `listsAfterSave`
   * brings the file lists in line with a note's save (a first save makes its file and folders).
   */
  constructor(
    private readonly bridge: DesktopBridge,
    private readonly reload: () => Promise<WorkspaceData>,
    private readonly listsAfterSave: (result: SaveFileResult) => void,
  ) {}

  initialData(): WorkspaceData {
    return createDefaultNativeWorkspace();
  }

  fallbackData(): WorkspaceData {
    return createDefaultNativeWorkspace();
  }

  /** The start-up commands run once, even when the controller starts, stops and starts again. */
  async start(run: StartRun): Promise<StartResult | null> {
    if (!this.startup) this.startup = this.runStartup();
    const result = await this.startup;
    if (!run.isCurrent()) return null;
    if (result.status.state === "ready" && result.loaded) {
      return {
        data: result.loaded.data,
        patch: {
          files: result.loaded.files,
          directories: result.loaded.directories,
          workspaceStatus: { ...result.status, state: "ready", message: null },
          storageHealth: "ready",
          lastError: null,
        },
      };
    }
    this.dailyRevisions = new Map();
    this.heldDates = new Set();
    return {
      data: createDefaultNativeWorkspace(),
      patch: {
        workspaceStatus: result.status,
        files: [],
        directories: [],
        storageHealth: "error",
        lastError: result.status.message,
      },
    };
  }

  private async runStartup(): Promise<DesktopStartup> {
    const status = await this.bridge.bootstrap();
    if (status.state !== "ready") return { status, loaded: null };
    return { status, loaded: await this.load() };
  }

  stop(): void {
    // Nothing is held open; the change subscription is the controller's.
  }

  listen(handler: (event: WorkspaceChangeEvent) => void): Promise<() => void> {
    return this.bridge.onChange(handler);
  }

  onCloseRequest(handler: () => Promise<boolean>): () => void {
    return this.bridge.onCloseRequest(handler);
  }

  /**
   * Reads the ready Workspace from one walk: settings, board and the lists, without the daily
   * notes' texts. The notes the page already holds (read or saved since start) are read again, so
   * their texts and revisions stay current; no other note is read.
   */
  async load(): Promise<LoadedWorkspace> {
    const start = await this.bridge.loadWorkspaceStart();
    const { snapshot } = start;
    const held = [...this.heldDates].sort();
    const notes = await Promise.all(held.map((date) => this.bridge.readDaily(date)));
    this.dailyRevisions = new Map();
    const dailyNotes: Record<string, string> = {};
    notes.forEach((file, index) => {
      this.recordRevision(held[index], file.revision);
      if (file.exists) dailyNotes[held[index]] = file.content;
    });
    return {
      data: asNative({ ...snapshot.data, dailyNotes }),
      files: start.files,
      directories: start.directories,
      status: {
        state: "ready",
        path: snapshot.workspacePath,
        defaultPath: snapshot.defaultPath,
        isDefault: snapshot.isDefault,
        message: null,
      },
    };
  }

  /** Every daily note's text as it is on disk now; nothing of it is kept here. */
  async readAllNotes(): Promise<Record<string, string>> {
    const snapshot = await this.bridge.loadSnapshot();
    return snapshot.data.dailyNotes;
  }

  healthAfterSave(): StorageHealth {
    return "ready";
  }

  private recordRevision(date: string, revision: string | null): void {
    this.heldDates.add(date);
    if (revision) this.dailyRevisions.set(date, revision);
    else this.dailyRevisions.delete(date);
  }

  async saveNote(date: string, text: string, _next: WorkspaceData, force: boolean): Promise<void> {
    const result = await this.bridge.saveDaily(date, text, this.dailyRevisions.get(date) ?? null, force);
    this.recordRevision(date, result.revision);
    this.listsAfterSave(result);
  }

  async saveTasks(next: WorkspaceData): Promise<void> {
    await this.bridge.saveBoard(next.tasks);
  }

  // Only the field the user changed is sent: the back end keeps the other as settings.json holds
  // it now, so a name or theme changed by another program or computer is never written back.
  async saveTheme(next: WorkspaceData): Promise<void> {
    await this.bridge.saveSettings({ theme: next.settings.theme });
  }

  async saveWorkspaceName(next: WorkspaceData): Promise<void> {
    await this.bridge.saveSettings({ workspaceName: next.workspace.name });
  }

  async replaceAll(snapshot: WorkspaceData): Promise<WorkspaceData> {
    await this.bridge.replaceSnapshot(asNative(snapshot));
    return this.reload();
  }

  async readDaily(date: string): Promise<DailyFile> {
    const file = await this.bridge.readDaily(date);
    this.recordRevision(date, file.revision);
    return file;
  }
}
