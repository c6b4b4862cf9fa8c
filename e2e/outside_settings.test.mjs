// Workspace settings changed outside the app (another editor, another computer through a sync
// tool) while the app runs: the window follows them, and the app's own settings saves change only
// the field the user changed. Desktop mode through the loopback bridge, files checked on disk.
import assert from 'node:assert/strict';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';
import { bridgeSkipReason, makeHome, startBridge } from './support/bridge.mjs';
import { hasDarkClass, launchBrowser } from './support/browser.mjs';
import { pollUntil } from './support/poll.mjs';

const skip = bridgeSkipReason() ?? false;

async function openDesktop(t) {
  const home = await makeHome();
  t.after(() => home.remove());
  const bridge = await startBridge(home.home);
  t.after(() => bridge.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  await browser.page.goto(bridge.url);
  await browser.page.getByRole('button', { name: 'Settings', exact: true }).waitFor();
  const settingsFile = path.join(home.defaultWorkspace, '.kivo-daily', 'settings.json');
  await pollUntil(() => readFile(settingsFile, 'utf8').then(Boolean, () => false), { what: 'settings.json' });
  return { ...browser, settingsFile };
}

const readSettings = async (file) => JSON.parse(await readFile(file, 'utf8'));

/** Changes settings.json as another program would: the whole file rewritten with `changes`. */
async function editOutside(file, changes) {
  const current = await readSettings(file);
  await writeFile(file, JSON.stringify({ ...current, ...changes }, null, 2) + '\n');
}

function sidebarName(page, name) {
  return page.getByRole('complementary', { name: 'Sidebar' }).getByText(name, { exact: true });
}

describe('Workspace settings changed outside', { skip }, () => {
  it('an outside rename shows in the sidebar, and a theme change afterwards keeps it on disk', async (t) => {
    const { page, settingsFile, pageErrors } = await openDesktop(t);
    await editOutside(settingsFile, { workspaceName: 'Renamed elsewhere', theme: 'dark' });
    await sidebarName(page, 'Renamed elsewhere').waitFor();

    // An outside theme change is followed too.
    await editOutside(settingsFile, { theme: 'light' });
    await pollUntil(async () => !(await hasDarkClass(page)), { what: 'the light theme' });

    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Settings' });
    await dialog.getByRole('button', { name: 'Dark', exact: true }).click();
    await dialog.getByText('Dark theme selected.', { exact: true }).waitFor();
    const saved = await readSettings(settingsFile);
    assert.equal(saved.theme, 'dark');
    assert.equal(saved.workspaceName, 'Renamed elsewhere');
    assert.deepEqual(pageErrors, []);
  });

  it('with the settings panel open: the typed name stays, the panel says the stored name changed, a theme save keeps the outside name', async (t) => {
    const { page, settingsFile, pageErrors } = await openDesktop(t);
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Settings' });
    const field = dialog.getByRole('textbox', { name: 'Workspace name' });
    await field.fill('Typed here');

    await editOutside(settingsFile, { workspaceName: 'Changed on the laptop' });
    await dialog.getByText('The stored Workspace name changed to "Changed on the laptop" meanwhile.', { exact: true }).waitFor();
    await sidebarName(page, 'Changed on the laptop').waitFor();
    assert.equal(await field.inputValue(), 'Typed here');

    await dialog.getByRole('button', { name: 'Light', exact: true }).click();
    await dialog.getByText('Light theme selected.', { exact: true }).waitFor();
    let saved = await readSettings(settingsFile);
    assert.deepEqual([saved.workspaceName, saved.theme], ['Changed on the laptop', 'light']);
    assert.equal(await field.inputValue(), 'Typed here');

    // Saving the typed name is the user's choice; it then changes only the name.
    await dialog.getByRole('button', { name: 'Save', exact: true }).click();
    await dialog.getByText('Workspace name saved.', { exact: true }).waitFor();
    saved = await readSettings(settingsFile);
    assert.deepEqual([saved.workspaceName, saved.theme], ['Typed here', 'light']);
    assert.equal(await dialog.getByText(/stored Workspace name changed/).count(), 0);
    assert.deepEqual(pageErrors, []);
  });
});
