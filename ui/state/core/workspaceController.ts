// The one owner of the interface's workspace state. Views read it through `subscribe`/`getSnapshot`
// (see react.ts) and change it only through the operations below and the areas it exposes.
//
// The core keeps the state, the queue, the subscriptions and the flush registry. Storage is one
// adapter chosen when the controller is made (persistence.ts: desktop through the back end's
// commands, browser through IndexedDB). Desktop-only areas are modules of their own, which views
// call directly: `documents` (workspaceDocuments.ts) and `location`, with migration
// (workspaceLocation.ts); in browser mode both are stand-ins that refuse. Snapshot-changing
// operations and every save of a daily note or a document run one after another through a promise
// queue, each starting from the snapshot the one before produced.

import * as board from "../domain/board";
import { BrowserPersistence } from "../browser/browserPersistence";
import { requestPersistentStorage as requestPersistence } from "../browser/browserStore";
import {
  CONTROLLER_MESSAGES,
  type ChangeFilter,
  type ChangeHandler,
  type ControllerCore,
  type FlushFunction,
  type FlushReason,
  type StorageHealth,
  type WorkspaceControllerState,
} from "./controllerState";
import { type DesktopBridge, desktopBridge, isDesktopShell } from "../desktop/desktopBridge";
import { DesktopPersistence } from "../desktop/desktopPersistence";
import { asFailure, failureText, interfaceFailure } from "./failure";
import type { SaveTarget, WorkspacePersistence } from "./persistence";
import { dailyNotePath } from "../domain/dailyNotes";
import { Revisions } from "../desktop/revisions";
import { batchBursts } from "./changeBatch";
import { RequestGeneration } from "./requestGeneration";
import { CONFLICT_KEPT_KIND, conflictKeptNotice } from "../domain/syncConflicts";
import { DEFAULT_WORKSPACE_NAME } from "../domain/snapshot";
import type {
  ColumnId,
  DailyFile,
  KeyValueStorage,
  Task,
  Theme,
  WorkspaceChangeEvent,
  WorkspaceData,
} from "../domain/types";
import { type DocumentsService, SUPPORTED_DOCUMENT, WorkspaceDocuments } from "../desktop/workspaceDocuments";
import { type LocationService, WorkspaceLocation } from "../desktop/workspaceLocation";
import { browserDocuments, browserLocation } from "../browser/desktopOnlyAreas";

export {
  CONTROLLER_MESSAGES,
  DAILY_TEMPLATE,
  DAILY_TEMPLATE_PATH,
  STORAGE_HEALTH_LABELS,
  selectTasks,
  type ChangeFilter,
  type ChangeHandler,
  type ExistingBrowserImport,
  type FlushFunction,
  type FlushReason,
  type StorageHealth,
  type WorkspaceControllerState,
} from "./controllerState";
export { failureText } from "./failure";
export type { SaveTarget } from "./persistence";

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

export class WorkspaceStateController {
  readonly native: boolean;
  private readonly bridge: DesktopBridge;
  private readonly storageManager: Pick<StorageManager, "persist" | "persisted"> | undefined;
  private readonly now: () => Date;

  private readonly persistence: WorkspacePersistence;
  /** The desktop documents area; null in browser mode. */
  private readonly desktopDocuments: WorkspaceDocuments | null;

  /**
   * The documents area (workspaceDocuments.ts): read, create, rename, copy and delete documents,
   * copies of daily notes, the daily template, the file lists, the documents of a backup. In browser
   * mode a stand-in refuses with "Workspace files are available in the desktop app." (backup files:
   * "This action is available in the desktop app."); a daily note's copy answers its refusal.
   */
  readonly documents: DocumentsService;
  /**
   * The location area (workspaceLocation.ts): choose, inspect, activate and leave a Workspace, open
   * its folder, read it again, migrate browser data. In browser mode a stand-in refuses with "This
   * action is available in the desktop app.". Activating and returning to the default run every
   * flush first (see `registerFlush`).
   */
  readonly location: LocationService;

