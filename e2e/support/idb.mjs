// Page-side helpers for the browser database, run with page.evaluate on the app's origin.

/** Creates "kivo-daily" version 1 with its six stores and puts the given records. */
export async function seedDatabase(page, records) {
  await page.evaluate(
    (records) =>
      new Promise((resolve, reject) => {
        const keyPaths = {
          metadata: 'key',
          dailyNotes: 'date',
          boardTasks: 'id',
          settings: 'key',
          workspace: 'key',
          migrationState: 'key',
        };
        const request = indexedDB.open('kivo-daily', 1);
        request.onupgradeneeded = () => {
          for (const [name, keyPath] of Object.entries(keyPaths)) request.result.createObjectStore(name, { keyPath });
        };
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
          const db = request.result;
          const tx = db.transaction(Object.keys(keyPaths), 'readwrite');
          for (const [store, list] of Object.entries(records)) for (const record of list) tx.objectStore(store).put(record);
          tx.oncomplete = () => {
            db.close();
            resolve();
          };
          tx.onerror = () => reject(tx.error);
        };
      }),
    records,
  );
}

/**
 * Reads every record of every store, or null when the database does not exist. Opening with no
 * version never creates stores, and the check of databases() keeps this from creating the database.
 */
export async function dumpDatabase(page) {
  return page.evaluate(async () => {
    const names = (await indexedDB.databases()).map((entry) => entry.name);
    if (!names.includes('kivo-daily')) return null;
    return new Promise((resolve, reject) => {
      const request = indexedDB.open('kivo-daily');
      request.onerror = () => reject(request.error);
      request.onsuccess = () => {
        const db = request.result;
        const stores = [...db.objectStoreNames];
        const result = {};
        if (stores.length === 0) {
          db.close();
          resolve(result);
          return;
        }
        const tx = db.transaction(stores, 'readonly');
        for (const name of stores) {
          const all = tx.objectStore(name).getAll();
          all.onsuccess = () => {
            result[name] = all.result;
          };
        }
        tx.oncomplete = () => {
          db.close();
          resolve(result);
        };
        tx.onerror = () => reject(tx.error);
      };
    });
  });
}
