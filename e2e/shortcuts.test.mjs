// The window's keyboard shortcuts, observed through the documents view.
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
  it('Ctrl+T, Ctrl+W and Ctrl+Tab raise the matching requests', async (t) => {
    const browser = await launchBrowser();
    t.after(() => browser.close());
    const { page } = browser;
    await page.goto(server.url + '/');
    await page.getByRole('button', { name: 'Board', exact: true }).waitFor();
    const last = page.getByLabel('Last document request');
    const log = page.getByRole('list', { name: 'Document requests', exact: true }).getByRole('listitem');

    await page.keyboard.press('Control+t');
    await page.waitForFunction(() => document.querySelector('[aria-label="Last document request"]')?.textContent === 'new draft');
    await page.keyboard.press('Control+w');
    await page.waitForFunction(() => document.querySelector('[aria-label="Last document request"]')?.textContent === 'close tab');
    await page.keyboard.press('Control+Tab');
    await page.waitForFunction(() => document.querySelector('[aria-label="Last document request"]')?.textContent === 'next tab');
    await page.keyboard.press('Control+Shift+Tab');
    await page.waitForFunction(() => document.querySelector('[aria-label="Last document request"]')?.textContent === 'previous tab');
    assert.deepEqual(await log.allTextContents(), ['new draft', 'close tab', 'next tab', 'previous tab']);

    // On the board, closing and cycling do nothing; a new draft brings the documents view back.
    await page.getByRole('button', { name: 'Board', exact: true }).click();
    await page.keyboard.press('Control+w');
    await page.keyboard.press('Control+Tab');
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await page.getByRole('dialog', { name: 'Settings', exact: true }).waitFor();
    await page.keyboard.press('Control+t');
    await page.getByRole('dialog', { name: 'Settings', exact: true }).waitFor({ state: 'detached' });
    await page.getByRole('region', { name: 'Documents', exact: true }).waitFor();
    await page.waitForFunction(
      () => document.querySelectorAll('[aria-label="Document requests"] li').length === 5,
    );
    assert.deepEqual(await log.allTextContents(), ['new draft', 'close tab', 'next tab', 'previous tab', 'new draft']);
    assert.equal(await last.textContent(), 'new draft');
  });
});
