import { IDBFactory, IDBObjectStore } from "fake-indexeddb";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  BOARD_TASKS_STORE,
  DAILY_NOTES_STORE,
  DATABASE_NAME,
  METADATA_STORE,
  MIGRATION_STORE,
  RECORDS_PER_STEP,
  SETTINGS_STORE,
  WORKSPACE_STORE,
} from "./browserDatabase";
import {
  BrowserWorkspaceStore,
  PERSISTENCE_MESSAGES,
  STORE_MESSAGES,
  openBrowserWorkspace,
  readExistingBrowserData,
  requestPersistentStorage,
} from "./browserStore";
import {
  LEGACY_BOARD_KEY,
  LEGACY_NOTES_KEY,
  LEGACY_THEME_KEY,
  MESSAGES,
  PHASE1_SNAPSHOT_KEY,
  createDefaultWorkspace,
} from "../domain/snapshot";
import { dumpDatabase, memoryStorage, seedDatabase } from "../testing/idbTools";
import type { Task, WorkspaceData } from "../domain/types";
import { WorkspaceFailure, failureOrigin, failureText } from "../core/failure";
import { makeTask } from "../testing/tasks";

const T0 = new Date("2025-01-01T10:00:00.000Z");
const T1 = new Date("2025-01-02T10:00:00.000Z");
const T2 = new Date("2025-01-03T10:00:00.000Z");

const task = (id: string, overrides: Partial<Task> = {}): Task => makeTask(id, { sortOrder: 1, ...overrides });

function workspace(overrides: Partial<WorkspaceData> = {}): WorkspaceData {
  return { ...createDefaultWorkspace(T0), ...overrides };
}

let factory: IDBFactory;
const opened: BrowserWorkspaceStore[] = [];

beforeEach(() => {
  factory = new IDBFactory();
});

afterEach(() => {
  vi.restoreAllMocks();
  for (const store of opened.splice(0)) store.close();
});

async function start(storage = memoryStorage(), time = T0) {
  const result = await openBrowserWorkspace(storage, factory, time);
  opened.push(result.store);
  return result;
}

