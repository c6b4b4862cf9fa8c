// The settings panel end to end: backups, merges and restores through the loopback bridge (files
// checked on disk), browser mode on the static server, and screenshots of the panel.
import assert from 'node:assert/strict';
import { readFile, readdir, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { bridgeSkipReason, makeHome, startBridge } from './support/bridge.mjs';
import { launchBrowser, saveScreenshot } from './support/browser.mjs';
import { distDir } from './support/paths.mjs';
import { startStaticServer } from './support/static_server.mjs';

const skip = bridgeSkipReason() ?? false;
const MAX_BACKUP_BYTES = 10 * 1024 * 1024;

function task(id, changes = {}) {
  return {
    id,
    title: `Task ${id}`,
    note: '',
    ownerName: '',
    ownerEmail: '',
    status: 'todo',
    column: 'col_todo',
    sortOrder: 0,
    createdAt: 1700000000000,
    updatedAt: 1700000000000,
    ...changes,
  };
}

function snapshot(dailyNotes = {}, tasks = [], changes = {}) {
  return {
    schemaVersion: 1,
    dailyNotes,
    tasks,
    settings: { theme: 'dark' },
    workspace: { name: 'Browser Workspace', storageMode: 'browser' },
    migration: { status: 'complete', copiedAt: '2025-01-01T00:00:00.000Z', sourceKeys: [] },
    updatedAt: '2025-03-14T09:26:53.589Z',
    ...changes,
  };
}

/** A backup as the app writes it; `files` only for a desktop backup. */
function backupText(data, files) {
  const backup = { format: 'kivo-daily-backup', exportedAt: '2025-03-14T09:26:53.589Z', data };
  if (files) backup.files = files;
  return JSON.stringify(backup, null, 2);
}

const dailyPath = (date) => `Daily/${date.slice(0, 4)}/${date.slice(5, 7)}/${date}.md`;

/** Every file under `root` by relative path, with its bytes and modification time. */
async function listing(root) {
  const found = new Map();
  async function walk(folder) {
    for (const entry of await readdir(folder, { withFileTypes: true })) {
      const full = path.join(folder, entry.name);
      if (entry.isDirectory()) await walk(full);
      else found.set(path.relative(root, full), { bytes: await readFile(full), mtimeMs: (await stat(full)).mtimeMs });
    }
  }
  await walk(root);
  return found;
}

/** The user's documents and notes: every file outside the internal folder, by path, as text. */
async function userFiles(root) {
  const files = {};
  for (const [relative, { bytes }] of await listing(root)) {
    if (!relative.startsWith('.kivo-daily')) files[relative] = bytes.toString('utf8');
  }
  return files;
}

async function readJson(file) {
  return JSON.parse(await readFile(file, 'utf8'));
}

/** The board's tasks and the settings' name and theme, as the files hold them. */
async function boardAndSettings(root) {
  const board = await readJson(path.join(root, '.kivo-daily', 'board.json'));
  const settings = await readJson(path.join(root, '.kivo-daily', 'settings.json'));
  return { tasks: board.tasks, workspaceName: settings.workspaceName, theme: settings.theme };
}

/** A temporary home, the bridge on it and a browser on the bridge's page; all closed afterwards. */
async function openDesktop(t, viewport) {
  const home = await makeHome();
  t.after(() => home.remove());
  const bridge = await startBridge(home.home);
  t.after(() => bridge.stop());
  const browser = await launchBrowser(viewport ? { viewport } : undefined);
  t.after(() => browser.close());
  const questions = [];
  browser.page.on('dialog', (dialog) => {
    questions.push(dialog.message());
    void dialog.accept();
  });
  await browser.page.goto(bridge.url);
  await browser.page.getByRole('button', { name: 'Settings', exact: true }).waitFor();
  const invoke = async (name, args = {}) => {
    const reply = await bridge.post(`/invoke/${name}`, args);
    assert.equal(reply.body?.ok, true, `${name}: ${JSON.stringify(reply.body)}`);
    return reply.body.value;
  };
  /** Makes `folder` the Workspace through the panel's "Use typed path", as a user would. */
  const useWorkspace = async (folder) => {
    const open = browser.page.getByRole('dialog', { name: 'Settings' });
    const dialog = (await open.count()) > 0 ? open : await openSettings(browser.page);
    const field = dialog.getByRole('textbox', { name: 'Current Workspace path' });
    await field.fill(folder);
    await dialog.getByRole('button', { name: 'Use typed path', exact: true }).click();
    await expectMessage(dialog, 'Workspace initialized. Existing unrelated files were left untouched.');
    assert.equal(await field.inputValue(), folder);
    await dialog.getByRole('button', { name: 'Close settings', exact: true }).click();
    await open.waitFor({ state: 'detached' });
  };
  return { home, bridge, invoke, useWorkspace, questions, ...browser };
}

async function openSettings(page) {
  await page.getByRole('button', { name: 'Settings', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  await dialog.waitFor();
  return dialog;
}

/** Clicks a backup button and answers the file picker with `file`. */
async function chooseBackup(page, dialog, button, file) {
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser'),
    dialog.getByRole('button', { name: button, exact: true }).click(),
  ]);
  await chooser.setFiles(file);
}

/** Whether the element lies wholly inside the window, where the user can see it. */
async function inView(page, locator) {
  const box = await locator.boundingBox();
  const size = page.viewportSize();
  return box !== null && box.y >= 0 && box.x >= 0 && box.y + box.height <= size.height && box.x + box.width <= size.width;
}

async function expectMessage(dialog, text, timeout = 30_000) {
  await dialog.getByText(text, { exact: true }).waitFor({ timeout });
}

/** Seeds a Workspace through the commands, the way the app writes it. */
async function seed(invoke, { notes = {}, documents = {}, tasks, name, theme }) {
  for (const [date, content] of Object.entries(notes)) {
    await invoke('save_daily_note', { date, content, expectedRevision: null, force: false });
  }
  for (const [relativePath, content] of Object.entries(documents)) {
    await invoke('save_workspace_file', { relativePath, content, expectedRevision: null, force: false });
  }
  if (tasks) await invoke('save_board_tasks', { tasks });
  if (name || theme) await invoke('save_native_settings', { workspaceName: name ?? 'Kivo Daily Workspace', theme: theme ?? 'dark' });
}

describe('settings panel, desktop mode', { skip }, () => {
  it('a backup replaces a fresh Workspace: notes, documents, board and settings come back byte for byte', async (t) => {
    const { page, home, invoke, useWorkspace, questions, pageErrors } = await openDesktop(t);
    const original = home.defaultWorkspace;
    await seed(invoke, {
      notes: { '2025-01-01': '# New year\n\n- [ ] plan\n', '2024-02-29': 'Leap day ✓\r\nsecond line' },
      documents: {
        'Notes/Plan.md': '# Plan\n\nA first plan.\n',
        'Areas/Home/list.txt': 'milk\neggs\n',
        'Notes/Plan (imported).md': 'an older copy',
        'Templates/Daily.md': '## Focus\n\n## Notes\n\n- [ ] ',
      },
      tasks: [task('a', { title: 'Write the report' }), task('b', { status: 'done', column: 'col_done', sortOrder: 1 })],
      name: 'Home notes',
      theme: 'light',
    });
    await page.reload();
    let dialog = await openSettings(page);
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      dialog.getByRole('button', { name: 'Download backup', exact: true }).click(),
    ]);
    await expectMessage(dialog, 'Backup downloaded.');
    assert.match(download.suggestedFilename(), /^kivo-daily-backup-\d{4}-\d{2}-\d{2}\.json$/);
    assert.equal(download.suggestedFilename(), `kivo-daily-backup-${new Date().toISOString().slice(0, 10)}.json`);
    const saved = path.join(home.home, 'backup.json');
    await download.saveAs(saved);
    const backup = await readJson(saved);
    assert.deepEqual(Object.keys(backup.files).sort(), ['Areas/Home/list.txt', 'Notes/Plan (imported).md', 'Notes/Plan.md', 'Templates/Daily.md']);
    // The page reads no note at start; the backup reads every one when it is made.
    assert.deepEqual(backup.data.dailyNotes, { '2024-02-29': 'Leap day ✓\r\nsecond line', '2025-01-01': '# New year\n\n- [ ] plan\n' });
    assert.ok(!(await readFile(saved, 'utf8')).endsWith('\n'), 'no trailing line feed');
    await dialog.getByText(/^Last backup: /).waitFor();

    const fresh = path.join(home.home, 'Fresh');
    await useWorkspace(fresh);
    dialog = await openSettings(page);
    await chooseBackup(page, dialog, 'Replace from backup', saved);
    await expectMessage(dialog, 'Backup restored.');
    assert.deepEqual(questions, [
      'Replace all current Kivo Daily notes, settings, and board tasks with this backup? Legacy TaskBoard keys will remain untouched.',
    ]);
    assert.deepEqual(await userFiles(fresh), await userFiles(original));
    assert.deepEqual(await boardAndSettings(fresh), await boardAndSettings(original));
    // The page shows the restored Workspace.
    assert.equal(await dialog.getByRole('textbox', { name: 'Workspace name' }).inputValue(), 'Home notes');
    assert.deepEqual(pageErrors, []);
  });

  it('the same backup merged twice: the second time it was already imported and no file changes', async (t) => {
    const { page, home, invoke } = await openDesktop(t);
    await seed(invoke, { notes: { '2025-01-01': 'mine' }, tasks: [task('a')] });
    await page.reload();
    const file = path.join(home.home, 'merge.json');
    await writeFile(
      file,
      backupText(snapshot({ '2025-01-01': 'mine', '2025-02-02': 'from the backup' }, [task('a')]), { 'Notes/Imported.md': 'imported doc' }),
    );
    const dialog = await openSettings(page);
    await chooseBackup(page, dialog, 'Merge backup', file);
    await expectMessage(dialog, 'Backup imported into the Workspace. No conflicts were found.');
    const root = home.defaultWorkspace;
    assert.equal(await readFile(path.join(root, dailyPath('2025-02-02')), 'utf8'), 'from the backup');
    assert.equal(await readFile(path.join(root, 'Notes/Imported.md'), 'utf8'), 'imported doc');
    const before = await listing(root);

    await chooseBackup(page, dialog, 'Merge backup', file);
    await expectMessage(dialog, 'This backup was already imported.');
    assert.deepEqual(await listing(root), before);
  });

  for (const [rule, button] of [
    ['current', 'Keep current versions'],
    ['backup', 'Use backup versions'],
    ['both', 'Keep both'],
  ]) {
    it(`a browser backup with a conflicting note and task: "2 merge conflicts found", then "${button}"`, async (t) => {
      const { page, home, invoke } = await openDesktop(t);
      const desktopTask = task('a', { title: 'Desktop title' });
      const browserTask = task('a', { title: 'Browser title', status: 'important' });
      await seed(invoke, { notes: { '2025-01-01': 'desktop text' }, tasks: [desktopTask, task('d')], name: 'Desk', theme: 'dark' });
      await page.reload();
      const file = path.join(home.home, 'browser-backup.json');
      const browserData = snapshot({ '2025-01-01': 'browser text', '2025-01-02': 'only in the browser' }, [browserTask], {
        settings: { theme: 'light' },
      });
      await writeFile(file, backupText(browserData));
      const dialog = await openSettings(page);
      await chooseBackup(page, dialog, 'Merge backup', file);
      const heading = dialog.getByRole('heading', { name: '2 merge conflicts found', exact: true });
      await heading.waitFor();
      await dialog
        .getByText('1 note/file conflict and 1 Board conflict. Choose one rule for every conflict; non-conflicting backup items will still be imported.', { exact: true })
        .waitFor();
      assert.ok(await inView(page, heading), 'the conflict panel is in view after choosing the file at the bottom');
      const root = home.defaultWorkspace;
      assert.equal(await readFile(path.join(root, dailyPath('2025-01-01')), 'utf8'), 'desktop text', 'the preview writes nothing');
      if (rule === 'both') await saveScreenshot(page, 'settings-desktop-conflicts.png');

      await dialog.getByRole('button', { name: button, exact: true }).click();
      await expectMessage(dialog, 'Backup imported with 2 conflicts resolved.');
      assert.equal(await heading.count(), 0, 'the conflict panel closed');

      const files = await userFiles(root);
      const { tasks, workspaceName, theme } = await boardAndSettings(root);
      assert.equal(files[dailyPath('2025-01-02')], 'only in the browser');
      const copies = Object.keys(files).filter((name) => name.startsWith('Daily/2025/01/') && name !== dailyPath('2025-01-01') && name !== dailyPath('2025-01-02'));
      if (rule === 'current') {
        assert.equal(files[dailyPath('2025-01-01')], 'desktop text');
        assert.deepEqual(copies, []);
        assert.deepEqual(tasks, [desktopTask, task('d')]);
        assert.deepEqual([workspaceName, theme], ['Desk', 'dark']);
      } else if (rule === 'backup') {
        assert.equal(files[dailyPath('2025-01-01')], 'browser text');
        assert.deepEqual(copies, []);
        assert.deepEqual(tasks, [browserTask]);
        assert.deepEqual([workspaceName, theme], ['Browser Workspace', 'light']);
      } else {
        assert.equal(files[dailyPath('2025-01-01')], 'desktop text');
        assert.deepEqual(copies, ['Daily/2025/01/2025-01-01 (imported).md']);
        assert.equal(files[copies[0]], 'browser text');
        assert.deepEqual(tasks, [desktopTask, task('d'), { ...browserTask, id: 'a-imported', title: 'Browser title (imported)' }]);
        assert.deepEqual([workspaceName, theme], ['Desk', 'dark']);
      }
    });
  }

  it('a backup of exactly 10 MB is read; one byte more is refused and writes nothing', async (t) => {
    const { page, home } = await openDesktop(t);
    const empty = backupText(snapshot({ '2025-04-04': '' }));
    const exact = backupText(snapshot({ '2025-04-04': 'x'.repeat(MAX_BACKUP_BYTES - Buffer.byteLength(empty)) }));
    assert.equal(Buffer.byteLength(exact), MAX_BACKUP_BYTES);
    const tooLarge = path.join(home.home, 'too-large.json');
    const exactFile = path.join(home.home, 'exact.json');
    await writeFile(tooLarge, `${exact} `);
    await writeFile(exactFile, exact);
    const root = home.defaultWorkspace;
    const before = await listing(root);

    const dialog = await openSettings(page);
    for (const button of ['Merge backup', 'Replace from backup']) {
      await chooseBackup(page, dialog, button, tooLarge);
      await expectMessage(dialog, 'Backup files must be 10 MB or smaller.');
      await dialog.getByRole('button', { name: 'Light', exact: true }).click();
      await expectMessage(dialog, 'Light theme selected.');
    }
    const afterRefusal = await listing(root);
    afterRefusal.delete('.kivo-daily/settings.json');
    before.delete('.kivo-daily/settings.json');
    assert.deepEqual(afterRefusal, before);

    await chooseBackup(page, dialog, 'Merge backup', exactFile);
    // Ten megabytes through the back end's preview and migration take a while on a busy machine.
    await expectMessage(dialog, 'Backup imported into the Workspace. No conflicts were found.', 180_000);
    assert.equal((await stat(path.join(root, dailyPath('2025-04-04')))).size, MAX_BACKUP_BYTES - Buffer.byteLength(empty));
  });

  it("a damaged or foreign file is refused with the reader's message and nothing is written", async (t) => {
    const { page, home, questions } = await openDesktop(t);
    const cases = [
      ['damaged.json', '{"format": "kivo-daily-backup", "data": ', 'This file is not valid JSON.'],
      ['foreign.json', JSON.stringify({ name: 'package', version: '1.0.0' }), 'This is not a valid Kivo Daily backup.'],
      ['bad-date.json', backupText(snapshot({ '2024-02-30': 'no such day' })), 'This is not a valid Kivo Daily backup.'],
      ['bad-path.json', backupText(snapshot(), { '../outside.md': 'x' }), 'This is not a valid Kivo Daily backup.'],
    ];
    const root = home.defaultWorkspace;
    const before = await listing(root);
    const dialog = await openSettings(page);
    for (const [name, text, message] of cases) {
      const file = path.join(home.home, name);
      await writeFile(file, text);
      for (const button of ['Merge backup', 'Replace from backup']) {
        await chooseBackup(page, dialog, button, file);
        await expectMessage(dialog, message);
        // Clear the message so the next case's message is seen afresh.
        await dialog.getByRole('button', { name: 'Dark', exact: true }).click();
        await expectMessage(dialog, 'Dark theme selected.');
      }
    }
    assert.deepEqual(questions, []);
    const afterAll = await listing(root);
    afterAll.delete('.kivo-daily/settings.json');
    before.delete('.kivo-daily/settings.json');
    assert.deepEqual(afterAll, before);
  });

  for (const [theme, viewport] of [
    ['light', { width: 1280, height: 820 }],
    ['dark', { width: 1280, height: 820 }],
    ['light', { width: 900, height: 600 }],
    ['dark', { width: 900, height: 600 }],
  ]) {
    it(`screenshot: desktop panel, ${theme}, ${viewport.width}x${viewport.height}`, async (t) => {
      const { page, invoke } = await openDesktop(t, viewport);
      await invoke('save_native_settings', { workspaceName: 'Kivo Daily Workspace', theme });
      await page.reload();
      const dialog = await openSettings(page);
      await dialog.getByRole('button', { name: 'Inspect path', exact: true }).click();
      await dialog.getByRole('status').waitFor();
      await saveScreenshot(page, `settings-desktop-${theme}-${viewport.width}x${viewport.height}.png`);
    });
  }
});

