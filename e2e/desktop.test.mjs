// Desktop mode: the built page served by the loopback test bridge, the real back end behind it.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';
import { bridgeSkipReason, makeHome, startBridge } from './support/bridge.mjs';
import { hasDarkClass, launchBrowser, saveScreenshot } from './support/browser.mjs';
import { pollUntil } from './support/poll.mjs';

const skip = bridgeSkipReason() ?? false;

/** A temporary home, the bridge on it and a browser on the bridge's page; all closed afterwards. */
async function openDesktop(t, prepare) {
  const home = await makeHome();
  t.after(() => home.remove());
  if (prepare) await prepare(home);
  const bridge = await startBridge(home.home);
  t.after(() => bridge.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  await browser.page.goto(bridge.url);
  return { home, bridge, ...browser };
}

async function expectMainLayout(page) {
  await page.getByRole('button', { name: 'Board', exact: true }).waitFor();
  await page.getByRole('button', { name: 'Settings', exact: true }).waitFor();
}

async function rememberWorkspace(home, folder) {
  await mkdir(home.configDir, { recursive: true });
  await writeFile(
    path.join(home.configDir, 'workspace.json'),
    JSON.stringify({ version: 1, lastWorkspacePath: folder }, null, 2) + '\n',
  );
}

describe('desktop mode', { skip }, () => {
  it("the page's shell carries a large command and its reply whole, in the order the commands were made", async (t) => {
    const { page, pageErrors } = await openDesktop(t);
    await expectMainLayout(page);
    const result = await page.evaluate(async () => {
      const shell = window.__KIVO_SHELL__;
      // More notes and tasks than the shell hands over in one piece, both ways.
      const dailyNotes = {};
      for (let day = 0; day < 1200; day += 1) {
        const date = new Date(Date.UTC(2020, 0, 1) + day * 86400000).toISOString().slice(0, 10);
        dailyNotes[date] = `# ${date}\n\nnote ${day} \u2028 </script> \u00e9\n`;
      }
      const tasks = Array.from({ length: 1300 }, (_, i) => ({
        id: `task-${i}`,
        title: `Task ${i}`,
        note: '',
        ownerName: '',
        ownerEmail: '',
        status: 'todo',
        column: 'col_todo',
        sortOrder: i,
        createdAt: 1700000000000 + i,
        updatedAt: 1700000000000 + i,
      }));
      const data = {
        schemaVersion: 1,
        dailyNotes,
        tasks,
        settings: { theme: 'dark' },
        workspace: { name: 'Pieces', storageMode: 'native' },
        migration: { status: 'complete', copiedAt: '2025-01-01T00:00:00.000Z', sourceKeys: [] },
        updatedAt: new Date().toISOString(),
      };
      // Made one right after the other, not awaited in between: the load sees the replaced Workspace.
      const replaced = shell.invoke('replace_workspace_snapshot', { data, replace: true });
      const loaded = shell.invoke('load_workspace_snapshot', {});
      await replaced;
      const snapshot = await loaded;
      let refused = null;
      try {
        await shell.invoke('no_such_command', {});
      } catch (error) {
        refused = error;
      }
      return {
        sentNotes: dailyNotes,
        sentTasks: tasks.map((task) => [task.id, task.title]),
        notes: snapshot.data.dailyNotes,
        tasks: snapshot.data.tasks.map((task) => [task.id, task.title]),
        name: snapshot.data.workspace.name,
        files: snapshot.files.length,
        refused,
      };
    });
    assert.deepEqual(result.notes, result.sentNotes);
    assert.deepEqual(result.tasks, result.sentTasks);
    assert.equal(result.name, 'Pieces');
    assert.ok(result.files >= 1200, `the reply lists every note file (${result.files})`);
    assert.equal(typeof result.refused, 'string', 'a failed command rejects with the plain text');
    assert.match(result.refused, /^Unknown command: /);
    assert.deepEqual(pageErrors, []);
  });

  it('first start on a clean home creates Documents/Kivo Daily and shows the main layout', async (t) => {
    const { page, home, pageErrors } = await openDesktop(t);
    await expectMainLayout(page);
    assert.equal(await page.getByRole('heading', { name: 'Choose a local Workspace', exact: true }).count(), 0);
    assert.ok(existsSync(path.join(home.defaultWorkspace, '.kivo-daily', 'settings.json')), 'Workspace initialized');
    const config = JSON.parse(await readFile(path.join(home.configDir, 'workspace.json'), 'utf8'));
    assert.equal(config.lastWorkspacePath, home.defaultWorkspace);
    assert.equal(await hasDarkClass(page), true, 'the default settings choose the dark theme');
    await page.getByText('Kivo Daily Workspace').waitFor();
    await saveScreenshot(page, 'desktop-main-layout.png');
    assert.deepEqual(pageErrors, []);
  });

  it('a remembered folder that is missing shows the recovery screen; a typed new folder opens', async (t) => {
    let gone;
    let fresh;
    const { page, home } = await openDesktop(t, async (h) => {
      gone = path.join(h.home, 'Removable', 'Notes');
      fresh = path.join(h.home, 'Fresh Workspace');
      await rememberWorkspace(h, gone);
    });
    await page.getByRole('heading', { name: 'Choose a local Workspace', exact: true }).waitFor();
    await page
      .getByText('The remembered Workspace is missing or unavailable. Choose it again or return to the default Workspace.')
      .waitFor();
    // The shown text, as a reader sees it after styling, is the heading's own wording.
    assert.equal(await page.getByText('Workspace recovery', { exact: true }).innerText(), 'Workspace recovery');
    const field = page.getByRole('textbox', { name: 'Workspace path', exact: true });
    assert.equal(await field.inputValue(), gone);
    await saveScreenshot(page, 'desktop-recovery.png');

    await field.fill(fresh);
    await page.getByRole('button', { name: 'Inspect path', exact: true }).click();
    await page.getByText('This folder does not exist yet. Kivo Daily can create and initialize it.').waitFor();
    assert.equal(existsSync(fresh), false, 'inspecting creates nothing');

    await page.getByRole('button', { name: 'Use typed path', exact: true }).click();
    await expectMainLayout(page);
    assert.ok(existsSync(path.join(fresh, '.kivo-daily', 'settings.json')), 'the typed folder was initialized');
    const config = await pollUntil(async () => {
      const text = await readFile(path.join(home.configDir, 'workspace.json'), 'utf8');
      return JSON.parse(text).lastWorkspacePath === fresh ? text : null;
    }, { what: 'the configuration to name the new Workspace' });
    assert.ok(config);
    assert.equal(existsSync(gone), false, 'the missing folder was not recreated');
  });

  it('"Choose Workspace" takes the picked folder and asks before using a non-empty one', async (t) => {
    let picked;
    const { page, bridge } = await openDesktop(t, async (h) => {
      picked = path.join(h.home, 'Existing');
      await mkdir(picked, { recursive: true });
      await writeFile(path.join(picked, 'keep.txt'), 'untouched\n');
      await rememberWorkspace(h, path.join(h.home, 'gone'));
    });
    await page.getByRole('heading', { name: 'Choose a local Workspace', exact: true }).waitFor();
    assert.equal((await bridge.post('/bridge/pick', { path: picked })).status, 200);
    const questions = [];
    page.on('dialog', (dialog) => {
      questions.push([dialog.type(), dialog.message()]);
      void dialog.accept();
    });
    await page.getByRole('button', { name: 'Choose Workspace', exact: true }).click();
    await expectMainLayout(page);
    assert.deepEqual(questions, [
      [
        'confirm',
        'This is a non-empty unrelated folder. Add the Kivo Daily Workspace structure without overwriting or resetting its existing files?',
      ],
    ]);
    assert.equal(await readFile(path.join(picked, 'keep.txt'), 'utf8'), 'untouched\n');
    assert.ok(existsSync(path.join(picked, '.kivo-daily', 'settings.json')));
  });

  for (const theme of ['light', 'dark']) {
    it(`the theme class follows settings.json (${theme})`, async (t) => {
      const { page } = await openDesktop(t, async (h) => {
        const internal = path.join(h.defaultWorkspace, '.kivo-daily');
        await mkdir(internal, { recursive: true });
        await writeFile(
          path.join(internal, 'settings.json'),
          JSON.stringify(
            { format: 'kivo-daily-workspace', schemaVersion: 1, workspaceName: `Theme ${theme}`, theme, createdAt: '1700000000' },
            null,
            2,
          ) + '\n',
        );
      });
      await expectMainLayout(page);
      await page.getByText(`Theme ${theme}`).waitFor();
      assert.equal(await hasDarkClass(page), theme === 'dark');
    });
  }
});
