// Raw access to a test database, below the store: seeding records and dumping every store.

import { ALL_STORES, openDatabase } from "../browser/browserDatabase";

type DatabaseDump = Record<string, unknown[]>;

async function withDatabase<T>(factory: IDBFactory, work: (db: IDBDatabase) => Promise<T>): Promise<T> {
  const db = await openDatabase(factory);
  try {
    return await work(db);
  } finally {
    db.close();
  }
}

function done(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onabort = () => reject(tx.error ?? new Error("aborted"));
  });
}

/** Puts raw records (bypassing every check) into the named stores. */
export function seedDatabase(factory: IDBFactory, records: Record<string, unknown[] | undefined>): Promise<void> {
  return withDatabase(factory, async (db) => {
    const tx = db.transaction(Object.keys(records), "readwrite");
    for (const [name, values] of Object.entries(records)) {
      for (const value of values ?? []) tx.objectStore(name).put(value);
    }
    await done(tx);
  });
}

/** Every record of every store. */
export function dumpDatabase(factory: IDBFactory): Promise<DatabaseDump> {
  return withDatabase(factory, async (db) => {
    const tx = db.transaction([...ALL_STORES], "readonly");
    const requests = ALL_STORES.map((name) => [name, tx.objectStore(name).getAll()] as const);
    await done(tx);
    return Object.fromEntries(requests.map(([name, request]) => [name, request.result as unknown[]]));
  });
}

export function memoryStorage(entries: Record<string, string> = {}) {
  const map = new Map(Object.entries(entries));
  return {
    getItem: (key: string) => map.get(key) ?? null,
    setItem: (key: string, value: string) => void map.set(key, value),
    entries: () => Object.fromEntries(map),
  };
}