describe("openBrowserWorkspace", () => {
  it("creates the database on first start and stores the default snapshot", async () => {
    const result = await start();
    expect(result.storageHealth).toBe("ready");
    expect(result.warnings).toEqual([]);
    expect(result.lastBackupAt).toBeNull();
    expect(result.data).toEqual({
      ...createDefaultWorkspace(T0),
      migration: { status: "complete", copiedAt: T0.toISOString(), sourceKeys: [] },
    });

    const dump = await dumpDatabase(factory);
    expect(dump[MIGRATION_STORE]).toEqual([
      {
        key: "canonical",
        status: "complete",
        source: "empty",
        startedAt: T0.toISOString(),
        completedAt: T0.toISOString(),
        log: [
          `${T0.toISOString()}: copied empty into IndexedDB`,
          `${T0.toISOString()}: read-back verified; migration completed`,
        ],
      },
    ]);
    expect(dump[METADATA_STORE]).toEqual([
      { key: "workspace", schemaVersion: 1, initialized: true, updatedAt: T0.toISOString() },
    ]);
  });

  it("copies legacy keys once, shows their warnings and leaves them in place", async () => {
    const entries = {
      [LEGACY_NOTES_KEY]: JSON.stringify({ "2024-05-01": "legacy note" }),
      [LEGACY_BOARD_KEY]: "{broken",
      [LEGACY_THEME_KEY]: "light",
    };
    const storage = memoryStorage(entries);
    const first = await start(storage);
    expect(first.storageHealth).toBe("migration-completed");
    expect(first.warnings).toEqual([MESSAGES.legacyBoardCorrupt]);
    expect(first.data.dailyNotes).toEqual({ "2024-05-01": "legacy note" });
    expect(first.data.settings.theme).toBe("light");
    expect(first.data.migration.sourceKeys).toEqual([LEGACY_BOARD_KEY, LEGACY_NOTES_KEY, LEGACY_THEME_KEY]);
    expect(storage.entries()).toEqual(entries);
    first.store.close();
    opened.length = 0;

    // A second start uses the database as it is: no new copy, no warnings.
    const second = await start(memoryStorage({ [LEGACY_NOTES_KEY]: JSON.stringify({ other: "x" }) }), T1);
    expect(second.data.dailyNotes).toEqual({ "2024-05-01": "legacy note" });
    expect(second.warnings).toEqual([]);
    expect(second.storageHealth).toBe("backup-recommended");
  });

  it("copies a valid Phase 1 snapshot", async () => {
    const phase1 = workspace({ dailyNotes: { "2024-02-02": "p1" }, tasks: [task("a")] });
    const result = await start(memoryStorage({ [PHASE1_SNAPSHOT_KEY]: JSON.stringify(phase1) }));
    expect(result.storageHealth).toBe("migration-completed");
    expect(result.data.tasks).toEqual([task("a")]);
    expect(result.data.migration.sourceKeys).toEqual([PHASE1_SNAPSHOT_KEY]);
  });

  it("completes a pending migration found at start", async () => {
    const store = await BrowserWorkspaceStore.open(factory);
    await store.writeMigrationCandidate(workspace({ dailyNotes: { "2024-01-01": "x" } }), "legacy-taskboard", T0);
    store.close();

    const result = await start(memoryStorage(), T1);
    expect(result.storageHealth).toBe("migration-completed");
    expect(result.data.migration.status).toBe("complete");
    const [migration] = (await dumpDatabase(factory))[MIGRATION_STORE] as { log: string[]; completedAt: string }[];
    expect(migration.completedAt).toBe(T1.toISOString());
    expect(migration.log).toEqual([
      `${T0.toISOString()}: copied legacy-taskboard into IndexedDB`,
      `${T1.toISOString()}: read-back verified; migration completed`,
    ]);
  });

  const valid = {
    metadata: { key: "workspace", schemaVersion: 1, initialized: true, updatedAt: "u" },
    migration: { key: "canonical", status: "complete", source: "empty", startedAt: "s", log: [] },
    settings: { key: "app", value: { theme: "dark" } },
    workspace: { key: "current", value: { name: "W", storageMode: "browser" } },
  };
  it.each([
    {
      name: "notes without a migration record",
      records: { [DAILY_NOTES_STORE]: [{ date: "2024-01-01", content: "x", updatedAt: "u" }] },
    },
    {
      name: "metadata with the wrong schema version",
      records: {
        [METADATA_STORE]: [{ ...valid.metadata, schemaVersion: 2 }],
        [MIGRATION_STORE]: [valid.migration],
        [SETTINGS_STORE]: [valid.settings],
        [WORKSPACE_STORE]: [valid.workspace],
      },
    },
    {
      name: "a task that is not valid",
      records: {
        [METADATA_STORE]: [valid.metadata],
        [MIGRATION_STORE]: [valid.migration],
        [SETTINGS_STORE]: [valid.settings],
        [WORKSPACE_STORE]: [valid.workspace],
        [BOARD_TASKS_STORE]: [{ ...task("a"), status: "later" }],
      },
    },
    {
      name: "a theme the snapshot does not allow",
      records: {
        [METADATA_STORE]: [valid.metadata],
        [MIGRATION_STORE]: [valid.migration],
        [SETTINGS_STORE]: [{ key: "app", value: { theme: "blue" } }],
        [WORKSPACE_STORE]: [valid.workspace],
      },
    },
    {
      name: "a missing workspace record",
      records: {
        [METADATA_STORE]: [valid.metadata],
        [MIGRATION_STORE]: [valid.migration],
        [SETTINGS_STORE]: [valid.settings],
      },
    },
  ])("refuses $name and leaves the records untouched", async ({ records }) => {
    await seedDatabase(factory, records);
    const before = await dumpDatabase(factory);
    const storage = memoryStorage({ [LEGACY_THEME_KEY]: "light" });
    await expect(openBrowserWorkspace(storage, factory, T1)).rejects.toThrow(STORE_MESSAGES.corruptRecords);
    expect(await dumpDatabase(factory)).toEqual(before);
  });

  it("refuses older data that cannot be validated and writes nothing", async () => {
    const storage = memoryStorage({ [LEGACY_THEME_KEY]: "purple" });
    await expect(openBrowserWorkspace(storage, factory, T0)).rejects.toThrow(MESSAGES.unvalidatedData);
    const dump = await dumpDatabase(factory);
    expect(Object.values(dump).every((records) => records.length === 0)).toBe(true);
  });

  it("fails the copy when its read-back differs from what was written", async () => {
    // Two tasks with one id collapse into one record, so the stored board differs from the copy.
    const phase1 = workspace({ tasks: [task("same", { title: "one" }), task("same", { title: "two" })] });
    const storage = memoryStorage({ [PHASE1_SNAPSHOT_KEY]: JSON.stringify(phase1) });
    await expect(openBrowserWorkspace(storage, factory, T0)).rejects.toThrow(STORE_MESSAGES.migrationUnverified);
    // The unverified copy stays pending; it is never reported as complete.
    const [migration] = (await dumpDatabase(factory))[MIGRATION_STORE] as { status: string }[];
    expect(migration.status).toBe("pending");
  });
});

