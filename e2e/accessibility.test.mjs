// Accessibility end to end in desktop mode: the accessibility engine over every view and dialog in both
// themes, and the keyboard flows (a card moved by keys, a day opened from the calendar, a file opened
// from the tree) checked on disk through the loopback bridge.
import assert from 'node:assert/strict';
import { mkdir, readFile, rm, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, describe, it } from 'node:test';
import { blockingViolations, describeViolations, runAxe } from './support/axe.mjs';
import { bridgeSkipReason, makeHome, startBridge } from './support/bridge.mjs';
import { launchBrowser } from './support/browser.mjs';
import { noteEditorOf, noteTextOf } from './support/note_editor.mjs';
import { pollUntil } from './support/poll.mjs';

const skip = bridgeSkipReason() ?? false;
const pad = (value) => String(value).padStart(2, '0');
const keyOf = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
const dailyPath = (key) => `Daily/${key.slice(0, 4)}/${key.slice(5, 7)}/${key}.md`;
const button = (page, name) => page.getByRole('button', { name, exact: true });
const region = (page, name) => page.getByRole('region', { name, exact: true });
const readText = (file) => readFile(file, 'utf8').catch(() => null);

/**
 * Findings of impact "moderate" or "minor" that stay, by rule, with the reason. Every other finding
 * fails the check.
 */
const KNOWN_MODERATE = {
  'page-has-heading-one':
    'the window has no page title heading: each view names itself with a level-two heading ("Board", "Calendar"), and the sidebar brand is not a heading',
  region:
    'the file menu floats over the window at the end of the page, outside the landmarks, as menus do; it is named "Actions for" and the path',
};

/** Serious findings that stay because the interface's fixed names require them, by rule and element. */
const KNOWN_SERIOUS = [
  {
    id: 'label-content-name-mismatch',
    target: /^button\[aria-label="\d{4}-\d{2}-\d{2}"\]/,
    why: "a calendar day shows its day number and is named by its date key, so a spoken \"click 5\" does not match \"2026-12-05\"",
  },
  {
    id: 'label-content-name-mismatch',
    target: /^button\[aria-labelledby="[^"]+"\]/,
    why: "a settings action is named by its bold title and described by the small line under it; the engine counts the description as part of the visible label",
  },
];

const knownSerious = (rule) =>
  KNOWN_SERIOUS.some((known) => known.id === rule.id && rule.targets.every((target) => known.target.test(target)));

// What every run found and which rules ran, printed once at the end.
const report = { rules: new Set(), findings: [] };
after(() => {
  if (report.rules.size === 0) return;
  console.log(`accessibility rules run (${report.rules.size}): ${[...report.rules].join(', ')}`);
  console.log(
    report.findings.length === 0
      ? 'accessibility findings: none'
      : `accessibility findings:\n${report.findings.join('\n')}`,
  );
});

/**
 * Runs the engine over what the page shows now; the blocking findings are kept in `failures` so that
 * one run lists them for every view (see `expectNoFailures`).
 */
async function check(page, what, failures) {
  const { violations, rulesRun } = await runAxe(page);
  for (const rule of rulesRun) report.rules.add(rule);
  for (const rule of violations) report.findings.push(`${what}: ${rule.impact} ${rule.id} (${rule.targets.length})`);
  const blocking = blockingViolations(violations, KNOWN_MODERATE).filter((rule) => !knownSerious(rule));
  if (blocking.length > 0) failures.push(`${what}:\n${describeViolations(blocking)}`);
}

function expectNoFailures(failures) {
  assert.equal(failures.length, 0, failures.join('\n'));
}

function card(page, title) {
  return page.locator('[data-task-id]').filter({ has: page.getByRole('button', { name: new RegExp(`^${title}`) }) });
}

function task(id, title, column, sortOrder) {
  return {
    id,
    title,
    note: '',
    ownerName: '',
    ownerEmail: '',
    status: 'todo',
    column,
    sortOrder,
    createdAt: 1700000000000,
    updatedAt: 1700000000000,
  };
}

const SEEDED_TASKS = [
  task('t1', 'Write the report', 'col_todo', 1),
  task('t2', 'Call the bank', 'col_todo', 2),
  task('t3', 'Plan the week', 'col_todo', 3),
  task('d1', 'Fix the lamp', 'col_doing', 1),
  task('d2', 'Read the book', 'col_doing', 2),
];

