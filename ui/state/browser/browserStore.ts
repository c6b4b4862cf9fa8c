// The workspace kept in the browser's IndexedDB: one record kind per object store, every write read
// back in a new transaction before it counts, and a one-time copy of older localStorage data.

import {
  ALL_STORES,
  BOARD_TASKS_STORE,
  BrowserStorageError,
  DAILY_NOTES_STORE,
  DATABASE_NAME,
  METADATA_STORE,
  MIGRATION_STORE,
  SETTINGS_STORE,
  RECORDS_PER_STEP,
  WORKSPACE_STORE,
  getAllInSteps,
  listDatabaseNames,
  openDatabase,
  putInSteps,
  runTransaction,
} from "./browserDatabase";
import {
  LEGACY_BOARD_KEY,
  LEGACY_NOTES_KEY,
  LEGACY_THEME_KEY,
  PHASE1_SNAPSHOT_KEY,
  hasWorkspaceContent,
  isPlainObject,
  isValidTask,
  isValidWorkspaceData,
  loadBrowserSnapshot,
} from "../domain/snapshot";
import type { KeyValueStorage, Task, UiSettings, WorkspaceData, WorkspaceUi } from "../domain/types";
import { interfaceFailure } from "../core/failure";

type MigrationSource = "kivo-daily-workspace-v1" | "legacy-taskboard" | "empty" | "indexeddb";

interface MetadataRecord {
  key: "workspace";
  schemaVersion: 1;
  initialized: true;
  updatedAt: string;
  lastBackupAt?: string;
}

interface MigrationRecord {
  key: "canonical";
  status: "pending" | "complete";
  source: MigrationSource;
  startedAt: string;
  completedAt?: string;
  log: string[];
}

interface DailyNoteRecord {
  date: string;
  content: string;
  updatedAt: string;
}

interface Inspection {
  valid: boolean;
  hasAnyRecords: boolean;
  data: WorkspaceData | null;
  metadata: MetadataRecord | null;
  migration: MigrationRecord | null;
}

type BrowserHealth = "ready" | "backup-recommended" | "migration-completed";

export const STORE_MESSAGES = {
  unavailable: "IndexedDB is unavailable.",
  incomplete: "IndexedDB workspace records are incomplete or corrupt.",
  migrationUnverified: "IndexedDB migration could not be verified after read-back.",
  migrationCorrupt: "IndexedDB migration data is incomplete or corrupt.",
  completionUnverified: "IndexedDB migration completion could not be verified.",
  noteWriteUnverified: "The daily note write could not be verified.",
  noteDeleteUnverified: "The daily note deletion could not be verified.",
  tasksUnverified: "Board task writes could not be verified.",
  settingsUnverified: "IndexedDB settings write could not be verified.",
  restoreUnverified: "Restored workspace could not be verified after read-back.",
  corruptRecords: "IndexedDB contains incomplete or corrupt workspace records. Existing records were left untouched.",
  existingCorrupt: "Existing browser data is incomplete or corrupt. It was left untouched.",
} as const;

const LOG_EVENTS = {
  copied: (source: MigrationSource) => `copied ${source} into IndexedDB`,
  verified: "read-back verified; migration completed",
  restored: "workspace restored from a validated backup",
} as const;

function logLine(time: string, event: string): string {
  return `${time}: ${event}`;
}

function isValidMetadataRecord(value: unknown): value is MetadataRecord {
  return (
    isPlainObject(value) &&
    value.key === "workspace" &&
    value.schemaVersion === 1 &&
    value.initialized === true &&
    typeof value.updatedAt === "string"
  );
}

const MIGRATION_SOURCES: readonly unknown[] = ["kivo-daily-workspace-v1", "legacy-taskboard", "empty", "indexeddb"];

function isValidMigrationRecord(value: unknown): value is MigrationRecord {
  return (
    isPlainObject(value) &&
    value.key === "canonical" &&
    (value.status === "pending" || value.status === "complete") &&
    MIGRATION_SOURCES.includes(value.source) &&
    typeof value.startedAt === "string" &&
    Array.isArray(value.log) &&
    value.log.every((line) => typeof line === "string")
  );
}