  private state: WorkspaceControllerState;
  private readonly listeners = new Set<() => void>();

  /** The snapshot the next queued operation starts from. */
  private latest: WorkspaceData;
  private queue: Promise<void> = Promise.resolve();
  private queuedSteps = 0;
  private readonly flushes = new Map<string, FlushFunction>();
  private readonly generation = new RequestGeneration();
  private runGeneration = 0;
  private unsubscribe: (() => void) | null = null;
  private stopCloseRequests: (() => void) | null = null;
  private readonly changeSubscriptions = new Set<{ filter: ChangeFilter; handler: ChangeHandler }>();
  /** Change events are routed one after another, in the order they arrived. */
  private changeRouting: Promise<void> = Promise.resolve();
  /** Outside changes heard so far (a note read at start is handed over only while none came since). */
  private changesHeard = 0;
  /** Today's note as start-up read it, until the documents view takes it (desktop only). */
  private startNote: { file: DailyFile; heard: number; workspace: string | null } | null = null;
  /** Outside changes that touch the file lists, handed over one burst at a time (see changeBatch.ts). */
  private readonly fileListChanges = batchBursts<WorkspaceChangeEvent>(
    (batch) => this.desktopDocuments?.listsChanged(batch.map((event) => event.relativePath)) ?? Promise.resolve(),
  );

  constructor(options: ControllerOptions = {}) {
    this.native = options.native ?? isDesktopShell();
    this.bridge = options.bridge ?? desktopBridge;
    const indexedDB = options.indexedDB === undefined ? (globalThis.indexedDB ?? null) : options.indexedDB;
    const localStorage = (options.localStorage === undefined ? pageLocalStorage() : options.localStorage) ?? NO_STORAGE;
    this.storageManager = options.storageManager ?? globalThis.navigator?.storage;
    this.now = options.now ?? (() => new Date());

    const core: ControllerCore = {
      getState: () => this.state,
      latest: () => this.latest,
      setState: (patch) => this.setState(patch),
      setData: (data, patch) => this.setData(data, patch),
    };
    if (this.native) {
      // One record of revisions for daily notes and documents: reads fill it, saves send and renew it.
      const revisions = new Revisions();
      const documents = new WorkspaceDocuments(this.bridge, core, revisions);
      const persistence = new DesktopPersistence(
        this.bridge,
        revisions,
        () => this.location.reloadWorkspace(),
        (result) => documents.listsAfterSave(result),
      );
      const location = new WorkspaceLocation({
        bridge: this.bridge,
        core,
        persistence,
        documents,
        flushPendingEdits: () => this.flushPendingEdits(),
        localStorage,
        indexedDB,
      });
      this.persistence = persistence;
      this.desktopDocuments = documents;
      this.documents = documents;
      this.location = location;
    } else {
      this.persistence = new BrowserPersistence(indexedDB, localStorage, this.now);
      this.desktopDocuments = null;
      this.documents = browserDocuments();
      this.location = browserLocation();
    }

    const data = this.persistence.initialData();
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
    const run = {
      isCurrent: () => this.generation.isCurrent(generation),
      isLatest: () => this.runGeneration === generation,
    };
    try {
      const started = await this.persistence.start(run);
      if (!started) return;
      this.setData(started.data, started.patch);
      if (started.startNote) {
        this.startNote = {
          file: started.startNote,
          heard: this.changesHeard,
          workspace: this.state.workspaceStatus?.path ?? null,
        };
      }
      await this.listenForChanges(run.isCurrent);
      if (run.isCurrent()) {
        // Closing the window saves first; it closes only when nothing unsaved remains.
        this.stopCloseRequests?.();
        // The window asks whether it may close: yes once everything is saved.
        this.stopCloseRequests =
          this.persistence.onCloseRequest?.(() =>
            this.prepareToClose().then(
              () => true,
              () => false,
            ),
          ) ?? null;
      }
      if (run.isCurrent() && !this.state.ready) this.setState({ ready: true });
    } catch (error) {
      if (!run.isCurrent()) return;
      this.setData(this.persistence.fallbackData(), {
        lastError:
          typeof error === "string" || error instanceof Error
            ? failureText(error, CONTROLLER_MESSAGES.initFailed)
            : CONTROLLER_MESSAGES.initFailed,
        storageHealth: "error",
        ready: true,
      });
    }
  }

