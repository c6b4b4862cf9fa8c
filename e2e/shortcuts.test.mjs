// The window's keyboard shortcuts, observed on the documents view's tabs (browser mode).
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchBrowser } from './support/browser.mjs';
import { distDir } from './support/paths.mjs';
import { startStaticServer } from './support/static_server.mjs';

let server;
before(async () => {
  server = await startStaticServer(distDir);
});
after(async () => {
  await server?.close();
});

describe('keyboard shortcuts', () => {
  it('Ctrl+T, Ctrl+W and Ctrl+Tab open, close and cycle the documents view\'s tabs', async (t) => {
    const browser = await launchBrowser();
    t.after(() => browser.close());
    const { page } = browser;
    await page.goto(server.url + '/');
    await page.getByRole('button', { name: 'Board', exact: true }).waitFor();
    // The list owns its tabs by reference (aria-owns): its close buttons stand beside the tabs, outside it.
    const tabList = page.getByRole('tablist', { name: 'Open documents', exact: true });
    const tabs = page.locator('[role="tab"]');
    const owned = async () => {
      const ids = (await tabList.getAttribute('aria-owns')).split(' ');
      return page.evaluate((list) => list.map((id) => document.getElementById(id)?.textContent ?? null), ids);
    };
    const selected = (name) => page.getByRole('tab', { name, exact: true, selected: true });
    await selected('Today').waitFor();

    await page.keyboard.press('Control+t');
    await selected('Untitled').waitFor();
    assert.deepEqual(await tabs.allTextContents(), ['Today', 'Untitled']);
    assert.deepEqual(await owned(), ['Today', 'Untitled']);
    await page.keyboard.press('Control+Tab');
    await selected('Today').waitFor();
    await page.keyboard.press('Control+Shift+Tab');
    await selected('Untitled').waitFor();
    // An empty draft closes without a question.
    await page.keyboard.press('Control+w');
    await page.getByRole('tab', { name: 'Untitled', exact: true }).waitFor({ state: 'detached' });
    await selected('Today').waitFor();

    // On the board, closing and cycling do nothing; a new draft brings the documents view back.
    await page.getByRole('button', { name: 'Board', exact: true }).click();
    await page.getByRole('region', { name: 'Documents', exact: true }).waitFor({ state: 'detached' });
    await page.keyboard.press('Control+w');
    await page.keyboard.press('Control+Tab');
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await page.getByRole('dialog', { name: 'Settings', exact: true }).waitFor();
    await page.keyboard.press('Control+t');
    await page.getByRole('dialog', { name: 'Settings', exact: true }).waitFor({ state: 'detached' });
    await page.getByRole('region', { name: 'Documents', exact: true }).waitFor();
    await selected('Untitled').waitFor();
    assert.deepEqual(await tabs.allTextContents(), ['Today', 'Untitled']);
    assert.deepEqual(await owned(), ['Today', 'Untitled']);
  });
});
