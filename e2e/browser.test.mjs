// Browser mode: the built page from a loopback static server, storage in IndexedDB.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { hasDarkClass, launchBrowser, saveScreenshot } from './support/browser.mjs';
import { dumpDatabase, seedDatabase } from './support/idb.mjs';
import { distDir } from './support/paths.mjs';
import { BLANK_PAGE, startStaticServer } from './support/static_server.mjs';

let server;
before(async () => {
  server = await startStaticServer(distDir);
});
after(async () => {
  await server?.close();
});

/** Opens a fresh profile; `seed` runs on a same-origin blank page before the app loads. */
async function openApp(t, seed) {
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page } = browser;
  if (seed) {
    await page.goto(server.url + BLANK_PAGE);
    await seed(page);
  }
  await page.goto(server.url + '/');
  return browser;
}

async function expectMainLayout(page) {
  await page.getByRole('button', { name: 'Board', exact: true }).waitFor();
  await page.getByRole('button', { name: 'Notes', exact: true }).waitFor();
  await page.getByRole('button', { name: 'Settings', exact: true }).waitFor();
}

const task = {
  id: 'task-1',
  title: 'Water the plants',
  note: '',
  ownerName: '',
  ownerEmail: '',
  status: 'todo',
  column: 'col_todo',
  sortOrder: 0,
  createdAt: 1700000000000,
  updatedAt: 1700000000000,
};

describe('browser mode', () => {
  it('first start creates the database and shows the main layout', async (t) => {
    const { page, pageErrors } = await openApp(t);
    await expectMainLayout(page);
    assert.equal(await page.title(), 'Kivo Daily');
    assert.equal(await page.getByRole('alert').count(), 0, 'no banner on a clean first start');
    const db = await dumpDatabase(page);
    assert.ok(db, 'the database "kivo-daily" exists');
    assert.deepEqual(Object.keys(db).sort(), ['boardTasks', 'dailyNotes', 'metadata', 'migrationState', 'settings', 'workspace']);
    assert.equal(db.migrationState[0].status, 'complete');
    assert.equal(db.migrationState[0].source, 'empty');
    assert.equal(db.workspace[0].value.name, 'Kivo Daily Workspace');
    assert.equal(await hasDarkClass(page), true, 'the default theme is dark');
    await saveScreenshot(page, 'browser-main-layout.png');
    assert.deepEqual(pageErrors, []);
  });

  it('migrates a stored older-format snapshot and applies its theme', async (t) => {
    const snapshot = {
      schemaVersion: 1,
      dailyNotes: { '2024-05-01': '# May day' },
      tasks: [task],
      settings: { theme: 'light' },
      workspace: { name: 'Garden notes', storageMode: 'browser' },
      migration: { status: 'pending', copiedAt: '2024-05-01T08:00:00.000Z', sourceKeys: [] },
      updatedAt: '2024-05-01T08:00:00.000Z',
    };
    const { page } = await openApp(t, (p) =>
      p.evaluate((text) => localStorage.setItem('kivo-daily-workspace-v1', text), JSON.stringify(snapshot)),
    );
    await expectMainLayout(page);
    await page.getByText('Garden notes').waitFor();
    assert.equal(await hasDarkClass(page), false, 'light theme from the snapshot');
    const db = await dumpDatabase(page);
    assert.equal(db.migrationState[0].source, 'kivo-daily-workspace-v1');
    assert.equal(db.migrationState[0].status, 'complete');
    assert.deepEqual(db.dailyNotes.map((n) => [n.date, n.content]), [['2024-05-01', '# May day']]);
    assert.deepEqual(db.boardTasks, [task]);
    assert.equal(
      await page.evaluate(() => localStorage.getItem('kivo-daily-workspace-v1')),
      JSON.stringify(snapshot),
      'the older snapshot is left as it was',
    );
  });

  it('migrates legacy keys and shows the conversion warnings in the banner', async (t) => {
    const legacy = {
      'kivo-daily-workspace-v1': '{"schemaVersion":',
      'kivo-taskboard-notes-v1': JSON.stringify({ '2023-01-02': 'Old note' }),
      'kivo-taskboard-v1': JSON.stringify({ tasks: [task] }),
      'kivo-taskboard-theme': 'purple',
    };
    const { page } = await openApp(t, (p) =>
      p.evaluate((items) => {
        for (const [key, value] of Object.entries(items)) localStorage.setItem(key, value);
      }, legacy),
    );
    await expectMainLayout(page);
    const banner = page.getByRole('alert');
    await banner.waitFor();
    assert.equal(
      (await banner.textContent()).trim(),
      'The Phase 1 workspace snapshot is corrupt and was not used. Legacy theme setting was invalid; dark mode was used.',
    );
    assert.equal(await banner.getByRole('button', { name: 'Dismiss', exact: true }).count(), 0, 'warnings cannot be dismissed');
    const db = await dumpDatabase(page);
    assert.equal(db.migrationState[0].source, 'legacy-taskboard');
    assert.deepEqual(db.dailyNotes.map((n) => [n.date, n.content]), [['2023-01-02', 'Old note']]);
    assert.deepEqual(db.boardTasks.map((x) => x.id), ['task-1']);
    const kept = await page.evaluate((keys) => keys.map((key) => localStorage.getItem(key)), Object.keys(legacy));
    assert.deepEqual(kept, Object.values(legacy), 'legacy keys are never changed');
  });

  it('leaves a corrupt database untouched and shows the message', async (t) => {
    // Notes without a metadata or migration record cannot form a workspace.
    const records = {
      dailyNotes: [{ date: '2024-02-01', content: 'Keep me', updatedAt: '2024-02-01T00:00:00.000Z' }],
      boardTasks: [task],
    };
    const { page } = await openApp(t, (p) => seedDatabase(p, records));
    const banner = page.getByRole('alert');
    await banner.waitFor();
    assert.match(
      await banner.textContent(),
      /IndexedDB contains incomplete or corrupt workspace records\. Existing records were left untouched\./,
    );
    const db = await dumpDatabase(page);
    assert.deepEqual(db.dailyNotes, records.dailyNotes);
    assert.deepEqual(db.boardTasks, records.boardTasks);
    for (const store of ['metadata', 'migrationState', 'settings', 'workspace']) assert.deepEqual(db[store], [], store);
  });

  it('keeps the panel state across a reload and narrows the sidebar below 640 px', async (t) => {
    const { page } = await openApp(t);
    await expectMainLayout(page);
    await page.getByRole('button', { name: 'Collapse sidebar', exact: true }).click();
    await page.getByRole('button', { name: 'Show sidebar', exact: true }).waitFor();
    assert.deepEqual(
      JSON.parse(await page.evaluate(() => localStorage.getItem('kivo-daily-ui-panels-v1'))),
      { leftVisible: false, rightVisible: true },
    );
    await page.reload();
    await page.getByRole('button', { name: 'Show sidebar', exact: true }).click();
    await expectMainLayout(page);

    await page.setViewportSize({ width: 600, height: 700 });
    const sidebar = page.getByRole('complementary', { name: 'Sidebar', exact: true });
    assert.equal((await sidebar.boundingBox()).width, 64);
    assert.equal(await page.getByRole('button', { name: 'Collapse sidebar', exact: true }).isVisible(), false);
    await page.getByRole('button', { name: 'Board', exact: true }).click();
    await page.getByRole('region', { name: 'Board', exact: true }).waitFor();
    await page.setViewportSize({ width: 1280, height: 820 });
    assert.equal((await sidebar.boundingBox()).width, 256);
  });
});