describe("BrowserWorkspaceStore saves", () => {
  async function ready() {
    return (await start()).store;
  }

  it("stores a note and deletes it when the text is only white space", async () => {
    const store = await ready();
    await store.saveNote("2025-01-01", "hello", T1.toISOString());
    expect((await store.readData()).dailyNotes).toEqual({ "2025-01-01": "hello" });
    await store.saveNote("2025-01-01", "  \n\t", T2.toISOString());
    const data = await store.readData();
    expect(data.dailyNotes).toEqual({});
    expect(data.updatedAt).toBe(T2.toISOString());
  });

  it("accepts the same tasks in another order and replaces the whole board", async () => {
    const store = await ready();
    await store.saveTasks([task("b"), task("a"), task("c")], T1.toISOString());
    await store.saveTasks([task("c"), task("a")], T2.toISOString());
    const ids = (await store.readData()).tasks.map((t) => t.id).sort();
    expect(ids).toEqual(["a", "c"]);
  });

  it("reports a board whose read-back differs", async () => {
    const store = await ready();
    await expect(store.saveTasks([task("x"), task("x", { title: "dup" })], T1.toISOString())).rejects.toThrow(
      STORE_MESSAGES.tasksUnverified,
    );
  });

  it("aborts the whole board write when a request cannot be queued", async () => {
    const store = await ready();
    await store.saveTasks([task("keep")], T1.toISOString());
    const broken = { ...task("ignored"), id: undefined } as unknown as Task;
    await expect(store.saveTasks([task("new"), broken], T2.toISOString())).rejects.toThrow();
    // Neither cleared nor half-written: the earlier board and metadata are still there.
    const data = await store.readData();
    expect(data.tasks.map((t) => t.id)).toEqual(["keep"]);
    expect(data.updatedAt).toBe(T1.toISOString());
  });

  type Method = "put" | "delete";
  /** Makes one object store silently keep something else than it was given (a faulty storage). */
  function corrupt(method: Method, storeName: string, change: (args: unknown[]) => unknown[]) {
    const proto = IDBObjectStore.prototype as unknown as Record<Method, (...args: unknown[]) => IDBRequest>;
    const original = proto[method];
    vi.spyOn(proto, method).mockImplementation(function (this: IDBObjectStore, ...args: unknown[]) {
      return original.apply(this, this.name === storeName ? change(args) : args);
    });
  }

  it.each([
    {
      name: "a note write",
      prepare: async (_store: BrowserWorkspaceStore) => {},
      fault: () => corrupt("put", DAILY_NOTES_STORE, ([record]) => [{ ...(record as object), content: "other" }]),
      act: (store: BrowserWorkspaceStore) => store.saveNote("2025-01-01", "real text", T1.toISOString()),
      message: STORE_MESSAGES.noteWriteUnverified,
    },
    {
      name: "a note deletion",
      prepare: (store: BrowserWorkspaceStore) => store.saveNote("2025-01-01", "to remove", T1.toISOString()),
      fault: () => corrupt("delete", DAILY_NOTES_STORE, () => ["no-such-date"]),
      act: (store: BrowserWorkspaceStore) => store.saveNote("2025-01-01", " ", T2.toISOString()),
      message: STORE_MESSAGES.noteDeleteUnverified,
    },
    {
      name: "a settings write",
      prepare: async (_store: BrowserWorkspaceStore) => {},
      fault: () => corrupt("put", SETTINGS_STORE, ([record]) => [{ ...(record as object), value: { theme: "dark" } }]),
      act: (store: BrowserWorkspaceStore) => store.saveSettings({ theme: "light" }, T1.toISOString()),
      message: STORE_MESSAGES.settingsUnverified,
    },
    {
      name: "a restore",
      prepare: async (_store: BrowserWorkspaceStore) => {},
      fault: () => corrupt("put", BOARD_TASKS_STORE, ([record]) => [{ ...(record as object), title: "other" }]),
      act: (store: BrowserWorkspaceStore) => store.replaceAll(workspace({ tasks: [task("r")] }), T2),
      message: STORE_MESSAGES.restoreUnverified,
    },
  ])("surfaces a failed read-back of $name", async ({ prepare, fault, act, message }) => {
    const store = await ready();
    await prepare(store);
    fault();
    await expect(act(store)).rejects.toThrow(message);
  });

  it("keeps lastBackupAt through later saves, a restore and a restart", async () => {
    const store = await ready();
    await store.markBackupCreated(T1);
    await store.saveNote("2025-01-05", "n", T2.toISOString());
    await store.saveTasks([task("a")], T2.toISOString());
    await store.saveSettings({ theme: "light" }, T2.toISOString());
    await store.saveWorkspaceSettings({ name: "Mine", storageMode: "browser" }, T2.toISOString());
    await store.replaceAll(workspace({ dailyNotes: { "2025-02-02": "restored" } }), T2);
    expect(store.lastBackupAt).toBe(T1.toISOString());
    store.close();
    opened.length = 0;

    const again = await start(memoryStorage(), T2);
    expect(again.lastBackupAt).toBe(T1.toISOString());
    expect(again.storageHealth).toBe("ready");
    expect(again.data.dailyNotes).toEqual({ "2025-02-02": "restored" });
  });

  it("marks a backup without changing updatedAt", async () => {
    const store = await ready();
    await store.markBackupCreated(T2);
    const [metadata] = (await dumpDatabase(factory))[METADATA_STORE];
    expect(metadata).toEqual({
      key: "workspace",
      schemaVersion: 1,
      initialized: true,
      updatedAt: T0.toISOString(),
      lastBackupAt: T2.toISOString(),
    });
  });

  it("restores and reads back a workspace of many steps, and a failure in a late step writes nothing", async () => {
    const store = await ready();
    await store.saveNote("2025-01-01", "old", T1.toISOString());
    const count = RECORDS_PER_STEP * 3 + 7;
    const day = (index: number) => new Date(Date.UTC(2020, 0, 1) + index * 86400000).toISOString().slice(0, 10);
    const dailyNotes = Object.fromEntries(Array.from({ length: count }, (_, index) => [day(index), `note ${index}`]));
    // Ids out of order: the store keeps them in key order, the comparison in any order.
    const tasks = Array.from({ length: count }, (_, index) => task(`t${(index * 7919) % count}`, { sortOrder: index }));
    const large = workspace({ dailyNotes, tasks });

    // A record the store cannot take, in the last step: the whole restore is refused.
    const proto = IDBObjectStore.prototype as unknown as { put: (...args: unknown[]) => IDBRequest };
    const put = proto.put;
    const spy = vi.spyOn(proto, "put").mockImplementation(function (this: IDBObjectStore, ...args: unknown[]) {
      if ((args[0] as Task).id === tasks[count - 1].id) throw new Error("the record cannot be stored");
      return put.apply(this, args);
    });
    await expect(store.replaceAll(large, T2)).rejects.toThrow("the record cannot be stored");
    expect((await store.readData()).dailyNotes).toEqual({ "2025-01-01": "old" });
    spy.mockRestore();

    await store.replaceAll(large, T2);
    const data = await store.readData();
    expect(data.dailyNotes).toEqual(dailyNotes);
    expect(data.tasks).toEqual([...tasks].sort((a, b) => (a.id < b.id ? -1 : 1)));
  });

  it("restores a whole snapshot as a complete migration from indexeddb", async () => {
    const store = await ready();
    await store.saveNote("2025-01-01", "old", T1.toISOString());
    const restored = workspace({ dailyNotes: { "2030-01-01": "new" }, tasks: [task("r")] });
    await store.replaceAll(restored, T2);
    const data = await store.readData();
    expect(data.dailyNotes).toEqual({ "2030-01-01": "new" });
    expect(data.tasks).toEqual([task("r")]);
    expect(data.updatedAt).toBe(T2.toISOString());
    const [migration] = (await dumpDatabase(factory))[MIGRATION_STORE];
    expect(migration).toEqual({
      key: "canonical",
      status: "complete",
      source: "indexeddb",
      startedAt: restored.migration.copiedAt,
      completedAt: T2.toISOString(),
      log: [`${T2.toISOString()}: workspace restored from a validated backup`],
    });
  });
});

