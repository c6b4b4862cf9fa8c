// Desktop storage: the Workspace folder through the back end's commands. Daily notes and documents
// save through one route (`saveDocument`): the revision recorded for the path (revisions.ts, the one
// record the documents area shares) goes with each save so outside edits are caught; only the
// command differs ("save_daily_note" or "save_workspace_file", both answering the file's entry).
// The start-up reads no daily note's text: the first screen draws from the file list, a note is
// read when it is opened, and a backup reads every note when it is made.

import type { StorageHealth } from "../core/controllerState";
import type { DesktopBridge } from "./desktopBridge";
import type { SaveTarget, StartResult, StartRun, WorkspacePersistence } from "../core/persistence";
import { dailyNotePath, localDateKey } from "../domain/dailyNotes";
import { createDefaultNativeWorkspace } from "../domain/snapshot";
import type { Revisions } from "./revisions";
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
  /** The note of the date `load` was asked to read as well (start-up reads today's). */
  alsoRead: DailyFile | null;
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
  /** The dates of the notes the page read or saved since start: the only notes it holds. */
  private heldDates = new Set<string>();
  private startup: Promise<DesktopStartup> | null = null;

  /**
   * `revisions` is the one record of revisions, shared with the documents area; `reload` reads the
   * whole Workspace again into the controller (after a restore); `listsAfterSave` brings the file
   * lists in line with a save (a first save makes its file and folders).
   */
  constructor(
    private readonly bridge: DesktopBridge,
    private readonly revisions: Revisions,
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
        startNote: result.loaded.alsoRead ?? undefined,
        patch: {
          files: result.loaded.files,
          directories: result.loaded.directories,
          workspaceStatus: { ...result.status, state: "ready", message: null },
          storageHealth: "ready",
          lastError: null,
        },
      };
    }
    this.revisions.clear();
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
    // Today's note is read with the rest: the first screen shows it.
    return { status, loaded: await this.load(localDateKey()) };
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
   * their texts and revisions stay current. The note of `alsoDate` is read too when given (the page
   * holds it from then on); its failure fails nothing (the note is then read when it is opened, which
   * shows why). No other note is read. Documents' revisions stay.
   */
  async load(alsoDate?: string): Promise<LoadedWorkspace> {
    const held = [...this.heldDates].sort();
    const also = alsoDate !== undefined && !this.heldDates.has(alsoDate) ? alsoDate : null;
    // The notes are asked for right after the lists, all answered in that order.
    const [start, notes, alsoFile] = await Promise.all([
      this.bridge.loadWorkspaceStart(),
      Promise.all(held.map((date) => this.bridge.readDaily(date))),
      also === null ? null : this.bridge.readDaily(also).catch(() => null),
    ]);
    const { snapshot } = start;
    const dailyNotes: Record<string, string> = {};
    const read: [string, DailyFile][] = held.map((date, index) => [date, notes[index]]);
    if (also !== null && alsoFile) read.push([also, alsoFile]);
    for (const [date, file] of read) {
      this.recordRevision(date, file.revision);
      if (file.exists) dailyNotes[date] = file.content;
    }
    return {
      data: asNative({ ...snapshot.data, dailyNotes }),
      alsoRead: alsoDate === undefined ? null : (read.find(([date]) => date === alsoDate)?.[1] ?? null),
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
    this.revisions.record(dailyNotePath(date), revision);
  }

  /** The one save of a daily note or a document: one command, its revision recorded, the lists patched. */
  async saveDocument(target: SaveTarget, text: string, _next: WorkspaceData, force: boolean): Promise<void> {
    const expected = this.revisions.get(target.path);
    const result =
      target.dailyDate === null
        ? await this.bridge.saveFile(target.path, text, expected, force)
        : await this.bridge.saveDaily(target.dailyDate, text, expected, force);
    if (target.dailyDate === null) this.revisions.record(target.path, result.revision);
    else this.recordRevision(target.dailyDate, result.revision);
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
