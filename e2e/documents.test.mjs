// The documents view end to end: desktop mode through the loopback bridge (files checked on disk)
// and browser mode (IndexedDB across a reload).
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import { mkdir, readFile, rm, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { bridgeSkipReason, makeHome, startBridge } from './support/bridge.mjs';
import { launchBrowser, saveScreenshot } from './support/browser.mjs';
import { noteEditorOf, noteTextOf } from './support/note_editor.mjs';
import { distDir } from './support/paths.mjs';
import { pollUntil } from './support/poll.mjs';
import { startStaticServer } from './support/static_server.mjs';

const skip = bridgeSkipReason() ?? false;
const pad = (value) => String(value).padStart(2, '0');
const keyOf = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
const dailyPath = (key) => `Daily/${key.slice(0, 4)}/${key.slice(5, 7)}/${key}.md`;
const TODAY = keyOf(new Date());

/** The bridge on a temporary home and Chromium on its page; `prepare` runs before the bridge starts. */
async function openDesktop(t, prepare, viewport) {
  const home = await makeHome();
  t.after(() => home.remove());
  if (prepare) {
    // The first start makes the default Workspace; files go into it before the page is shown.
    const first = await startBridge(home.home);
    await first.post('/invoke/bootstrap_workspace', {});
    await first.stop();
    await prepare(home.defaultWorkspace);
  }
  const bridge = await startBridge(home.home);
  t.after(() => bridge.stop());
  const browser = await launchBrowser(viewport ? { viewport } : undefined);
  t.after(() => browser.close());
  await browser.page.goto(bridge.url);
  const workspace = home.defaultWorkspace;
  const file = (relative) => path.join(workspace, relative);
  await editorOf(browser.page).waitFor();
  return { home, bridge, workspace, file, ...browser };
}

const editorOf = noteEditorOf;
const button = (page, name) => page.getByRole('button', { name, exact: true });
const readText = (file) => readFile(file, 'utf8').catch(() => null);
/** Outside writes within a second of the app's own save count as its own; tests wait that out. */
async function ownWritesOver(file) {
  const { mtimeMs } = await stat(file).catch(() => ({ mtimeMs: 0 }));
  await pollUntil(() => Date.now() - mtimeMs > 1500, { what: 'the own-write window to pass' });
}
async function outsideWrite(file, text) {
  await ownWritesOver(file);
  await writeFile(file, text);
}
const fileHolds = (file, text, what) => pollUntil(async () => (await readText(file)) === text, { what: what ?? `${file} to hold the text` });

describe('documents in desktop mode', { skip }, () => {
  it("typing in today's note creates its daily file; a calendar click opens and saves another date", async (t) => {
    const { page, file, pageErrors } = await openDesktop(t);
    await page.getByRole('tab', { name: 'Today', exact: true }).waitFor();
    assert.equal(existsSync(file(dailyPath(TODAY))), false, 'nothing is written before typing');
    await editorOf(page).fill('First line of the day');
    await fileHolds(file(dailyPath(TODAY)), 'First line of the day');
    await page.getByText('Saved', { exact: true }).waitFor();

    const first = `${TODAY.slice(0, 8)}01` === TODAY ? `${TODAY.slice(0, 8)}02` : `${TODAY.slice(0, 8)}01`;
    await button(page, first).click();
    await page.getByRole('tab', { selected: true }).filter({ hasNotText: 'Today' }).waitFor();
    await editorOf(page).fill('Another day');
    await fileHolds(file(dailyPath(first)), 'Another day');
    assert.deepEqual(pageErrors, []);
  });

  it('an outside edit: a clean tab shows it, a dirty one asks; the three resolutions leave the documented files', async (t) => {
    const { page, file } = await openDesktop(t, async (root) => {
      await mkdir(path.join(root, 'Notes'), { recursive: true });
      await writeFile(path.join(root, 'Notes', 'Plan.md'), 'plan v1');
    });
    const day = file(dailyPath(TODAY));
    await editorOf(page).fill('mine');
    await fileHolds(day, 'mine');

    // Clean tab: the new text is shown.
    await outsideWrite(day, 'from outside');
    await pollUntil(async () => (await noteTextOf(page)) === 'from outside', { what: 'the outside text' });

    // Dirty tab, "Keep current version": the editor's text wins.
    await ownWritesOver(day);
    await editorOf(page).fill('edited here');
    await writeFile(day, 'edited there');
    const dialog = page.getByRole('dialog', { name: 'This file changed outside Kivo Daily.' });
    await dialog.waitFor();
    await page.getByText('Only this tab is paused. Other open notes and their autosaves remain independent.').waitFor();
    await saveScreenshot(page, 'documents-conflict.png');
    await button(page, 'Keep current version').click();
    await fileHolds(day, 'edited here');

    // "Reload external version": the outside text wins.
    await ownWritesOver(day);
    await editorOf(page).fill('second edit');
    await writeFile(day, 'second outside');
    await dialog.waitFor();
    await button(page, 'Reload external version').click();
    await pollUntil(async () => (await noteTextOf(page)) === 'second outside', { what: 'the reloaded text' });
    assert.equal(await readText(day), 'second outside');

    // "Save current version as a copy": the copy holds the editor's text, the file the outside one.
    await ownWritesOver(day);
    await editorOf(page).fill('third edit');
    await writeFile(day, 'third outside');
    await dialog.waitFor();
    await button(page, 'Save current version as a copy').click();
    await page.getByText(/^Current version saved as /).waitFor();
    const message = await page.getByText(/^Current version saved as /).innerText();
    const copy = message.replace(/^Current version saved as /, '').replace(/\.$/, '');
    assert.equal(await readText(file(copy)), 'third edit');
    assert.equal(await readText(day), 'third outside');
  });

  it('a removed file: "Recreate file" writes it again', async (t) => {
    const { page, file } = await openDesktop(t);
    const day = file(dailyPath(TODAY));
    await editorOf(page).fill('keep this');
    await fileHolds(day, 'keep this');
    await editorOf(page).fill('keep this and more');
    await pollUntil(async () => Date.now() - (await stat(day)).mtimeMs > 1500, { what: 'the own-write window to pass' });
    await rm(day);
    await page.getByRole('dialog', { name: 'This file was removed outside Kivo Daily.' }).waitFor();
    await button(page, 'Recreate file').click();
    await fileHolds(day, 'keep this and more');
  });

  it('a draft is named into Notes; rename and remove move the files', async (t) => {
    const { page, file, workspace } = await openDesktop(t);
    await button(page, 'New blank note tab').click();
    await editorOf(page).fill('draft text');
    await button(page, 'Close Untitled').click();
    await page.getByRole('dialog', { name: 'Save untitled note?' }).waitFor();
    assert.equal(await button(page, 'Save').isDisabled(), true);
    await page.getByRole('textbox', { name: 'Draft filename', exact: true }).fill('Plan.md');
    await button(page, 'Save').click();
    await fileHolds(file('Notes/Plan.md'), 'draft text');
    await page.getByText('Note renamed.', { exact: true }).waitFor();

    await button(page, 'Rename').click();
    const field = page.getByRole('textbox', { name: 'Note filename', exact: true });
    assert.equal(await field.inputValue(), 'Plan');
    await field.fill('Roadmap');
    await field.press('Enter');
    await fileHolds(file('Notes/Roadmap.md'), 'draft text');
    assert.equal(existsSync(file('Notes/Plan.md')), false);
    // The file is renamed on disk before the page has the answer: the tab shows the new name then.
    await button(page, 'Close Roadmap').waitFor();

    page.once('dialog', (question) => {
      assert.equal(question.message(), 'Move Notes/Roadmap.md to Workspace recovery?');
      void question.accept();
    });
    await button(page, 'Remove').click();
    await page.getByText(/^Note moved to recovery: /).waitFor();
    assert.equal(existsSync(file('Notes/Roadmap.md')), false);
    const recovery = path.join(workspace, '.kivo-daily');
    assert.ok(readdirSync(recovery, { recursive: true }).some((name) => String(name).includes('Roadmap')), 'a recovery copy exists');
  });

  it('a UTF-16 file opens read-only with the banner and is never written', async (t) => {
    const bytes = Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from('Wide text\n', 'utf16le')]);
    const { page, file } = await openDesktop(t, async (root) => {
      await mkdir(path.dirname(path.join(root, dailyPath(TODAY))), { recursive: true });
      await writeFile(path.join(root, dailyPath(TODAY)), bytes);
    });
    await page.getByText('This file is open read-only because its encoding is not UTF-8. Original bytes are protected.').waitFor();
    assert.equal(await editorOf(page).getAttribute('aria-readonly'), 'true');
    assert.equal(await button(page, 'Import').isDisabled(), true);
    await editorOf(page).press('a').catch(() => {});
    assert.equal(await noteTextOf(page), 'Wide text\n');
    await saveScreenshot(page, 'documents-read-only.png');
    assert.deepEqual(await readFile(file(dailyPath(TODAY))), bytes);
  });
});

describe('documents in browser mode', () => {
  let server;
  before(async () => {
    server = await startStaticServer(distDir);
  });
  after(() => server?.close());

  it("today's note persists in IndexedDB across a reload", async (t) => {
    const browser = await launchBrowser();
    t.after(() => browser.close());
    const { page } = browser;
    await page.goto(server.url + '/');
    await editorOf(page).fill('Kept in the browser');
    await page.getByText('Saved', { exact: true }).waitFor();
    await page.reload();
    await pollUntil(async () => (await noteTextOf(page).catch(() => '')) === 'Kept in the browser', {
      what: 'the note after a reload',
    });
  });
});