describe("readExistingBrowserData", () => {
  async function databaseNames() {
    return (await factory.databases()).map((entry) => entry.name);
  }

  it("answers nothing and creates no database when nothing is stored", async () => {
    expect(await readExistingBrowserData(memoryStorage(), factory)).toBeNull();
    expect(await databaseNames()).not.toContain(DATABASE_NAME);
  });

  it("answers the localStorage snapshot when there is no database", async () => {
    const data = await readExistingBrowserData(memoryStorage({ [LEGACY_THEME_KEY]: "light" }), factory);
    expect(data?.settings.theme).toBe("light");
    expect(await databaseNames()).not.toContain(DATABASE_NAME);
  });

  it("answers the database's workspace", async () => {
    const first = await start();
    await first.store.saveNote("2025-01-01", "kept", T1.toISOString());
    const data = await readExistingBrowserData(memoryStorage(), factory);
    expect(data?.dailyNotes).toEqual({ "2025-01-01": "kept" });
  });

  it("refuses records that do not form a snapshot", async () => {
    await seedDatabase(factory, { [DAILY_NOTES_STORE]: [{ date: "d", content: "c", updatedAt: "u" }] });
    await expect(readExistingBrowserData(memoryStorage(), factory)).rejects.toThrow(STORE_MESSAGES.existingCorrupt);
  });

  it("passes on the error of unvalidated older data", async () => {
    await expect(readExistingBrowserData(memoryStorage({ [LEGACY_THEME_KEY]: "x" }), factory)).rejects.toThrow(
      MESSAGES.unvalidatedData,
    );
  });
});