/** A Workspace with settings in the theme, a board, two notes in folders and a note for today. */
async function seedWorkspace(home, theme) {
  const root = home.defaultWorkspace;
  const internal = path.join(root, '.kivo-daily');
  await mkdir(internal, { recursive: true });
  await writeFile(
    path.join(internal, 'settings.json'),
    JSON.stringify({ format: 'kivo-daily-workspace', schemaVersion: 1, workspaceName: 'Checked', theme, createdAt: '1700000000' }) + '\n',
  );
  await writeFile(
    path.join(internal, 'board.json'),
    JSON.stringify({ format: 'kivo-daily-board', schemaVersion: 1, updatedAt: '1700000000', tasks: SEEDED_TASKS }) + '\n',
  );
  await mkdir(path.join(root, 'Notes', 'Project'), { recursive: true });
  await writeFile(path.join(root, 'Notes', 'Ideas.md'), '# Ideas');
  await writeFile(path.join(root, 'Notes', 'Project', 'Plan.md'), 'the plan\n');
  const today = path.join(root, dailyPath(keyOf(new Date())));
  await mkdir(path.dirname(today), { recursive: true });
  await writeFile(today, '- [ ] ring [[Ideas]]\n- [x] done\n');
}

async function openDesktop(t, prepare, { reducedMotion } = {}) {
  const home = await makeHome();
  t.after(() => home.remove());
  if (prepare) await prepare(home);
  const bridge = await startBridge(home.home);
  t.after(() => bridge.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  if (reducedMotion) await browser.page.emulateMedia({ reducedMotion });
  await browser.page.goto(bridge.url);
  const file = (relative) => path.join(home.defaultWorkspace, relative);
  return { home, bridge, file, ...browser };
}

/** Opens the tree's folders down to a file. */
async function openFolders(page, ...folders) {
  for (const folder of folders) {
    const row = page.getByRole('list', { name: 'Workspace files' }).getByRole('button', { name: folder, exact: true });
    if ((await row.getAttribute('aria-expanded')) !== 'true') await row.click();
  }
}

describe('accessibility in desktop mode', { skip }, () => {
  for (const theme of ['light', 'dark']) {
    it(`every view and dialog passes the accessibility engine (${theme})`, async (t) => {
      const failures = [];
      const { page, file, pageErrors } = await openDesktop(t, (home) => seedWorkspace(home, theme));
      await noteEditorOf(page).waitFor();
      await pollUntil(async () => (await noteTextOf(page)).startsWith('- [ ] ring'), { what: "today's note" });
      assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), theme === 'dark');

      // Documents view with the toolbar, the tasks-and-links panel open, the calendar and the tree.
      await button(page, 'Toolbar').click();
      await page.getByRole('toolbar').waitFor();
      await button(page, 'Document tasks and links').click();
      await openFolders(page, 'Notes', 'Project');
      await check(page, `documents view, calendar and tree (${theme})`, failures);

      // Search results.
      await page.getByRole('searchbox', { name: 'Search Workspace' }).fill('plan');
      await page.getByRole('list', { name: 'Workspace search results' }).waitFor();
      await check(page, `search results (${theme})`, failures);
      await page.getByRole('searchbox', { name: 'Search Workspace' }).press('Escape');

      // The file's context menu.
      const tree = page.getByRole('list', { name: 'Workspace files' });
      await tree.getByRole('button', { name: 'Ideas.md', exact: true }).click({ button: 'right' });
      await page.getByRole('menu', { name: 'Actions for Notes/Ideas.md' }).waitFor();
      await check(page, `context menu (${theme})`, failures);
      await page.keyboard.press('Escape');

      // "Save untitled note?".
      await button(page, 'New blank note tab').click();
      await noteEditorOf(page).fill('draft text');
      await button(page, 'Close Untitled').click();
      const saveDialog = page.getByRole('dialog', { name: 'Save untitled note?' });
      await saveDialog.waitFor();
      await check(page, `"Save untitled note?" dialog (${theme})`, failures);
      await button(page, 'Discard').click();
      await saveDialog.waitFor({ state: 'detached' });

      // The conflict dialog of a note removed outside.
      const ideas = file('Notes/Ideas.md');
      await tree.getByRole('button', { name: 'Ideas.md', exact: true }).click();
      await pollUntil(async () => (await noteTextOf(page)) === '# Ideas', { what: 'Ideas.md open' });
      await noteEditorOf(page).fill('# Ideas\nmore');
      await pollUntil(async () => (await readText(ideas)) === '# Ideas\nmore', { what: 'Ideas.md saved' });
      await noteEditorOf(page).fill('# Ideas\nmore and more');
      await pollUntil(async () => Date.now() - (await stat(ideas)).mtimeMs > 1500, { what: 'the own-write window to pass' });
      await rm(ideas);
      const conflict = page.getByRole('dialog', { name: 'This file was removed outside Kivo Daily.' });
      await conflict.waitFor();
      await check(page, `conflict dialog (${theme})`, failures);
      await button(page, 'Recreate file').click();
      await conflict.waitFor({ state: 'detached' });

      // The board, the task editor and the meeting overview.
      await button(page, 'Board').click();
      await card(page, 'Write the report').waitFor();
      await check(page, `board (${theme})`, failures);
      await card(page, 'Write the report').getByRole('button', { name: /^Write the report/ }).click();
      const editor = page.getByRole('dialog', { name: 'Edit task' });
      await editor.waitFor();
      await check(page, `task editor (${theme})`, failures);
      await page.keyboard.press('Escape');
      await editor.waitFor({ state: 'detached' });
      await button(page, 'Meeting').click();
      const meeting = page.getByRole('dialog', { name: 'Meeting in progress' });
      await meeting.waitFor();
      await check(page, `meeting overview (${theme})`, failures);
      await meeting.getByRole('button', { name: 'Close', exact: true }).click();
      await meeting.waitFor({ state: 'detached' });

      // The settings panel.
      await button(page, 'Settings').click();
      const settings = page.getByRole('dialog');
      await settings.waitFor();
      await check(page, `settings panel (${theme})`, failures);
      await page.keyboard.press('Escape');
      await settings.waitFor({ state: 'detached' });
      assert.deepEqual(pageErrors, []);
      expectNoFailures(failures);
    });

    it(`the recovery screen passes the accessibility engine (${theme})`, async (t) => {
      const failures = [];
      const { page } = await openDesktop(t, async (home) => {
        await mkdir(home.configDir, { recursive: true });
        await writeFile(
          path.join(home.configDir, 'workspace.json'),
          JSON.stringify({ version: 1, lastWorkspacePath: path.join(home.home, 'Gone') }) + '\n',
        );
      });
      await page.getByRole('heading', { name: 'Choose a local Workspace', exact: true }).waitFor();
      // No Workspace, so no stored theme: the screen is shown in each theme by the one class it styles from.
      await page.evaluate((dark) => document.documentElement.classList.toggle('dark', dark), theme === 'dark');
      await check(page, `recovery screen (${theme})`, failures);
      expectNoFailures(failures);
    });
  }
});

