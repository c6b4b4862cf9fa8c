// The one owner of the interface's workspace state. Views read it through `subscribe`/`getSnapshot`
// (see react.ts) and change it only through the operations below.
//
// Desktop mode stores everything through `desktopBridge` commands; browser mode through the
// IndexedDB store. Snapshot-changing operations run one after another through a promise queue, each
// starting from the snapshot the one before produced.

import * as board from "./board";
import {
  type BrowserWorkspaceStore,
  type OpenedBrowserWorkspace,
  type PersistenceAnswer,
  openBrowserWorkspace,
  readExistingBrowserData,
  requestPersistentStorage as requestPersistence,
} from "./browserStore";
import { type DesktopBridge, desktopBridge, isDesktopShell } from "./desktopBridge";
import { type Answer, failedAnswer, failureText, interfaceFailure } from "./failure";
import { RequestGeneration } from "./requestGeneration";
import {
  DEFAULT_WORKSPACE_NAME,
  createDefaultNativeWorkspace,
  createDefaultWorkspace,
  hasWorkspaceContent,
  loadBrowserSnapshot,
} from "./snapshot";
import type {
  ChangeKind,
  ColumnId,
  DailyFile,
  FileImportPreview,
  FileImportResult,
  KeyValueStorage,
  MigrationChoice,
  MigrationPreview,
  MigrationResult,
  OperationAnswer,
  Task,
  Theme,
  WorkspaceCandidate,
  WorkspaceChangeEvent,
  WorkspaceData,
  WorkspaceFileEntry,
  WorkspaceStatus,
  WorkspaceTextFile,
} from "./types";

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

export { failureText } from "./failure";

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

/** A view's "save everything unsaved" function, run before the Workspace changes. */
export type FlushFunction = () => Promise<OperationAnswer>;

export type CopyAnswer = Answer<{ path: string }>;

export interface ExistingBrowserImport {
  source: WorkspaceData;
  preview: MigrationPreview;
}

export interface ControllerOptions {
  /** Desktop mode; by default whether the page runs inside the desktop shell. */
  native?: boolean;
  bridge?: DesktopBridge;
  /** IndexedDB factory for browser mode; null means the page offers none. */
  indexedDB?: IDBFactory | null;
  /** The page's localStorage (read only). */
  localStorage?: KeyValueStorage | null;
  storageManager?: Pick<StorageManager, "persist" | "persisted">;
  now?: () => Date;
}

const SUPPORTED_DOCUMENT = /\.(md|markdown|txt)$/i;
const DAILY_NOTE_PATH = /\/(\d{4}-\d{2}-\d{2})\.md$/;
const NO_STORAGE: KeyValueStorage = { getItem: () => null };

function pageLocalStorage(): KeyValueStorage | null {
  try {
    return typeof globalThis.localStorage === "undefined" ? null : globalThis.localStorage;
  } catch {
    return null;
  }
}

function withNote(data: WorkspaceData, date: string, text: string): WorkspaceData {
  const dailyNotes = { ...data.dailyNotes };
  if (text.trim().length === 0) delete dailyNotes[date];
  else dailyNotes[date] = text;
  return { ...data, dailyNotes };
}

function asNative(data: WorkspaceData): WorkspaceData {
  return { ...data, workspace: { ...data.workspace, storageMode: "native" } };
}

export class WorkspaceStateController {
  readonly native: boolean;
  private readonly bridge: DesktopBridge;
  private readonly indexedDB: IDBFactory | null;
  private readonly localStorage: KeyValueStorage;
  private readonly storageManager: Pick<StorageManager, "persist" | "persisted"> | undefined;
  private readonly now: () => Date;

  private state: WorkspaceControllerState;
  private readonly listeners = new Set<() => void>();

  /** The snapshot the next queued operation starts from. */
  private latest: WorkspaceData;
  private dailyRevisions = new Map<string, string>();
  private readonly fileRevisions = new Map<string, string>();
  private store: BrowserWorkspaceStore | null = null;
  private queue: Promise<void> = Promise.resolve();
  private queuedSteps = 0;
  private readonly flushes = new Map<string, FlushFunction>();
  private startup: Promise<DesktopStartup> | null = null;
  private readonly generation = new RequestGeneration();
  private runGeneration = 0;
  private unsubscribe: (() => void) | null = null;
  private browserStartup: Promise<OpenedBrowserWorkspace> | null = null;
  private readonly changeSubscriptions = new Set<{ filter: ChangeFilter; handler: ChangeHandler }>();
  /** Change events are routed one after another, in the order they arrived. */
  private changeRouting: Promise<void> = Promise.resolve();

