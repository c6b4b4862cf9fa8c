// The task board end to end: desktop mode through the bridge with board.json checked on disk, browser
// mode with IndexedDB across a reload, and screenshots of the board, the editor and the meeting overlay.
import assert from 'node:assert/strict';
import { readFile, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { bridgeSkipReason, makeHome, startBridge } from './support/bridge.mjs';
import { launchBrowser, saveScreenshot } from './support/browser.mjs';
import { dumpDatabase } from './support/idb.mjs';
import { distDir } from './support/paths.mjs';
import { pollUntil } from './support/poll.mjs';
import { BLANK_PAGE, startStaticServer } from './support/static_server.mjs';

const region = (page, name) => page.getByRole('region', { name, exact: true });

/** The card whose body button starts with the title. */
function card(page, title) {
  return page.locator('[data-task-id]').filter({ has: page.getByRole('button', { name: new RegExp(`^${title}`) }) });
}

async function openBoard(page) {
  await page.getByRole('button', { name: 'Board', exact: true }).click();
  await page.getByRole('heading', { name: 'Board', exact: true }).waitFor();
}

async function addTask(page, column, title) {
  const area = region(page, column);
  await area.getByRole('button', { name: 'Add task', exact: true }).click();
  await area.getByPlaceholder('Task title…').fill(title);
  await area.getByPlaceholder('Task title…').press('Enter');
  await card(page, title).waitFor();
}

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

describe('board in desktop mode', { skip: bridgeSkipReason() ?? false }, () => {
  it('adding, cycling, dragging and clearing leave board.json on disk; an outside edit shows up', async (t) => {
    const home = await makeHome();
    t.after(() => home.remove());
    const bridge = await startBridge(home.home);
    t.after(() => bridge.stop());
    const browser = await launchBrowser();
    t.after(() => browser.close());
    const { page, pageErrors } = browser;
    await page.goto(bridge.url);
    await openBoard(page);

    const boardFile = path.join(home.defaultWorkspace, '.kivo-daily', 'board.json');
    const readBoard = async () => JSON.parse(await readFile(boardFile, 'utf8'));
    const onDisk = (predicate, what) =>
      pollUntil(async () => {
        try {
          const board = await readBoard();
          return predicate(board.tasks) ? board : null;
        } catch {
          return null;
        }
      }, { what });

    for (const title of ['Alpha', 'Beta', 'Gamma']) await addTask(page, 'Todo', title);
    for (const title of ['Xeno', 'Yarn', 'Zeal']) await addTask(page, 'In Progress', title);
    let board = await onDisk((tasks) => tasks.length === 6, 'six tasks in board.json');
    assert.equal(board.format, 'kivo-daily-board');
    assert.equal(board.schemaVersion, 1);
    assert.deepEqual(
      board.tasks.map((x) => [x.title, x.column, x.sortOrder, x.status]),
      [
        ['Alpha', 'col_todo', 1, 'todo'],
        ['Beta', 'col_todo', 2, 'todo'],
        ['Gamma', 'col_todo', 3, 'todo'],
        ['Xeno', 'col_doing', 1, 'todo'],
        ['Yarn', 'col_doing', 2, 'todo'],
        ['Zeal', 'col_doing', 3, 'todo'],
      ],
    );
    assert.equal(await page.getByText('6 tasks · 0 done', { exact: true }).count(), 1);

    await card(page, 'Beta').getByRole('button', { name: 'Status: Todo — click to advance', exact: true }).click();
    board = await onDisk((tasks) => tasks[1].status === 'in_progress', 'Beta in progress');
    assert.equal(board.tasks[1].column, 'col_todo');
    assert.equal(await page.getByRole('dialog').count(), 0, 'the badge opens no editor');

    const before = board.tasks;
    await dragOnto(page, 'Alpha', 'Yarn');
    board = await onDisk((tasks) => tasks[0].column === 'col_doing', 'Alpha moved');
    assert.deepEqual(
      { column: board.tasks[0].column, sortOrder: board.tasks[0].sortOrder, status: board.tasks[0].status },
      { column: 'col_doing', sortOrder: 2.5, status: 'todo' },
    );
    assert.deepEqual(board.tasks.slice(1), before.slice(1), 'no other task changed');
    // The file is written before the reply reaches the page, so the drawn order may follow a moment later.
    const inProgressOrder = () =>
      region(page, 'In Progress')
        .getByRole('button', { name: /^(Xeno|Yarn|Zeal|Alpha)/ })
        .allInnerTexts()
        .then((texts) => texts.map((x) => x.split('\n')[0]));
    const expectedOrder = ['Xeno', 'Yarn', 'Alpha', 'Zeal'];
    await pollUntil(async () => (await inProgressOrder()).join() === expectedOrder.join(), {
      what: 'Alpha drawn between Yarn and Zeal',
    }).catch(() => {});
    assert.deepEqual(await inProgressOrder(), expectedOrder);

    // A press on the grip without a 6 px move neither drags nor opens the editor.
    await card(page, 'Gamma').getByRole('button', { name: 'Drag to reorder', exact: true }).click();
    assert.equal(await page.getByRole('dialog').count(), 0);

    // An outside edit: a renamed title and a done task in the hidden Parking Lot. The back end takes
    // changes to a file within a second of its own write of it for that write, so wait that out.
    const { mtimeMs } = await stat(boardFile);
    await pollUntil(() => Date.now() - mtimeMs > 1500, { what: 'the own-write window to pass' });
    const outside = structuredClone(board);
    outside.tasks[2].title = 'Gamma from outside';
    outside.tasks.push({ ...outside.tasks[3], id: 'outside-1', title: 'Parked and done', column: 'col_parking', status: 'done', sortOrder: 1 });
    await writeFile(boardFile, JSON.stringify(outside, null, 2) + '\n');
    await card(page, 'Gamma from outside').waitFor();
    await page.getByText('7 tasks · 1 done', { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Parking Lot (1)', exact: true }).waitFor();

    const questions = [];
    page.on('dialog', (dialog) => {
      questions.push(dialog.message());
      void dialog.accept();
    });
    await page.getByRole('button', { name: 'Clear done', exact: true }).click();
    board = await onDisk((tasks) => tasks.length === 6, 'the done task cleared');
    assert.deepEqual(questions, ['Remove 1 completed task from the Board?']);
    assert.equal(board.tasks.some((x) => x.status === 'done'), false);
    await page.getByRole('button', { name: 'Parking Lot (0)', exact: true }).waitFor();
    assert.deepEqual(pageErrors, []);
  });
});

describe('board in browser mode', () => {
  let server;
  before(async () => {
    server = await startStaticServer(distDir);
  });
  after(async () => {
    await server?.close();
  });

  it('keeps added and changed tasks in IndexedDB across a reload', async (t) => {
    const browser = await launchBrowser();
    t.after(() => browser.close());
    const { page, pageErrors } = browser;
    await page.goto(server.url + '/');
    await openBoard(page);
    await addTask(page, 'Done', 'Stays here');
    await card(page, 'Stays here').getByRole('button', { name: 'Status: Todo — click to advance', exact: true }).click();
    await card(page, 'Stays here').getByRole('button', { name: 'Status: In Progress — click to advance', exact: true }).waitFor();
    await pollUntil(async () => (await dumpDatabase(page))?.boardTasks?.[0]?.status === 'in_progress', { what: 'the saved status' });

    await page.reload();
    await openBoard(page);
    await card(page, 'Stays here').getByRole('button', { name: 'Status: In Progress — click to advance', exact: true }).waitFor();
    const db = await dumpDatabase(page);
    assert.deepEqual(
      db.boardTasks.map((x) => [x.title, x.column, x.status, x.sortOrder]),
      [['Stays here', 'col_done', 'in_progress', 1]],
    );
    assert.deepEqual(pageErrors, []);
  });

  const now = Date.UTC(2025, 2, 4, 9, 30);
  const seeded = [
    ['Draft the quarterly plan', 'col_todo', 'todo', 'Ana', 'Outline goals, owners and the three big bets for the quarter.'],
    ['Renew the domain', 'col_todo', 'important', '', ''],
    ['Review pull requests', 'col_doing', 'in_progress', 'Ben', ''],
    ['Migrate the old wiki', 'col_doing', 'stopped', 'Chen', 'Waiting for the export tool.'],
    ['Ship release 1.4', 'col_done', 'done', 'Ana', ''],
    ['Write the changelog', 'col_done', 'done', '', ''],
    ['Try a new note layout', 'col_parking', 'todo', '', ''],
  ].map(([title, column, status, ownerName, note], index) => ({
    id: `seed-${index}`,
    title,
    note,
    ownerName,
    ownerEmail: ownerName ? `${ownerName.toLowerCase()}@example.com` : '',
    status,
    column,
    sortOrder: index + 1,
    createdAt: now - 86_400_000 * (index + 2),
    updatedAt: now - 3_600_000 * index,
  }));

  for (const theme of ['light', 'dark']) {
    for (const [width, height] of [[1280, 820], [900, 600]]) {
      it(`screenshots: board, editor and meeting overlay (${theme}, ${width}x${height})`, async (t) => {
        const browser = await launchBrowser({ viewport: { width, height } });
        t.after(() => browser.close());
        const { page, pageErrors } = browser;
        const snapshot = {
          schemaVersion: 1,
          dailyNotes: {},
          tasks: seeded,
          settings: { theme },
          workspace: { name: 'Team workspace', storageMode: 'browser' },
          migration: { status: 'pending', copiedAt: '2025-03-04T09:00:00.000Z', sourceKeys: [] },
          updatedAt: '2025-03-04T09:00:00.000Z',
        };
        await page.goto(server.url + BLANK_PAGE);
        await page.evaluate((text) => localStorage.setItem('kivo-daily-workspace-v1', text), JSON.stringify(snapshot));
        await page.goto(server.url + '/');
        await openBoard(page);
        await page.getByRole('button', { name: 'Parking Lot (1)', exact: true }).click();
        await region(page, 'Parking Lot').waitFor();
        const name = `board-${theme}-${width}x${height}`;
        await saveScreenshot(page, `${name}.png`);

        await card(page, 'Migrate the old wiki').getByRole('button', { name: /^Migrate the old wiki/ }).click();
        await page.getByRole('dialog', { name: 'Edit task' }).waitFor();
        await saveScreenshot(page, `${name}-editor.png`);
        await page.keyboard.press('Escape');

        await page.getByRole('button', { name: 'Meeting', exact: true }).click();
        await page.getByRole('dialog', { name: 'Meeting in progress' }).waitFor();
        await page.getByRole('dialog', { name: 'Meeting in progress' }).getByText('00:01').waitFor();
        await saveScreenshot(page, `${name}-meeting.png`);
        assert.deepEqual(pageErrors, []);
      });
    }
  }
});
