// The browser database "kivo-daily": its store names, opening with the upgrade step, and the one
// transaction helper every read and write goes through.

import { WorkspaceFailure } from "../core/failure";

export const DATABASE_NAME = "kivo-daily";
const DATABASE_VERSION = 1;

export const METADATA_STORE = "metadata";
export const DAILY_NOTES_STORE = "dailyNotes";
export const BOARD_TASKS_STORE = "boardTasks";
export const SETTINGS_STORE = "settings";
export const WORKSPACE_STORE = "workspace";
export const MIGRATION_STORE = "migrationState";

export const STORE_KEY_PATHS: Readonly<Record<string, string>> = {
  [METADATA_STORE]: "key",
  [DAILY_NOTES_STORE]: "date",
  [BOARD_TASKS_STORE]: "id",
  [SETTINGS_STORE]: "key",
  [WORKSPACE_STORE]: "key",
  [MIGRATION_STORE]: "key",
};

export const ALL_STORES: readonly string[] = Object.keys(STORE_KEY_PATHS);

type BrowserStorageErrorKind = "storage-unavailable" | "records-corrupt" | "invalid-browser-data" | "failed";

/**
 * A failure of the browser storage (the interface's own failure type, origin "interface"); callers
 * show `message` and need not look at `kind`.
 */
export class BrowserStorageError extends WorkspaceFailure {
  readonly kind: BrowserStorageErrorKind;

  constructor(kind: BrowserStorageErrorKind, message: string) {
    super(message, "interface");
    this.name = "BrowserStorageError";
    this.kind = kind;
  }
}

function messageOf(error: unknown): string {
  if (error instanceof Error || (typeof DOMException !== "undefined" && error instanceof DOMException)) {
    return (error as Error).message;
  }
  if (typeof error === "string") return error;
  return "";
}

/** Opens (creating or upgrading) the database; the upgrade only adds stores that are missing. */
export function openDatabase(factory: IDBFactory): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    let request: IDBOpenDBRequest;
    try {
      request = factory.open(DATABASE_NAME, DATABASE_VERSION);
    } catch (error) {
      reject(new BrowserStorageError("storage-unavailable", messageOf(error) || "IndexedDB could not be opened."));
      return;
    }
    request.onupgradeneeded = () => {
      const db = request.result;
      for (const name of ALL_STORES) {
        if (!db.objectStoreNames.contains(name)) db.createObjectStore(name, { keyPath: STORE_KEY_PATHS[name] });
      }
    };
    let blocked = false;
    request.onblocked = () => {
      blocked = true;
      reject(new BrowserStorageError("storage-unavailable", "IndexedDB upgrade was blocked by another open tab."));
    };
    request.onerror = () => {
      reject(
        new BrowserStorageError("storage-unavailable", messageOf(request.error) || "IndexedDB could not be opened."),
      );
    };
    request.onsuccess = () => {
      // An open that was reported as blocked may still succeed later; nobody holds that connection.
      if (blocked) request.result.close();
      else resolve(request.result);
    };
  });
}

/**
 * Runs one transaction. `queue` issues every request synchronously (it may return the requests, whose
 * `result` the caller reads after completion). The promise settles when the transaction has ended:
 * it resolves with `queue`'s return value after "complete" and rejects with the first failed request's
 * error, the transaction's error, or a fixed message. If `queue` throws while issuing requests, the
 * transaction is aborted, its end awaited, and the thrown error's message reported. Requests issued
 * later, from a request's success handler, go through `guard` so that a throw ends the same way.
 */
export function runTransaction<R>(
  db: IDBDatabase,
  storeNames: readonly string[],
  mode: IDBTransactionMode,
  queue: (tx: IDBTransaction, guard: Guard) => R,
): Promise<R> {
  let tx: IDBTransaction;
  try {
    tx = db.transaction(storeNames as string[], mode);
  } catch (error) {
    return Promise.reject(
      new BrowserStorageError("storage-unavailable", messageOf(error) || "IndexedDB transaction could not start."),
    );
  }

  return new Promise<R>((resolve, reject) => {
    let requestError: { message: string } | null = null;
    let queueError: unknown = null;
    let result: R;

    tx.oncomplete = () => resolve(result);
    tx.onerror = (event) => {
      const target = event.target as IDBRequest | IDBTransaction | null;
      if (target && target !== tx && requestError === null) {
        requestError = { message: messageOf((target as IDBRequest).error) || "IndexedDB request failed." };
      }
    };
    tx.onabort = () => {
      if (queueError !== null) {
        reject(new BrowserStorageError("failed", messageOf(queueError) || "IndexedDB request failed."));
      } else if (requestError !== null) {
        reject(new BrowserStorageError("failed", requestError.message));
      } else if (tx.error) {
        reject(new BrowserStorageError("failed", messageOf(tx.error) || "IndexedDB transaction failed."));
      } else {
        reject(new BrowserStorageError("failed", "IndexedDB transaction was aborted."));
      }
    };

    const guard: Guard = (work) => {
      try {
        work();
      } catch (error) {
        if (queueError !== null) return;
        queueError = error ?? new Error("IndexedDB request failed.");
        try {
          tx.abort();
        } catch {
          // Already finished: the abort handler will not run, so report here.
          reject(new BrowserStorageError("failed", messageOf(queueError) || "IndexedDB request failed."));
        }
      }
    };
    guard(() => {
      result = queue(tx, guard);
    });
  });
}

/** Runs work that issues requests of a running transaction; a throw aborts the transaction. */
type Guard = (work: () => void) => void;

/**
 * How many records one step of a large read or write handles. The next step starts from the last
 * request's success handler, inside the same transaction, so the page can draw between steps.
 */
export const RECORDS_PER_STEP = 250;

/** Puts every record into its store, RECORDS_PER_STEP at a time, inside the running transaction. */
export function putInSteps(guard: Guard, records: readonly (readonly [IDBObjectStore, unknown])[]): void {
  let next = 0;
  const step = () => {
    const end = Math.min(next + RECORDS_PER_STEP, records.length);
    let last: IDBRequest | null = null;
    for (; next < end; next += 1) last = records[next][0].put(records[next][1]);
    if (last && next < records.length) last.onsuccess = () => guard(step);
  };
  guard(step);
}

/**
 * Reads every record of a store in key order, RECORDS_PER_STEP at a time, inside the running
 * transaction; the array fills as the steps succeed and is complete when the transaction is.
 */
export function getAllInSteps(guard: Guard, store: IDBObjectStore): unknown[] {
  const records: unknown[] = [];
  const keyPath = store.keyPath as string;
  const step = (range: IDBKeyRange | null) => {
    const request = store.getAll(range, RECORDS_PER_STEP);
    request.onsuccess = () => {
      const found = request.result;
      for (const record of found) records.push(record);
      if (found.length < RECORDS_PER_STEP) return;
      const lastKey = (found[found.length - 1] as Record<string, IDBValidKey>)[keyPath];
      guard(() => step(IDBKeyRange.lowerBound(lastKey, true)));
    };
  };
  guard(() => step(null));
  return records;
}

/** Lists database names when the factory can; null when it cannot. */
export async function listDatabaseNames(factory: IDBFactory): Promise<string[] | null> {
  if (typeof factory.databases !== "function") return null;
  try {
    const list = await factory.databases();
    return list.map((entry) => entry.name ?? "").filter((name) => name.length > 0);
  } catch {
    return null;
  }
}