describe('settings panel, browser mode', () => {
  let server;
  before(async () => {
    server = await startStaticServer(distDir);
  });
  after(async () => {
    await server?.close();
  });

  async function openBrowser(t, viewport) {
    const browser = await launchBrowser(viewport ? { viewport } : undefined);
    t.after(() => browser.close());
    browser.page.on('dialog', (dialog) => void dialog.accept());
    await browser.page.goto(server.url + '/');
    await browser.page.getByRole('button', { name: 'Settings', exact: true }).waitFor();
    return browser;
  }

  it('download, then merge with conflicts, Keep both, and replace', async (t) => {
    const { page, pageErrors } = await openBrowser(t);
    const dir = await import('node:os').then((os) => os.tmpdir());
    let dialog = await openSettings(page);
    assert.equal(await dialog.getByRole('textbox', { name: 'Current Workspace path' }).count(), 0);
    await dialog.getByText('Desktop Workspace required for the final product', { exact: true }).waitFor();
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      dialog.getByRole('button', { name: 'Download backup', exact: true }).click(),
    ]);
    await expectMessage(dialog, 'Backup downloaded.');
    const saved = path.join(dir, `kivo-settings-e2e-${process.pid}.json`);
    await download.saveAs(saved);
    const backup = await readJson(saved);
    assert.equal('files' in backup, false, 'a browser backup carries no files');

    const conflicting = { ...backup.data, dailyNotes: { '2025-01-01': 'theirs' } };
    const mine = path.join(dir, `kivo-settings-e2e-${process.pid}-mine.json`);
    await writeFile(mine, backupText({ ...backup.data, dailyNotes: { '2025-01-01': 'mine' } }));
    await chooseBackup(page, dialog, 'Merge backup', mine);
    await expectMessage(dialog, 'Backup merged. No conflicts were found.');
    const theirs = path.join(dir, `kivo-settings-e2e-${process.pid}-theirs.json`);
    await writeFile(theirs, backupText(conflicting));
    await chooseBackup(page, dialog, 'Merge backup', theirs);
    const heading = dialog.getByRole('heading', { name: '1 merge conflict found', exact: true });
    await heading.waitFor();
    assert.ok(await inView(page, heading), 'the conflict panel is in view');
    await saveScreenshot(page, 'settings-browser-conflicts.png');
    await dialog.getByRole('button', { name: 'Keep both', exact: true }).click();
    await expectMessage(dialog, 'Backup merged with 1 conflict resolved.');

    await chooseBackup(page, dialog, 'Replace from backup', saved);
    await expectMessage(dialog, 'Backup restored.');
    await page.reload();
    dialog = await openSettings(page);
    assert.deepEqual(pageErrors, []);
  });

  for (const [theme, viewport] of [
    ['light', { width: 1280, height: 820 }],
    ['dark', { width: 1280, height: 820 }],
    ['dark', { width: 900, height: 600 }],
  ]) {
    it(`screenshot: browser panel, ${theme}, ${viewport.width}x${viewport.height}`, async (t) => {
      const { page } = await openBrowser(t, viewport);
      const dialog = await openSettings(page);
      await dialog.getByRole('button', { name: theme === 'light' ? 'Light' : 'Dark', exact: true }).click();
      await expectMessage(dialog, theme === 'light' ? 'Light theme selected.' : 'Dark theme selected.');
      await saveScreenshot(page, `settings-browser-${theme}-${viewport.width}x${viewport.height}.png`);
    });
  }
});