  /**
   * Today's note as start-up read it, once: only for the date it was read for, in the same
   * Workspace, and while no outside change was heard since (then the view reads it again).
   */
  takeStartNote(date: string): DailyFile | null {
    const held = this.startNote;
    this.startNote = null;
    if (!held || held.file.date !== date || held.heard !== this.changesHeard) return null;
    return held.workspace === (this.state.workspaceStatus?.path ?? null) ? held.file : null;
  }

  private async listenForChanges(isCurrent: () => boolean): Promise<void> {
    if (!this.persistence.listen) return;
    try {
      const unsubscribe = await this.persistence.listen((event) => {
        void this.handleWorkspaceChange(event);
      });
      if (isCurrent()) {
        this.unsubscribe?.();
        this.unsubscribe = unsubscribe;
      } else {
        unsubscribe();
      }
    } catch {
      // Without change events the app still works; outside edits are then found on the next save.
    }
  }

  /** Teardown: stale runs stop, the change subscription ends and the storage is released. */
  stop(): void {
    this.generation.invalidate(this.runGeneration);
    this.unsubscribe?.();
    this.unsubscribe = null;
    this.stopCloseRequests?.();
    this.stopCloseRequests = null;
    this.persistence.stop();
  }

  // ---- The queue ----

  private enqueue<T>(step: () => Promise<T>): Promise<T> {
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

  /** A failed step: shown as `lastError` with "error" health, and rejected with the same text. */
  private fail(error: unknown, fallback: string): never {
    const failure = asFailure(error, fallback);
    this.setState({ lastError: failure.message, storageHealth: "error" });
    throw failure;
  }

  /**
   * Queues one save: `operation` stores its change and answers the snapshot that results. Resolves
   * when it is stored; rejects with the failure shown as `lastError`.
   */
  private run(operation: (latest: WorkspaceData) => Promise<WorkspaceData>): Promise<void> {
    return this.enqueue(async () => {
      try {
        const next = await operation(this.latest);
        const health = this.persistence.healthAfterSave(next, this.state.lastBackupAt);
        this.setData(next, { lastError: null, storageHealth: this.settledHealth(health) });
      } catch (error) {
        this.fail(error, this.persistence.failureFallback);
      }
    });
  }

  private touched(data: WorkspaceData): WorkspaceData {
    return { ...data, updatedAt: this.now().toISOString() };
  }

  // ---- Snapshot-changing operations (queued) ----

  /**
   * The one save route of daily notes and documents: queued, one command (the revision recorded for
   * the path goes with it unless `force`), the answer's entry patched into the file lists. A daily
   * note's text also goes into the snapshot (empty or white-space text removes the date); a document
   * changes only the lists. Documents are refused in browser mode, and nothing is queued then.
   */
  saveDocument(target: SaveTarget, text: string, force = false): Promise<void> {
    const date = target.dailyDate;
    if (date === null && !this.desktopDocuments) {
      return Promise.reject(interfaceFailure(CONTROLLER_MESSAGES.filesDesktopOnly));
    }
    const saved: SaveTarget = date === null ? target : { path: dailyNotePath(date), dailyDate: date };
    return this.run(async (latest) => {
      const next = date === null ? latest : withNote(this.touched(latest), date, text);
      await this.persistence.saveDocument(saved, text, next, force);
      // A document leaves the snapshot alone: it stays as it is now (a reload may have run meanwhile).
      return date === null ? this.latest : next;
    });
  }

  /** Saves a daily note (the save route of `saveDocument`). */
  saveNote(date: string, text: string, force = false): Promise<void> {
    return this.saveDocument({ path: dailyNotePath(date), dailyDate: date }, text, force);
  }

  /** Saves a document (the save route of `saveDocument`). */
  saveFile(relativePath: string, text: string, force = false): Promise<void> {
    return this.saveDocument({ path: relativePath, dailyDate: null }, text, force);
  }

  setTheme(theme: Theme): Promise<void> {
    return this.run(async (latest) => {
      const next = { ...this.touched(latest), settings: { theme } };
      await this.persistence.saveTheme(next);
      return next;
    });
  }

  /** Sets the Workspace's display name; blank text gives "Kivo Daily Workspace". */
  setWorkspaceName(text: string): Promise<void> {
    const name = text.trim() || DEFAULT_WORKSPACE_NAME;
    return this.run(async (latest) => {
      const next = { ...this.touched(latest), workspace: { ...latest.workspace, name } };
      await this.persistence.saveWorkspaceName(next);
      return next;
    });
  }

  /** Replaces the whole workspace with a validated snapshot (a restored backup). */
  restoreData(snapshot: WorkspaceData): Promise<void> {
    return this.run(() => this.persistence.replaceAll(snapshot, this.now()));
  }

  /** Applies a change of the whole task list and saves it. */
  commitTasks(change: (tasks: Task[]) => Task[]): Promise<void> {
    return this.run(async (latest) => {
      const next = { ...this.touched(latest), tasks: change(latest.tasks) };
      await this.persistence.saveTasks(next);
      return next;
    });
  }

  /** Records that a backup was downloaded just now. */
  markBackupCreated(): Promise<void> {
    const persistence = this.persistence;
    if (!persistence.markBackupCreated) {
      // Nothing to store: the time is only shown.
      this.setState({ lastBackupAt: this.now().toISOString() });
      return Promise.resolve();
    }
    return this.run(async (latest) => {
      const time = this.now();
      await persistence.markBackupCreated!(time);
      this.setState({ lastBackupAt: time.toISOString() });
      return latest;
    });
  }

  // ---- Board operations (each a change of the task list through commitTasks) ----

  getColumnTasks(column: ColumnId): Task[] {
    return board.getColumnTasks(this.state.data.tasks, column);
  }

  addTask(title: string, column: ColumnId): Promise<void> {
    return this.commitTasks((tasks) => {
      const now = this.now().getTime();
      return board.addTask(tasks, title, column, now, board.newTaskId(now));
    });
  }

  updateTask(id: string, changes: Partial<Task>): Promise<void> {
    return this.commitTasks((tasks) => board.updateTask(tasks, id, changes, this.now().getTime()));
  }

  deleteTask(id: string): Promise<void> {
    return this.commitTasks((tasks) => board.deleteTask(tasks, id));
  }

  cycleStatus(id: string): Promise<void> {
    return this.commitTasks((tasks) => board.cycleStatus(tasks, id, this.now().getTime()));
  }

  moveTask(id: string, column: ColumnId, anchorId?: string | null): Promise<void> {
    return this.commitTasks((tasks) => board.moveTask(tasks, id, column, anchorId, this.now().getTime()));
  }

  reorderWithinColumn(column: ColumnId, movedId: string, targetId: string): Promise<void> {
    return this.commitTasks((tasks) =>
      board.reorderWithinColumn(tasks, column, movedId, targetId, this.now().getTime()),
    );
  }

  clearDone(): Promise<void> {
    return this.commitTasks((tasks) => board.clearDone(tasks));
  }

  // ---- Daily notes (not queued) ----

  /** Reads a daily note again and puts its text into the snapshot. */
  async reloadDaily(date: string): Promise<DailyFile> {
    // Read again, the note of start-up is stale: it is no longer handed over.
    if (this.startNote?.file.date === date) this.startNote = null;
    const file = await this.persistence.readDaily(date, this.latest);
    const held = this.latest.dailyNotes[date];
    const unchanged = file.exists ? held === file.content : held === undefined;
    if (!unchanged) {
      const dailyNotes = { ...this.latest.dailyNotes };
      if (file.exists) dailyNotes[date] = file.content;
      else delete dailyNotes[date];
      this.setData({ ...this.latest, dailyNotes });
    }
    return file;
  }

  /**
   * The Workspace's data for a backup. In desktop mode the page holds only the notes it opened, so
   * every note is read now; a note the page holds is taken as held (it may have edits not yet
   * written).
   */
  async collectBackupData(): Promise<WorkspaceData> {
    const latest = this.latest;
    if (!this.persistence.readAllNotes) return latest;
    const stored = await this.persistence.readAllNotes();
    return { ...latest, dailyNotes: { ...stored, ...latest.dailyNotes } };
  }

  // ---- Flush registry ----

  /**
   * Registers a view's flush function under `name`; without a function the entry is removed.
   * Answers the function that removes this registration.
   */
  registerFlush(name: string, flush?: FlushFunction | null): () => void {
    if (flush) this.flushes.set(name, flush);
    else this.flushes.delete(name);
    return () => {
      if (flush && this.flushes.get(name) === flush) this.flushes.delete(name);
    };
  }

  /** Saves every view's unsaved edits, then waits for the queue; the first failure stops with a message. */
  async flushPendingEdits(reason: FlushReason = "switch"): Promise<void> {
    for (const flush of [...this.flushes.values()]) {
      try {
        await flush(reason);
      } catch (error) {
        throw interfaceFailure(CONTROLLER_MESSAGES.switchStopped + failureText(error));
      }
    }
    for (;;) {
      const tail = this.queue;
      await tail;
      if (tail === this.queue) break;
    }
  }

  /**
   * Before the window closes: runs every flush (as before a Workspace switch) and waits for the
   * queue. Resolves when everything was saved; rejects when a view could not save (it shows why).
   */
  prepareToClose(): Promise<void> {
    return this.flushPendingEdits("close");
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
    this.changesHeard += 1;
    // The next event is routed as soon as this one is delivered; the lists it asks for follow, and a
    // burst of events shares them (see `refreshQuietly`). The answer waits for both.
    const routed = this.changeRouting.then(() => this.routeChange(raw));
    this.changeRouting = routed.then(
      () => undefined,
      () => undefined,
    );
    return routed.then((listing) => listing?.done);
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

  /** Delivers one event; answers the listing it started, if any, without waiting for it. */
  private async routeChange(raw: WorkspaceChangeEvent): Promise<{ done: Promise<void> } | undefined> {
    const event: WorkspaceChangeEvent = { ...raw, relativePath: raw.relativePath.replace(/\\/g, "/") };
    const path = event.relativePath;
    const refresh = () => ({ done: this.fileListChanges.add(event) });
    if (path.startsWith("Daily/")) {
      const match = DAILY_NOTE_PATH.exec(path);
      if (match && event.kind !== "removed") {
        let routed: WorkspaceChangeEvent;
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
      return refresh();
    }
    if (event.kind === CONFLICT_KEPT_KIND) {
      this.setState({ lastError: conflictKeptNotice(path) });
      return undefined;
    }
    if (path === ".kivo-daily/board.json" || path === ".kivo-daily/settings.json") {
      try {
        await this.location.reloadWorkspace();
      } catch {
        // The snapshot stays as it was.
      }
      return undefined;
    }
    if (path.startsWith(".kivo-daily/")) return undefined;
    if (SUPPORTED_DOCUMENT.test(path)) this.deliverChange(event);
    return refresh();
  }

  // ---- Other ----

  clearError(): void {
    this.setState({ lastError: null });
  }

  /** Asks the browser to keep this origin's storage: the message to show, or a rejection with it. */
  requestPersistentStorage(): Promise<string> {
    return requestPersistence(this.native, this.storageManager);
  }
}