describe("requestPersistentStorage", () => {
  it.each([
    { name: "desktop", native: true, manager: undefined, answer: { ok: true, message: PERSISTENCE_MESSAGES.native } },
    {
      name: "no storage manager",
      native: false,
      manager: undefined,
      answer: { ok: false, message: PERSISTENCE_MESSAGES.unavailable },
    },
    {
      name: "already persistent",
      native: false,
      manager: { persisted: async () => true, persist: async () => false },
      answer: { ok: true, message: PERSISTENCE_MESSAGES.already },
    },
    {
      name: "granted",
      native: false,
      manager: { persisted: async () => false, persist: async () => true },
      answer: { ok: true, message: PERSISTENCE_MESSAGES.granted },
    },
    {
      name: "refused",
      native: false,
      manager: { persisted: async () => false, persist: async () => false },
      answer: { ok: false, message: PERSISTENCE_MESSAGES.refused },
    },
    {
      name: "the request fails",
      native: false,
      manager: {
        persisted: async () => false,
        persist: async (): Promise<boolean> => {
          throw new Error("nope");
        },
      },
      answer: { ok: false, message: PERSISTENCE_MESSAGES.failed },
    },
  ])("$name", async ({ native, manager, answer }) => {
    // Kept: the message; not kept: an interface failure with the message.
    const asked = requestPersistentStorage(native, manager ?? ({} as never));
    const settled = await asked.then(
      (message) => ({ ok: true, message }),
      (error: unknown) => {
        expect(error).toBeInstanceOf(WorkspaceFailure);
        expect(failureOrigin(error)).toBe("interface");
        return { ok: false, message: failureText(error) };
      },
    );
    expect(settled).toEqual(answer);
  });
});
