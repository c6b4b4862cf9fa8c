// Debian's Chromium driven by playwright-core, one fresh profile per call.
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { artifactsDir, chromiumPath } from './paths.mjs';

const ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

/**
 * Starts Chromium headless with a new, empty user-data folder. Answers { context, page, close }.
 * Page errors are collected in `pageErrors` so tests can assert that the page ran cleanly.
 */
export async function launchBrowser({ viewport = { width: 1280, height: 820 } } = {}) {
  const userDataDir = await mkdtemp(path.join(os.tmpdir(), 'kivo-e2e-profile-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: chromiumPath,
    headless: true,
    args: ARGS,
    viewport,
  });
  const page = context.pages()[0] ?? (await context.newPage());
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  return {
    context,
    page,
    pageErrors,
    async close() {
      await context.close();
      await rm(userDataDir, { recursive: true, force: true });
    },
  };
}

/** Saves a screenshot of the page into e2e/artifacts/ and answers its path. */
export async function saveScreenshot(page, name) {
  await mkdir(artifactsDir, { recursive: true });
  const file = path.join(artifactsDir, name);
  await page.screenshot({ path: file });
  return file;
}

/** Whether the document's root element carries the dark theme class. */
export function hasDarkClass(page) {
  return page.evaluate(() => document.documentElement.classList.contains('dark'));
}