/** Presses on the card's grip, moves past 6 px, then over the target card's centre, and releases. */
async function dragOnto(page, title, targetTitle) {
  const grip = card(page, title).getByRole('button', { name: 'Drag to reorder', exact: true });
  const from = await grip.boundingBox();
  const to = await card(page, targetTitle).boundingBox();
  const x = from.x + from.width / 2;
  const y = from.y + from.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 5, y + 7, { steps: 3 });
  await page.mouse.move(to.x + from.width / 2 + 6, to.y + to.height / 2, { steps: 10 });
  await page.mouse.up();
}

/** The board's tasks on disk as [title, column, sortOrder], once `ready` holds for them. */
async function boardOnDisk(file, ready, what) {
  return pollUntil(async () => {
    try {
      const { tasks } = JSON.parse(await readFile(file('.kivo-daily/board.json'), 'utf8'));
      const rows = tasks.map((x) => [x.title, x.column, x.sortOrder]).sort((a, b) => (a[0] < b[0] ? -1 : 1));
      return ready(rows) ? rows : null;
    } catch {
      return null;
    }
  }, { what });
}

const focusedName = (page) =>
  page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent ?? null);

describe('keyboard flows in desktop mode', { skip }, () => {
  it('cards moved by keys land where the same moves by drag land, with each step announced', async (t) => {
    const byKeys = await openDesktop(t, (home) => seedWorkspace(home, 'light'), { reducedMotion: 'reduce' });
    const byDrag = await openDesktop(t, (home) => seedWorkspace(home, 'light'));
    for (const { page } of [byKeys, byDrag]) {
      await button(page, 'Board').click();
      await card(page, 'Plan the week').waitFor();
    }

    const { page } = byKeys;
    const said = page.locator('[id^="DndLiveRegion"]');
    const announced = (words) =>
      pollUntil(async () => (await said.textContent()) === words, { what: `"${words}"` }).catch(async (error) => {
        throw new Error(`${error.message}; the live region says "${await said.textContent()}"`);
      });
    const grip = (title) => card(page, title).getByRole('button', { name: 'Drag to reorder', exact: true });
    // The drag library starts listening for the arrow keys in a timer queued at the pick-up; a timer
    // queued after the announcement runs after it, so the next key is never pressed before it listens.
    // The keys pick the next place from where the cards are drawn, so a pick-up waits until the board
    // has drawn the last change: every card where the frame before had it.
    const settled = async () => {
      let last = null;
      await pollUntil(async () => {
        const boxes = JSON.stringify(
          await page.locator('[data-task-id]').evaluateAll((cards) =>
            cards.map((element) => [element.dataset.taskId, Math.round(element.getBoundingClientRect().top)]),
          ),
        );
        const same = boxes === last;
        last = boxes;
        if (!same) await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
        return same;
      }, { what: 'the board drawn' });
    };
    // Cards drawn top to bottom in this order (the board has drawn the last move).
    const drawnInOrder = (titles) =>
      pollUntil(async () => {
        const tops = await Promise.all(titles.map(async (title) => (await card(page, title).boundingBox())?.y ?? NaN));
        return tops.every((top, index) => index === 0 || tops[index - 1] < top);
      }, { what: `${titles.join(', ')} drawn in this order` });
    const pickUp = async (title, key, words) => {
      await settled();
      await grip(title).focus();
      await page.keyboard.press(key);
      await announced(words);
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve)));
    };

    // Down twice within Todo, then drop.
    await pickUp('Write the report', 'Space', 'Picked up Write the report. Position 1 of 3 in Todo.');
    await page.keyboard.press('ArrowDown');
    await announced('Moving Write the report. Position 2 of 3 in Todo.');
    await page.keyboard.press('ArrowDown');
    await announced('Moving Write the report. Position 3 of 3 in Todo.');
    await page.keyboard.press('Space');
    await announced('Dropped Write the report. Position 3 of 3 in Todo.');
    await boardOnDisk(byKeys.file, (rows) => rows.find((row) => row[0] === 'Write the report')[2] === 3, 'the reorder on disk');

    // Right into In Progress, then drop; a pick-up cancelled with Escape changes nothing.
    await drawnInOrder(['Call the bank', 'Plan the week', 'Write the report']);
    await pickUp('Call the bank', 'Enter', 'Picked up Call the bank. Position 1 of 3 in Todo.');
    await page.keyboard.press('ArrowRight');
    await announced('Moving Call the bank. Position 2 of 3 in In Progress.');
    await page.keyboard.press('Enter');
    await announced('Dropped Call the bank. Position 2 of 3 in In Progress.');
    const keys = await boardOnDisk(
      byKeys.file,
      (rows) => rows.find((row) => row[0] === 'Call the bank')[1] === 'col_doing',
      'the move on disk',
    );
    await drawnInOrder(['Fix the lamp', 'Call the bank', 'Read the book']);
    await drawnInOrder(['Plan the week', 'Write the report']);
    await pickUp('Plan the week', 'Space', 'Picked up Plan the week. Position 1 of 2 in Todo.');
    await page.keyboard.press('ArrowRight');
    await announced('Moving Plan the week. Position 2 of 4 in In Progress.');
    await page.keyboard.press('Escape');
    await announced('Cancelled. Plan the week stays at position 1 of 2 in Todo.');

    // The same two moves by drag.
    await dragOnto(byDrag.page, 'Write the report', 'Plan the week');
    await boardOnDisk(byDrag.file, (rows) => rows.find((row) => row[0] === 'Write the report')[2] === 3, 'the dragged reorder');
    await dragOnto(byDrag.page, 'Call the bank', 'Fix the lamp');
    const drag = await boardOnDisk(
      byDrag.file,
      (rows) => rows.find((row) => row[0] === 'Call the bank')[1] === 'col_doing',
      'the dragged move',
    );
    assert.deepEqual(keys, drag);
    assert.deepEqual(keys, [
      ['Call the bank', 'col_doing', 1.5],
      ['Fix the lamp', 'col_doing', 1],
      ['Plan the week', 'col_todo', 2],
      ['Read the book', 'col_doing', 2],
      ['Write the report', 'col_todo', 3],
    ]);

    // A dialog gives the focus back to its opener; with reduced motion nothing pulses.
    await card(page, 'Fix the lamp').getByRole('button', { name: /^Fix the lamp/ }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('dialog', { name: 'Edit task' }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('dialog', { name: 'Edit task' }).waitFor({ state: 'detached' });
    assert.match(await focusedName(page), /^Fix the lamp/);
    await button(page, 'Meeting').click();
    const pulsing = page.locator('.animate-ping').first();
    await pulsing.waitFor({ state: 'attached' });
    assert.equal(await pulsing.evaluate((element) => getComputedStyle(element).animationIterationCount), '1');
    assert.deepEqual(byKeys.pageErrors, []);
  });

  it('a day opened from the calendar by keys, and a file opened from the tree by keys, are written on disk', async (t) => {
    const { page, file, pageErrors } = await openDesktop(t, (home) => seedWorkspace(home, 'dark'));
    await noteEditorOf(page).waitFor();
    const today = new Date();
    const todayKey = keyOf(today);

    // Right a day, Page Up a month back (the day kept or the month's last), Enter opens it.
    const next = new Date(today.getFullYear(), today.getMonth(), today.getDate() + 1);
    const lastOfPrevious = new Date(next.getFullYear(), next.getMonth(), 0).getDate();
    const target = keyOf(new Date(next.getFullYear(), next.getMonth() - 1, Math.min(next.getDate(), lastOfPrevious)));
    await button(page, todayKey).focus();
    await page.keyboard.press('ArrowRight');
    await pollUntil(async () => (await focusedName(page)) === keyOf(next), { what: 'the next day focused' });
    await page.keyboard.press('PageUp');
    await pollUntil(async () => (await focusedName(page)) === target, { what: `${target} focused` });
    await page.keyboard.press('Enter');
    await pollUntil(async () => (await button(page, target).getAttribute('aria-pressed')) === 'true', { what: `${target} selected` });
    await noteEditorOf(page).fill('opened by keys');
    await pollUntil(async () => (await readText(file(dailyPath(target)))) === 'opened by keys', { what: `${target} on disk` });

    // The tree: Right opens a folder and moves into it, Down moves, Enter opens the file.
    const tree = page.getByRole('list', { name: 'Workspace files' });
    const notes = tree.getByRole('button', { name: 'Notes', exact: true });
    await notes.focus();
    if ((await notes.getAttribute('aria-expanded')) === 'true') {
      await page.keyboard.press('ArrowLeft');
      await pollUntil(async () => (await notes.getAttribute('aria-expanded')) === 'false', { what: 'Notes closed' });
    }
    await page.keyboard.press('ArrowRight');
    await pollUntil(async () => (await notes.getAttribute('aria-expanded')) === 'true', { what: 'Notes open' });
    await page.keyboard.press('ArrowRight');
    const focusedPath = () => page.evaluate(() => document.activeElement?.getAttribute('data-path') ?? null);
    await pollUntil(async () => (await focusedPath()) === 'Notes/Project', { what: 'the first row inside Notes focused' });
    await page.keyboard.press('ArrowDown');
    await pollUntil(async () => (await focusedPath()) === 'Notes/Ideas.md', { what: 'Ideas.md focused' });
    await page.keyboard.press('Shift+F10');
    const menu = page.getByRole('menu', { name: 'Actions for Notes/Ideas.md' });
    await menu.waitFor();
    assert.equal(await focusedName(page), 'Open');
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    await tree.getByRole('button', { name: 'Ideas.md', exact: true }).focus();
    await page.keyboard.press('Enter');
    await pollUntil(async () => (await noteTextOf(page)) === '# Ideas', { what: 'Ideas.md open' });
    await noteEditorOf(page).fill('# Ideas\nby keys');
    await pollUntil(async () => (await readText(file('Notes/Ideas.md'))) === '# Ideas\nby keys', { what: 'Ideas.md on disk' });
    assert.deepEqual(pageErrors, []);
  });
});
