import { IDBFactory } from "fake-indexeddb";
import { describe, expect, it } from "vitest";
import {
  ALL_STORES,
  BrowserStorageError,
  METADATA_STORE,
  STORE_KEY_PATHS,
  openDatabase,
  runTransaction,
} from "./browserDatabase";

describe("openDatabase", () => {
  it("creates the six stores with their key paths", async () => {
    const db = await openDatabase(new IDBFactory());
    try {
      expect([...db.objectStoreNames].sort()).toEqual([...ALL_STORES].sort());
      const tx = db.transaction([...ALL_STORES], "readonly");
      for (const name of ALL_STORES) expect(tx.objectStore(name).keyPath).toBe(STORE_KEY_PATHS[name]);
      expect(db.version).toBe(1);
    } finally {
      db.close();
    }
  });
});

describe("runTransaction", () => {
  it("resolves after completion with what the queue returned", async () => {
    const db = await openDatabase(new IDBFactory());
    try {
      await runTransaction(db, [METADATA_STORE], "readwrite", (tx) => {
        tx.objectStore(METADATA_STORE).put({ key: "a", n: 1 });
      });
      const request = await runTransaction(db, [METADATA_STORE], "readonly", (tx) =>
        tx.objectStore(METADATA_STORE).get("a"),
      );
      expect(request.result).toEqual({ key: "a", n: 1 });
    } finally {
      db.close();
    }
  });

  it("rejects with the failed request's error and keeps nothing of the transaction", async () => {
    const db = await openDatabase(new IDBFactory());
    try {
      await runTransaction(db, [METADATA_STORE], "readwrite", (tx) => {
        tx.objectStore(METADATA_STORE).put({ key: "a", n: 1 });
      });
      const failing = runTransaction(db, [METADATA_STORE], "readwrite", (tx) => {
        const store = tx.objectStore(METADATA_STORE);
        store.put({ key: "b", n: 2 });
        store.add({ key: "a", n: 3 }); // the key exists: the request fails and the transaction aborts
      });
      await expect(failing).rejects.toBeInstanceOf(BrowserStorageError);
      await expect(failing).rejects.toThrow(/\S/);
      const all = await runTransaction(db, [METADATA_STORE], "readonly", (tx) =>
        tx.objectStore(METADATA_STORE).getAll(),
      );
      expect(all.result).toEqual([{ key: "a", n: 1 }]);
    } finally {
      db.close();
    }
  });

  it("aborts when a request cannot be queued and reports that error", async () => {
    const db = await openDatabase(new IDBFactory());
    try {
      const failing = runTransaction(db, [METADATA_STORE], "readwrite", (tx) => {
        tx.objectStore(METADATA_STORE).put({ key: "kept?" });
        tx.objectStore(METADATA_STORE).put({ nokey: true });
      });
      await expect(failing).rejects.toThrow(/\S/);
      const all = await runTransaction(db, [METADATA_STORE], "readonly", (tx) =>
        tx.objectStore(METADATA_STORE).getAll(),
      );
      expect(all.result).toEqual([]);
    } finally {
      db.close();
    }
  });

  it("reports a transaction that cannot start", async () => {
    const db = await openDatabase(new IDBFactory());
    db.close();
    await expect(runTransaction(db, [METADATA_STORE], "readonly", () => undefined)).rejects.toMatchObject({
      kind: "storage-unavailable",
    });
  });
});