function isValidNoteRecord(value: unknown): value is DailyNoteRecord {
  return (
    isPlainObject(value) &&
    typeof value.date === "string" &&
    typeof value.content === "string" &&
    typeof value.updatedAt === "string"
  );
}

function isSingleton(value: unknown, key: string): value is { key: string; value: Record<string, unknown> } {
  return isPlainObject(value) && value.key === key && isPlainObject(value.value);
}

function sourceKeysFor(source: MigrationSource): string[] {
  if (source === "kivo-daily-workspace-v1") return [PHASE1_SNAPSHOT_KEY];
  if (source === "legacy-taskboard") return [LEGACY_BOARD_KEY, LEGACY_NOTES_KEY, LEGACY_THEME_KEY];
  return [];
}

/** JSON text with object keys sorted, so equal content compares equal whatever the key order. */
function canonicalJson(value: unknown): string {
  return JSON.stringify(value, (_key, inner: unknown) => {
    if (!isPlainObject(inner)) return inner;
    return Object.fromEntries(
      Object.keys(inner)
        .sort()
        .map((key) => [key, inner[key]]),
    );
  });
}

function sortedTasks(tasks: readonly Task[]): Task[] {
  return [...tasks].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

/** Same notes, tasks (in any order), settings and workspace; `updatedAt` and `migration` are ignored. */
function sameWorkspaceContent(a: WorkspaceData, b: WorkspaceData): boolean {
  const content = (data: WorkspaceData) =>
    canonicalJson({
      dailyNotes: Object.keys(data.dailyNotes)
        .sort()
        .map((date) => [date, data.dailyNotes[date]]),
      tasks: sortedTasks(data.tasks),
      settings: data.settings,
      workspace: data.workspace,
    });
  return content(a) === content(b);
}

/** Lets the page draw a frame. */
function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/**
 * `sameWorkspaceContent` for a large workspace: the same answer, compared a step of notes or tasks
 * at a time with a frame between steps.
 */
async function sameWorkspaceContentInSteps(a: WorkspaceData, b: WorkspaceData): Promise<boolean> {
  if (canonicalJson([a.settings, a.workspace]) !== canonicalJson([b.settings, b.workspace])) return false;
  const datesA = Object.keys(a.dailyNotes).sort();
  const datesB = Object.keys(b.dailyNotes).sort();
  if (datesA.length !== datesB.length || a.tasks.length !== b.tasks.length) return false;
  for (let index = 0; index < datesA.length; index += 1) {
    const date = datesA[index];
    if (date !== datesB[index] || a.dailyNotes[date] !== b.dailyNotes[date]) return false;
    if ((index + 1) % (RECORDS_PER_STEP * 4) === 0) await nextTask();
  }
  await nextTask();
  return sameTasksInSteps(a.tasks, b.tasks);
}

/** The same tasks in any order, compared a step at a time with a frame between steps. */
async function sameTasksInSteps(a: readonly Task[], b: readonly Task[]): Promise<boolean> {
  if (a.length !== b.length) return false;
  const tasksA = sortedTasks(a);
  const tasksB = sortedTasks(b);
  for (let index = 0; index < tasksA.length; index += 1) {
    if (canonicalJson(tasksA[index]) !== canonicalJson(tasksB[index])) return false;
    if ((index + 1) % RECORDS_PER_STEP === 0) await nextTask();
  }
  return true;
}

export class BrowserWorkspaceStore {
  private readonly db: IDBDatabase;
  /** The last metadata record written or read; the next one takes `lastBackupAt` from it. */
  private keptMetadata: MetadataRecord | null = null;

  private constructor(db: IDBDatabase) {
    this.db = db;
  }

  static async open(factory: IDBFactory = globalThis.indexedDB): Promise<BrowserWorkspaceStore> {
    if (!factory) throw new BrowserStorageError("storage-unavailable", STORE_MESSAGES.unavailable);
    return new BrowserWorkspaceStore(await openDatabase(factory));
  }

  close(): void {
    this.db.close();
  }

  get metadata(): MetadataRecord | null {
    return this.keptMetadata;
  }

  get lastBackupAt(): string | null {
    const value = this.keptMetadata?.lastBackupAt;
    return typeof value === "string" ? value : null;
  }

  async inspect(): Promise<Inspection> {
    const requests = await runTransaction(this.db, ALL_STORES, "readonly", (tx, guard) => ({
      metadata: tx.objectStore(METADATA_STORE).get("workspace"),
      notes: getAllInSteps(guard, tx.objectStore(DAILY_NOTES_STORE)),
      tasks: getAllInSteps(guard, tx.objectStore(BOARD_TASKS_STORE)),
      settings: tx.objectStore(SETTINGS_STORE).get("app"),
      workspace: tx.objectStore(WORKSPACE_STORE).get("current"),
      migration: tx.objectStore(MIGRATION_STORE).get("canonical"),
    }));
    const metadataRecord: unknown = requests.metadata.result;
    const notes = requests.notes;
    const tasks = requests.tasks;
    const settingsRecord: unknown = requests.settings.result;
    const workspaceRecord: unknown = requests.workspace.result;
    const migrationRecord: unknown = requests.migration.result;

    const hasAnyRecords =
      metadataRecord !== undefined ||
      settingsRecord !== undefined ||
      workspaceRecord !== undefined ||
      migrationRecord !== undefined ||
      notes.length > 0 ||
      tasks.length > 0;
    const metadata = isValidMetadataRecord(metadataRecord) ? metadataRecord : null;
    const migration = isValidMigrationRecord(migrationRecord) ? migrationRecord : null;
    if (metadata !== null) this.keptMetadata = metadata;

    const usable =
      metadata !== null &&
      migration !== null &&
      notes.every(isValidNoteRecord) &&
      tasks.every(isValidTask) &&
      isSingleton(settingsRecord, "app") &&
      isSingleton(workspaceRecord, "current");
    if (!usable) return { valid: false, hasAnyRecords, data: null, metadata, migration };

    const snapshot = {
      schemaVersion: 1,
      dailyNotes: Object.fromEntries((notes as DailyNoteRecord[]).map((note) => [note.date, note.content])),
      tasks: tasks as Task[],
      settings: (settingsRecord as { value: unknown }).value,
      workspace: (workspaceRecord as { value: unknown }).value,
      migration: {
        status: migration.status,
        copiedAt: migration.startedAt,
        sourceKeys: sourceKeysFor(migration.source),
      },
      updatedAt: metadata.updatedAt,
    };
    const valid = isValidWorkspaceData(snapshot);
    return { valid, hasAnyRecords, data: valid ? snapshot : null, metadata, migration };
  }

  getInspection(): Promise<Inspection> {
    return this.inspect();
  }

  async readData(): Promise<WorkspaceData> {
    const inspection = await this.inspect();
    if (!inspection.valid || !inspection.data) {
      throw new BrowserStorageError("records-corrupt", STORE_MESSAGES.incomplete);
    }
    return inspection.data;
  }

  nextMetadata(updatedAt: string, lastBackupAt: string | null | undefined = this.lastBackupAt): MetadataRecord {
    const record: MetadataRecord = { key: "workspace", schemaVersion: 1, initialized: true, updatedAt };
    if (typeof lastBackupAt === "string") record.lastBackupAt = lastBackupAt;
    return record;
  }

  /** Replaces the contents of all six stores in one transaction; nothing is half-written on failure. */
  async replaceStores(data: WorkspaceData, migration: MigrationRecord, metadata: MetadataRecord): Promise<void> {
    await runTransaction(this.db, ALL_STORES, "readwrite", (tx, guard) => {
      for (const name of ALL_STORES) tx.objectStore(name).clear();
      tx.objectStore(METADATA_STORE).put(metadata);
      tx.objectStore(SETTINGS_STORE).put({ key: "app", value: data.settings });
      tx.objectStore(WORKSPACE_STORE).put({ key: "current", value: data.workspace });
      tx.objectStore(MIGRATION_STORE).put(migration);
      // Thousands of notes and tasks are put a step at a time (still one transaction).
      const notes = tx.objectStore(DAILY_NOTES_STORE);
      const tasks = tx.objectStore(BOARD_TASKS_STORE);
      putInSteps(guard, [
        ...Object.entries(data.dailyNotes).map(
          ([date, content]) => [notes, { date, content, updatedAt: data.updatedAt } satisfies DailyNoteRecord] as const,
        ),
        ...data.tasks.map((task) => [tasks, task] as const),
      ]);
    });
    this.keptMetadata = metadata;
  }

  /** Stores a copy of older browser data as "pending" and verifies it by reading it back. */
  async writeMigrationCandidate(data: WorkspaceData, source: MigrationSource, time: Date): Promise<void> {
    const stamp = time.toISOString();
    const metadata = this.nextMetadata(stamp);
    const migration: MigrationRecord = {
      key: "canonical",
      status: "pending",
      source,
      startedAt: stamp,
      log: [logLine(stamp, LOG_EVENTS.copied(source))],
    };
    const written = { ...data, updatedAt: stamp };
    await this.replaceStores(written, migration, metadata);
    const inspection = await this.inspect();
    if (!inspection.valid || !inspection.data || !sameWorkspaceContent(inspection.data, written)) {
      throw new BrowserStorageError("records-corrupt", STORE_MESSAGES.migrationUnverified);
    }
  }

  /** Marks a verified copy "complete"; a record that is already complete is left as it is. */
  async completeMigration(time: Date): Promise<void> {
    const inspection = await this.inspect();
    if (!inspection.valid || !inspection.migration) {
      throw new BrowserStorageError("records-corrupt", STORE_MESSAGES.migrationCorrupt);
    }
    const current = inspection.migration;
    if (current.status === "complete") return;
    const stamp = time.toISOString();
    const completed: MigrationRecord = {
      ...current,
      status: "complete",
      completedAt: stamp,
      log: [...current.log, logLine(stamp, LOG_EVENTS.verified)],
    };
    await runTransaction(this.db, [MIGRATION_STORE], "readwrite", (tx) => {
      tx.objectStore(MIGRATION_STORE).put(completed);
    });
    const readBack = await runTransaction(this.db, [MIGRATION_STORE], "readonly", (tx) =>
      tx.objectStore(MIGRATION_STORE).get("canonical"),
    );
    const record: unknown = readBack.result;
    if (!isValidMigrationRecord(record) || record.status !== "complete") {
      throw new BrowserStorageError("records-corrupt", STORE_MESSAGES.completionUnverified);
    }
  }

  /** Stores the note, or deletes it when the text is empty or only white space. */
  async saveNote(date: string, text: string, updatedAt: string): Promise<void> {
    const metadata = this.nextMetadata(updatedAt);
    const remove = text.trim().length === 0;
    await runTransaction(this.db, [DAILY_NOTES_STORE, METADATA_STORE], "readwrite", (tx) => {
      const notes = tx.objectStore(DAILY_NOTES_STORE);
      if (remove) notes.delete(date);
      else notes.put({ date, content: text, updatedAt } satisfies DailyNoteRecord);
      tx.objectStore(METADATA_STORE).put(metadata);
    });
    const readBack = await runTransaction(this.db, [DAILY_NOTES_STORE], "readonly", (tx) =>
      tx.objectStore(DAILY_NOTES_STORE).get(date),
    );
    const record: unknown = readBack.result;
    if (remove) {
      if (record !== undefined) throw new BrowserStorageError("failed", STORE_MESSAGES.noteDeleteUnverified);
    } else if (!isValidNoteRecord(record) || record.content !== text) {
      throw new BrowserStorageError("failed", STORE_MESSAGES.noteWriteUnverified);
    }
    this.keptMetadata = metadata;
  }

  /** Replaces the whole board. */
  async saveTasks(tasks: readonly Task[], updatedAt: string): Promise<void> {
    const metadata = this.nextMetadata(updatedAt);
    // A large board is written, read back and compared a step at a time, so a click on a card is
    // not kept from its next frame by the whole list's copying.
    await runTransaction(this.db, [BOARD_TASKS_STORE, METADATA_STORE], "readwrite", (tx, guard) => {
      const store = tx.objectStore(BOARD_TASKS_STORE);
      store.clear();
      tx.objectStore(METADATA_STORE).put(metadata);
      putInSteps(
        guard,
        tasks.map((task) => [store, task] as const),
      );
    });
    const readBack = await runTransaction(this.db, [BOARD_TASKS_STORE], "readonly", (tx, guard) =>
      getAllInSteps(guard, tx.objectStore(BOARD_TASKS_STORE)),
    );
    if (!(await sameTasksInSteps(readBack as Task[], tasks))) {
      throw new BrowserStorageError("failed", STORE_MESSAGES.tasksUnverified);
    }
    this.keptMetadata = metadata;
  }

  saveSettings(settings: UiSettings, updatedAt: string): Promise<void> {
    return this.saveSingleton(SETTINGS_STORE, "app", settings, updatedAt);
  }

  saveWorkspaceSettings(workspace: WorkspaceUi, updatedAt: string): Promise<void> {
    return this.saveSingleton(WORKSPACE_STORE, "current", workspace, updatedAt);
  }

  async saveSingleton(storeName: string, key: string, value: object, updatedAt: string): Promise<void> {
    const metadata = this.nextMetadata(updatedAt);
    await runTransaction(this.db, [storeName, METADATA_STORE], "readwrite", (tx) => {
      tx.objectStore(storeName).put({ key, value });
      tx.objectStore(METADATA_STORE).put(metadata);
    });
    const readBack = await runTransaction(this.db, [storeName], "readonly", (tx) => tx.objectStore(storeName).get(key));
    const record: unknown = readBack.result;
    if (!isPlainObject(record) || JSON.stringify(record.value) !== JSON.stringify(value)) {
      throw new BrowserStorageError("failed", STORE_MESSAGES.settingsUnverified);
    }
    this.keptMetadata = metadata;
  }

  /** Restores a whole snapshot (from a validated backup) and verifies it. */
  async replaceAll(data: WorkspaceData, time: Date): Promise<void> {
    const stamp = time.toISOString();
    const migration: MigrationRecord = {
      key: "canonical",
      status: "complete",
      source: "indexeddb",
      startedAt: data.migration.copiedAt,
      completedAt: stamp,
      log: [logLine(stamp, LOG_EVENTS.restored)],
    };
    const written = { ...data, updatedAt: stamp };
    await this.replaceStores(written, migration, this.nextMetadata(stamp));
    const readBack = await this.readData().catch(() => null);
    if (!readBack || !(await sameWorkspaceContentInSteps(readBack, written))) {
      throw new BrowserStorageError("failed", STORE_MESSAGES.restoreUnverified);
    }
  }

  /** Records when the last backup was downloaded. */
  async markBackupCreated(time: Date): Promise<void> {
    const stamp = time.toISOString();
    const metadata = this.nextMetadata(this.keptMetadata?.updatedAt ?? stamp, stamp);
    await runTransaction(this.db, [METADATA_STORE], "readwrite", (tx) => {
      tx.objectStore(METADATA_STORE).put(metadata);
    });
    this.keptMetadata = metadata;
  }
}

export interface OpenedBrowserWorkspace {
  store: BrowserWorkspaceStore;
  data: WorkspaceData;
  storageHealth: BrowserHealth;
  warnings: string[];
  lastBackupAt: string | null;
}

/**
 * Start-up of browser mode: uses a valid database as it is (completing a pending copy), refuses an
 * unusable one without writing, and seeds an empty one once from older localStorage data.
 * On failure the database is closed and nothing further is written.
 */
export async function openBrowserWorkspace(
  storage: KeyValueStorage,
  factory: IDBFactory = globalThis.indexedDB,
  time: Date = new Date(),
): Promise<OpenedBrowserWorkspace> {
  let store: BrowserWorkspaceStore;
  try {
    store = await BrowserWorkspaceStore.open(factory);
  } catch (error) {
    const message = error instanceof Error && error.message ? error.message : STORE_MESSAGES.unavailable;
    throw new BrowserStorageError("storage-unavailable", message);
  }
  try {
    const inspection = await store.inspect();
    if (inspection.valid && inspection.migration) {
      const wasPending = inspection.migration.status === "pending";
      if (wasPending) await store.completeMigration(time);
      const data = await store.readData();
      const lastBackupAt = store.lastBackupAt;
      const storageHealth: BrowserHealth = wasPending
        ? "migration-completed"
        : hasWorkspaceContent(data) && lastBackupAt === null
          ? "backup-recommended"
          : "ready";
      return { store, data, storageHealth, warnings: [], lastBackupAt };
    }
    if (inspection.hasAnyRecords) {
      throw new BrowserStorageError("records-corrupt", STORE_MESSAGES.corruptRecords);
    }
    const loaded = loadBrowserSnapshot(storage, time);
    if (loaded.error !== null) throw new BrowserStorageError("invalid-browser-data", loaded.error);
    await store.writeMigrationCandidate(loaded.data, loaded.source, time);
    await store.completeMigration(time);
    const data = await store.readData();
    return {
      store,
      data,
      storageHealth: loaded.source === "empty" ? "ready" : "migration-completed",
      warnings: loaded.warnings,
      lastBackupAt: null,
    };
  } catch (error) {
    store.close();
    throw error;
  }
}

/**
 * Desktop import: the workspace this web view kept in browser storage, or null when there is none.
 * A null factory means the page offers no IndexedDB: only localStorage is read. Creates no database
 * when the factory can list databases and "kivo-daily" is not among them.
 */
export async function readExistingBrowserData(
  storage: KeyValueStorage,
  factory: IDBFactory | null | undefined = globalThis.indexedDB,
): Promise<WorkspaceData | null> {
  if (factory) {
    const names = await listDatabaseNames(factory);
    if (names === null || names.includes(DATABASE_NAME)) {
      const store = await BrowserWorkspaceStore.open(factory);
      let inspection: Inspection;
      try {
        inspection = await store.inspect();
      } finally {
        store.close();
      }
      if (inspection.valid && inspection.data) return inspection.data;
      if (inspection.hasAnyRecords) throw new BrowserStorageError("records-corrupt", STORE_MESSAGES.existingCorrupt);
    }
  }
  const loaded = loadBrowserSnapshot(storage);
  if (loaded.error !== null) throw new BrowserStorageError("invalid-browser-data", loaded.error);
  return loaded.source === "empty" ? null : loaded.data;
}

export const PERSISTENCE_MESSAGES = {
  native: "Native Workspace files do not use browser persistence.",
  unavailable: "Persistent browser storage is not available here.",
  already: "This browser has already granted persistent storage.",
  granted: "Persistent browser storage was granted.",
  refused: "The browser did not grant persistent storage. Backups remain recommended.",
  failed: "The browser could not complete the persistence request.",
} as const;

/**
 * Asks the browser to keep this origin's storage. Resolves to the message to show when it is kept;
 * rejects with an interface failure carrying the message when it is not.
 */
export async function requestPersistentStorage(
  native: boolean,
  storageManager: Pick<StorageManager, "persist" | "persisted"> | undefined = globalThis.navigator?.storage,
): Promise<string> {
  if (native) return PERSISTENCE_MESSAGES.native;
  if (!storageManager || typeof storageManager.persist !== "function") {
    throw interfaceFailure(PERSISTENCE_MESSAGES.unavailable);
  }
  let granted: boolean;
  try {
    if (typeof storageManager.persisted === "function" && (await storageManager.persisted())) {
      return PERSISTENCE_MESSAGES.already;
    }
    granted = await storageManager.persist();
  } catch {
    throw interfaceFailure(PERSISTENCE_MESSAGES.failed);
  }
  if (!granted) throw interfaceFailure(PERSISTENCE_MESSAGES.refused);
  return PERSISTENCE_MESSAGES.granted;
}