  constructor(options: ControllerOptions = {}) {
    this.native = options.native ?? isDesktopShell();
    this.bridge = options.bridge ?? desktopBridge;
    this.indexedDB = options.indexedDB === undefined ? (globalThis.indexedDB ?? null) : options.indexedDB;
    this.localStorage = (options.localStorage === undefined ? pageLocalStorage() : options.localStorage) ?? NO_STORAGE;
    this.storageManager = options.storageManager ?? globalThis.navigator?.storage;
    this.now = options.now ?? (() => new Date());
    const data = this.native ? createDefaultNativeWorkspace() : createDefaultWorkspace(this.now());
    this.latest = data;
    this.state = {
      data,
      ready: false,
      warnings: [],
      lastError: null,
      storageHealth: "migration-required",
      lastBackupAt: null,
      native: this.native,
      files: [],
      directories: [],
      workspaceStatus: null,
    };
  }

  // ---- Reading ----

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  getSnapshot = (): WorkspaceControllerState => this.state;

  private setState(patch: Partial<WorkspaceControllerState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  /** Sets `data` outside the queue; the next queued operation starts from it. */
  private setData(data: WorkspaceData, patch: Partial<WorkspaceControllerState> = {}): void {
    this.latest = data;
    this.setState({ ...patch, data });
  }

  // ---- Start-up and teardown ----

  /**
   * Runs start-up. May run again after `stop` (a framework that mounts twice): the desktop start-up
   * commands run only once, and a run that was stopped leaves state alone.
   */
  async start(): Promise<void> {
    const generation = this.generation.begin();
    this.runGeneration = generation;
    try {
      if (this.native) await this.startDesktop(generation);
      else await this.startBrowser(generation);
    } catch (error) {
      if (!this.generation.isCurrent(generation)) return;
      const data = this.native
        ? createDefaultNativeWorkspace()
        : loadBrowserSnapshot(this.localStorage, this.now()).data;
      this.setData(data, {
        lastError:
          typeof error === "string" || error instanceof Error
            ? failureText(error, CONTROLLER_MESSAGES.initFailed)
            : CONTROLLER_MESSAGES.initFailed,
        storageHealth: "error",
        ready: true,
      });
    }
  }

  /** Teardown: stale runs stop, the change subscription ends and the browser store closes. */
  stop(): void {
    this.generation.invalidate(this.runGeneration);
    this.unsubscribe?.();
    this.unsubscribe = null;
    if (this.store) {
      this.store.close();
      this.store = null;
      // The adopted store is gone: a later start opens the database again.
      this.browserStartup = null;
    }
  }

  private async startDesktop(generation: number): Promise<void> {
    if (!this.startup) this.startup = this.runDesktopStartup();
    const result = await this.startup;
    if (!this.generation.isCurrent(generation)) return;
    this.setState({ workspaceStatus: result.status });
    if (result.status.state === "ready" && result.loaded) {
      this.dailyRevisions = new Map(Object.entries(result.loaded.dailyRevisions));
      this.setData(result.loaded.data, {
        files: result.loaded.files,
        directories: result.loaded.directories,
        workspaceStatus: { ...result.status, state: "ready", message: null },
        storageHealth: "ready",
        lastError: null,
      });
    } else {
      this.dailyRevisions = new Map();
      this.setData(createDefaultNativeWorkspace(), {
        files: [],
        directories: [],
        storageHealth: "error",
        lastError: result.status.message,
      });
    }
    try {
      const unsubscribe = await this.bridge.onChange((event) => {
        void this.handleWorkspaceChange(event);
      });
      if (this.generation.isCurrent(generation)) {
        this.unsubscribe?.();
        this.unsubscribe = unsubscribe;
      } else {
        unsubscribe();
      }
    } catch {
      // Without change events the app still works; outside edits are then found on the next save.
    }
    if (this.generation.isCurrent(generation)) this.setState({ ready: true });
  }

  private async runDesktopStartup(): Promise<DesktopStartup> {
    const status = await this.bridge.bootstrap();
    if (status.state !== "ready") return { status, loaded: null };
    return { status, loaded: await this.loadReadyWorkspace() };
  }

  private async loadReadyWorkspace(): Promise<LoadedWorkspace> {
    const [snapshot, files, directories] = await Promise.all([
      this.bridge.loadSnapshot(),
      this.bridge.listFiles(),
      this.bridge.listDirectories(),
    ]);
    return {
      data: asNative(snapshot.data),
      files,
      directories,
      dailyRevisions: snapshot.dailyRevisions,
      workspacePath: snapshot.workspacePath,
      defaultPath: snapshot.defaultPath,
      isDefault: snapshot.isDefault,
    };
  }

  private async startBrowser(generation: number): Promise<void> {
    if (!this.indexedDB) throw interfaceFailure(CONTROLLER_MESSAGES.noIndexedDb);
    // Shared like the desktop start-up, so a second run reports the same copy and warnings instead of
    // finding the database already seeded by the first.
    if (!this.browserStartup) this.browserStartup = openBrowserWorkspace(this.localStorage, this.indexedDB, this.now());
    const startup = this.browserStartup;
    const opened = await startup;
    if (!this.generation.isCurrent(generation)) {
      // A newer run adopts the same store; when there is none, the store is closed here.
      if (this.runGeneration === generation && this.browserStartup === startup) {
        opened.store.close();
        this.browserStartup = null;
      }
      return;
    }
    this.store = opened.store;
    this.setData(opened.data, {
      warnings: opened.warnings,
      storageHealth: opened.storageHealth,
      lastBackupAt: opened.lastBackupAt,
      ready: true,
    });
  }

  // ---- The queue ----

  private enqueue(step: () => Promise<OperationAnswer>): Promise<OperationAnswer> {
    this.queuedSteps += 1;
    this.setState({ storageHealth: "saving" });
    const answer = this.queue.then(step).finally(() => {
      this.queuedSteps -= 1;
    });
    this.queue = answer.then(
      () => undefined,
      () => undefined,
    );
    return answer;
  }

  /** Health after a successful step: stays "saving" while later steps are still waiting. */
  private settledHealth(health: StorageHealth): StorageHealth {
    return this.queuedSteps > 1 ? "saving" : health;
  }

  private fail(error: unknown, fallback: string): OperationAnswer {
    const message = failureText(error, fallback);
    this.setState({ lastError: message, storageHealth: "error" });
    return { ok: false, error: message };
  }

  private runDesktop(operation: (latest: WorkspaceData) => Promise<WorkspaceData>): Promise<OperationAnswer> {
    return this.enqueue(async () => {
      try {
        const next = await operation(this.latest);
        this.setData(next, { lastError: null, storageHealth: this.settledHealth("ready") });
        return { ok: true };
      } catch (error) {
        return this.fail(error, "Unknown error.");
      }
    });
  }

  private runBrowser(
    operation: (store: BrowserWorkspaceStore, latest: WorkspaceData) => Promise<WorkspaceData>,
  ): Promise<OperationAnswer> {
    return this.enqueue(async () => {
      const store = this.store;
      if (!store) return this.fail(CONTROLLER_MESSAGES.storeUnavailable, CONTROLLER_MESSAGES.storeUnavailable);
      try {
        const next = await operation(store, this.latest);
        const recommended = hasWorkspaceContent(next) && this.state.lastBackupAt === null;
        this.setData(next, {
          lastError: null,
          storageHealth: this.settledHealth(recommended ? "backup-recommended" : "ready"),
        });
        return { ok: true };
      } catch (error) {
        return this.fail(error, CONTROLLER_MESSAGES.browserOperationFailed);
      }
    });
  }

  private touched(data: WorkspaceData): WorkspaceData {
    return { ...data, updatedAt: this.now().toISOString() };
  }

  // ---- Snapshot-changing operations (queued) ----

  /** Saves a daily note; empty or white-space text removes the date. */
  saveNote(date: string, text: string, force = false): Promise<OperationAnswer> {
    if (this.native) {
      return this.runDesktop(async (latest) => {
        const result = await this.bridge.saveDaily(date, text, this.dailyRevisions.get(date) ?? null, force);
        if (result.revision) this.dailyRevisions.set(date, result.revision);
        else this.dailyRevisions.delete(date);
        const next = withNote(this.touched(latest), date, text);
        await this.refreshQuietly();
        return next;
      });
    }
    return this.runBrowser(async (store, latest) => {
      const next = withNote(this.touched(latest), date, text);
      await store.saveNote(date, text, next.updatedAt);
      return next;
    });
  }

  setTheme(theme: Theme): Promise<OperationAnswer> {
    if (this.native) {
      return this.runDesktop(async (latest) => {
        await this.bridge.saveSettings(latest.workspace.name, theme);
        return { ...this.touched(latest), settings: { theme } };
      });
    }
    return this.runBrowser(async (store, latest) => {
      const next = { ...this.touched(latest), settings: { theme } };
      await store.saveSettings(next.settings, next.updatedAt);
      return next;
    });
  }

  /** Sets the Workspace's display name; blank text gives "Kivo Daily Workspace". */
  setWorkspaceName(text: string): Promise<OperationAnswer> {
    const name = text.trim() || DEFAULT_WORKSPACE_NAME;
    if (this.native) {
      return this.runDesktop(async (latest) => {
        await this.bridge.saveSettings(name, latest.settings.theme);
        return { ...this.touched(latest), workspace: { ...latest.workspace, name } };
      });
    }
    return this.runBrowser(async (store, latest) => {
      const next = { ...this.touched(latest), workspace: { ...latest.workspace, name } };
      await store.saveWorkspaceSettings(next.workspace, next.updatedAt);
      return next;
    });
  }

  /** Replaces the whole workspace with a validated snapshot (a restored backup). */
  restoreData(snapshot: WorkspaceData): Promise<OperationAnswer> {
    if (this.native) {
      return this.runDesktop(async () => {
        await this.bridge.replaceSnapshot(asNative(snapshot));
        return this.reloadWorkspace();
      });
    }
    return this.runBrowser(async (store) => {
      const time = this.now();
      const next = { ...snapshot, updatedAt: time.toISOString() };
      await store.replaceAll(next, time);
      return next;
    });
  }

  /** Applies a change of the whole task list and saves it. */
  commitTasks(change: (tasks: Task[]) => Task[]): Promise<OperationAnswer> {
    if (this.native) {
      return this.runDesktop(async (latest) => {
        const next = { ...this.touched(latest), tasks: change(latest.tasks) };
        await this.bridge.saveBoard(next.tasks);
        return next;
      });
    }
    return this.runBrowser(async (store, latest) => {
      const next = { ...this.touched(latest), tasks: change(latest.tasks) };
      await store.saveTasks(next.tasks, next.updatedAt);
      return next;
    });
  }

  /** Records that a backup was downloaded just now. */
  markBackupCreated(): Promise<OperationAnswer> {
    if (this.native) {
      this.setState({ lastBackupAt: this.now().toISOString() });
      return Promise.resolve({ ok: true });
    }
    return this.runBrowser(async (store, latest) => {
      const time = this.now();
      await store.markBackupCreated(time);
      this.setState({ lastBackupAt: time.toISOString() });
      return latest;
    });
  }

  // ---- Board operations (each a change of the task list through commitTasks) ----

  getColumnTasks(column: ColumnId): Task[] {
    return board.getColumnTasks(this.state.data.tasks, column);
  }

  addTask(title: string, column: ColumnId): Promise<OperationAnswer> {
    return this.commitTasks((tasks) => {
      const now = this.now().getTime();
      return board.addTask(tasks, title, column, now, board.newTaskId(now));
    });
  }

  updateTask(id: string, changes: Partial<Task>): Promise<OperationAnswer> {
    return this.commitTasks((tasks) => board.updateTask(tasks, id, changes, this.now().getTime()));
  }

  deleteTask(id: string): Promise<OperationAnswer> {
    return this.commitTasks((tasks) => board.deleteTask(tasks, id));
  }

  cycleStatus(id: string): Promise<OperationAnswer> {
    return this.commitTasks((tasks) => board.cycleStatus(tasks, id, this.now().getTime()));
  }

  moveTask(id: string, column: ColumnId, anchorId?: string | null): Promise<OperationAnswer> {
    return this.commitTasks((tasks) => board.moveTask(tasks, id, column, anchorId, this.now().getTime()));
  }

  reorderWithinColumn(column: ColumnId, movedId: string, targetId: string): Promise<OperationAnswer> {
    return this.commitTasks((tasks) =>
      board.reorderWithinColumn(tasks, column, movedId, targetId, this.now().getTime()),
    );
  }

  clearDone(): Promise<OperationAnswer> {
    return this.commitTasks((tasks) => board.clearDone(tasks));
  }

  // ---- Daily notes and documents (not queued) ----

  /** Reads a daily note again and puts its text into the snapshot. */
  async reloadDaily(date: string): Promise<DailyFile> {
    if (!this.native) {
      const content = this.state.data.dailyNotes[date] ?? "";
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
    const file = await this.bridge.readDaily(date);
    if (file.revision) this.dailyRevisions.set(date, file.revision);
    else this.dailyRevisions.delete(date);
    const dailyNotes = { ...this.latest.dailyNotes };
    if (file.exists) dailyNotes[date] = file.content;
    else delete dailyNotes[date];
    this.setData({ ...this.latest, dailyNotes });
    return file;
  }

  async saveNoteCopy(date: string, text: string): Promise<CopyAnswer> {
    if (!this.native) return { ok: false, error: CONTROLLER_MESSAGES.copyDesktopOnly };
    try {
      const result = await this.bridge.saveDailyCopy(date, text);
      return { ok: true, path: result.relativePath };
    } catch (error) {
      return failedAnswer(error);
    }
  }

  private requireNative(message: string = CONTROLLER_MESSAGES.filesDesktopOnly): void {
    if (!this.native) throw interfaceFailure(message);
  }

  async readFile(relativePath: string): Promise<WorkspaceTextFile> {
    this.requireNative();
    const file = await this.bridge.readFile(relativePath);
    this.fileRevisions.set(relativePath, file.revision);
    return file;
  }

  /** Reads a document without recording its revision (for search). */
  async inspectFile(relativePath: string): Promise<WorkspaceTextFile> {
    this.requireNative();
    return this.bridge.readFile(relativePath);
  }

  async saveFile(relativePath: string, text: string, force = false): Promise<OperationAnswer> {
    if (!this.native) return { ok: false, error: CONTROLLER_MESSAGES.filesDesktopOnly };
    try {
      const result = await this.bridge.saveFile(
        relativePath,
        text,
        this.fileRevisions.get(relativePath) ?? null,
        force,
      );
      if (result.revision) this.fileRevisions.set(relativePath, result.revision);
      await this.refreshQuietly();
      return { ok: true };
    } catch (error) {
      return failedAnswer(error);
    }
  }

  /** Creates a new document; ".md" is added unless the name has a supported extension. */
  async createFile(folder: string, name: string, text = ""): Promise<string> {
    this.requireNative();
    let fileName = name.trim();
    if (!SUPPORTED_DOCUMENT.test(fileName)) fileName += ".md";
    const path = folder ? `${folder}/${fileName}` : fileName;
    await this.bridge.saveFile(path, text, null, false);
    await this.readFile(path);
    await this.refreshQuietly();
    return path;
  }

  async renameFile(from: string, to: string): Promise<string> {
    this.requireNative();
    const renamed = await this.bridge.renameFile(from, to);
    this.fileRevisions.delete(from);
    await this.readFile(renamed);
    await this.refreshQuietly();
    return renamed;
  }

  async saveFileCopy(relativePath: string, text: string): Promise<string> {
    this.requireNative();
    const copy = await this.bridge.saveFileCopy(relativePath, text);
    await this.refreshQuietly();
    return copy;
  }

  async deleteFile(relativePath: string): Promise<string> {
    this.requireNative();
    const recovery = await this.bridge.deleteFile(relativePath);
    this.fileRevisions.delete(relativePath);
    await this.refreshQuietly();
    return recovery;
  }

  /** The daily-note template, created in Templates/Daily.md when no such file is listed. */
  async getDailyTemplate(): Promise<string> {
    this.requireNative();
    const listed = this.state.files.some(
      (file) => file.relativePath.toLowerCase() === DAILY_TEMPLATE_PATH.toLowerCase(),
    );
    if (!listed) await this.createFile("Templates", "Daily.md", DAILY_TEMPLATE);
    return (await this.readFile(DAILY_TEMPLATE_PATH)).content;
  }

  /** Lists the Workspace's documents and folders again (desktop); nothing in browser mode. */
  async refreshWorkspaceFiles(): Promise<void> {
    if (!this.native) return;
    const [files, directories] = await Promise.all([this.bridge.listFiles(), this.bridge.listDirectories()]);
    this.setState({ files, directories });
  }

  private async refreshQuietly(): Promise<void> {
    try {
      await this.refreshWorkspaceFiles();
    } catch {
      // The lists stay as they were; the next change event or save lists again.
    }
  }

  // ---- Backup support (desktop) ----

  /** Every listed document outside "Daily/" with its text; one failed read fails the whole call. */
  async collectBackupFiles(): Promise<Record<string, string>> {
    this.requireNative();
    const paths = this.state.files.map((file) => file.relativePath).filter((path) => !path.startsWith("Daily/"));
    const texts = await Promise.all(paths.map((path) => this.bridge.readFile(path)));
    return Object.fromEntries(texts.map((file, index) => [paths[index], file.content]));
  }

  async previewBackupFiles(files: Record<string, string>): Promise<FileImportPreview> {
    this.requireNative(CONTROLLER_MESSAGES.desktopOnly);
    return this.bridge.previewFileImport(files);
  }

  async importBackupFiles(
    files: Record<string, string>,
    choice: MigrationChoice,
    replace = false,
  ): Promise<FileImportResult> {
    this.requireNative(CONTROLLER_MESSAGES.desktopOnly);
    const result = await this.bridge.importFileBundle(files, choice, replace);
    await this.refreshQuietly();
    return result;
  }

  // ---- Location and migration (desktop) ----

  /** Opens the folder picker; the inspection of the chosen folder, or null when cancelled. */
  async chooseWorkspace(): Promise<WorkspaceCandidate | null> {
    this.requireNative(CONTROLLER_MESSAGES.desktopOnly);
    const path = await this.bridge.chooseFolder();
    return path === null ? null : this.bridge.inspect(path);
  }

  async inspectWorkspace(path: string): Promise<WorkspaceCandidate> {
    this.requireNative(CONTROLLER_MESSAGES.desktopOnly);
    return this.bridge.inspect(path);
  }

  async activateWorkspace(path: string, allowNonEmpty: boolean): Promise<WorkspaceStatus> {
    this.requireNative(CONTROLLER_MESSAGES.desktopOnly);
    await this.flushPendingEdits();
    return this.afterLocationChange(await this.bridge.activate(path, allowNonEmpty));
  }

  async returnToDefaultWorkspace(allowNonEmpty: boolean): Promise<WorkspaceStatus> {
    this.requireNative(CONTROLLER_MESSAGES.desktopOnly);
    await this.flushPendingEdits();
    return this.afterLocationChange(await this.bridge.returnToDefault(allowNonEmpty));
  }

  private async afterLocationChange(status: WorkspaceStatus): Promise<WorkspaceStatus> {
    const previousPath = this.state.workspaceStatus?.state === "ready" ? this.state.workspaceStatus.path : null;
    // The back end switches only on "ready": any other answer leaves a live Workspace live, so it stays
    // shown (its caller reports the answer). Without one, the answer is what the recovery screen shows.
    if (status.state === "ready" || previousPath === null) this.setState({ workspaceStatus: status });
    if (status.state === "ready") {
      // Revisions of another folder's documents mean nothing here.
      if (status.path !== previousPath) this.fileRevisions.clear();
      await this.reloadWorkspace();
    }
    return status;
  }

  async openWorkspaceFolder(): Promise<void> {
    this.requireNative(CONTROLLER_MESSAGES.desktopOnly);
    await this.bridge.openFolder();
  }

  async previewMigration(snapshot: WorkspaceData): Promise<MigrationPreview> {
    this.requireNative(CONTROLLER_MESSAGES.desktopOnly);
    return this.bridge.previewMigration(snapshot);
  }

  async migrateData(snapshot: WorkspaceData, choice: MigrationChoice): Promise<MigrationResult> {
    this.requireNative(CONTROLLER_MESSAGES.desktopOnly);
    const result = await this.bridge.migrate(snapshot, choice);
    await this.reloadWorkspace();
    return result;
  }

  /** Finds a workspace that this web view kept in browser storage and previews its migration. */
  async importExistingBrowserData(): Promise<ExistingBrowserImport> {
    this.requireNative(CONTROLLER_MESSAGES.desktopOnly);
    const source = await readExistingBrowserData(this.localStorage, this.indexedDB);
    if (!source) throw interfaceFailure(CONTROLLER_MESSAGES.noBrowserData);
    return { source, preview: await this.bridge.previewMigration(source) };
  }

  /** Reads the whole Workspace again (desktop). Runs outside the queue; recorded file revisions stay. */
  async reloadWorkspace(): Promise<WorkspaceData> {
    this.requireNative(CONTROLLER_MESSAGES.desktopOnly);
    const loaded = await this.loadReadyWorkspace();
    this.dailyRevisions = new Map(Object.entries(loaded.dailyRevisions));
    this.setData(loaded.data, {
      files: loaded.files,
      directories: loaded.directories,
      workspaceStatus: {
        state: "ready",
        path: loaded.workspacePath,
        defaultPath: loaded.defaultPath,
        isDefault: loaded.isDefault,
        message: null,
      },
      storageHealth: "ready",
      lastError: null,
    });
    return loaded.data;
  }

  // ---- Flush registry ----

  /** Registers a view's flush function under `name`; without a function the entry is removed. */
  registerFlush(name: string, flush?: FlushFunction | null): void {
    if (flush) this.flushes.set(name, flush);
    else this.flushes.delete(name);
  }

  /** Saves every view's unsaved edits, then waits for the queue; the first failure stops with a message. */
  async flushPendingEdits(): Promise<void> {
    for (const flush of [...this.flushes.values()]) {
      let answer: OperationAnswer;
      try {
        answer = await flush();
      } catch (error) {
        answer = failedAnswer(error);
      }
      if (!answer.ok) throw interfaceFailure(CONTROLLER_MESSAGES.switchStopped + answer.error);
    }
    for (;;) {
      const tail = this.queue;
      await tail;
      if (tail === this.queue) break;
    }
  }

  // ---- Change events (desktop) ----

  /**
   * Hears outside changes that pass `filter` (all when it is empty); answers the function that ends
   * the subscription. Every routed event reaches every matching subscriber, in arrival order, also
   * when several arrive before the next render. Daily notes arrive as "removed" when the file is gone
   * by the time the event is routed. Board edits are not delivered: they reload the snapshot.
   */
  subscribeToChanges(handler: ChangeHandler, filter: ChangeFilter = {}): () => void {
    const subscription = { filter, handler };
    this.changeSubscriptions.add(subscription);
    return () => {
      this.changeSubscriptions.delete(subscription);
    };
  }

  /** Routes one back-end change event after those before it; exposed for tests. */
  handleWorkspaceChange(raw: WorkspaceChangeEvent): Promise<void> {
    const routed = this.changeRouting.then(() => this.routeChange(raw));
    this.changeRouting = routed.catch(() => undefined);
    return routed;
  }

  private deliverChange(event: WorkspaceChangeEvent): void {
    for (const { filter, handler } of [...this.changeSubscriptions]) {
      if (filter.kinds && !filter.kinds.includes(event.kind)) continue;
      if (filter.pathPrefix !== undefined && !event.relativePath.startsWith(filter.pathPrefix)) continue;
      try {
        handler(event);
      } catch (error) {
        // One failing subscriber must not keep the event from the others.
        console.error(error);
      }
    }
  }

  private async routeChange(raw: WorkspaceChangeEvent): Promise<void> {
    const event: WorkspaceChangeEvent = { ...raw, relativePath: raw.relativePath.replace(/\\/g, "/") };
    const path = event.relativePath;
    if (path.startsWith("Daily/")) {
      const match = DAILY_NOTE_PATH.exec(path);
      if (match && event.kind !== "removed") {
        let routed: WorkspaceChangeEvent = event;
        try {
          const file = await this.bridge.readDaily(match[1]);
          routed = file.exists ? event : { ...event, kind: "removed" };
        } catch {
          routed = event;
        }
        this.deliverChange(routed);
      } else {
        this.deliverChange(event);
      }
      await this.refreshQuietly();
      return;
    }
    if (path === ".kivo-daily/board.json") {
      try {
        await this.reloadWorkspace();
      } catch {
        // The snapshot stays as it was.
      }
      return;
    }
    if (path.startsWith(".kivo-daily/")) return;
    if (SUPPORTED_DOCUMENT.test(path)) this.deliverChange(event);
    await this.refreshQuietly();
  }

  // ---- Other ----

  clearError(): void {
    this.setState({ lastError: null });
  }

  requestPersistentStorage(): Promise<PersistenceAnswer> {
    return requestPersistence(this.native, this.storageManager);
  }
}

interface LoadedWorkspace {
  data: WorkspaceData;
  files: WorkspaceFileEntry[];
  directories: string[];
  dailyRevisions: Record<string, string>;
  workspacePath: string;
  defaultPath: string;
  isDefault: boolean;
}

interface DesktopStartup {
  status: WorkspaceStatus;
  loaded: LoadedWorkspace | null;
}
