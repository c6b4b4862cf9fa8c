// Two Workspaces kept in step by two real Syncthing instances on loopback, each opened by its own
// back end (the loopback bridge with its own home) and shown in Chromium: edits on both sides that
// Syncthing turns into conflict copies, an outside change right after an own save, and a large
// transfer. Files are checked on disk; every wait is a poll with a deadline.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { readFile, readdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { bridgeSkipReason, makeHome, startBridge } from './support/bridge.mjs';
import { launchBrowser, saveScreenshot } from './support/browser.mjs';
import { noteTextOf } from './support/note_editor.mjs';
import { pollUntil } from './support/poll.mjs';
import { startSyncthingPair, syncthingSkipReason } from './support/syncthing.mjs';

const skip = bridgeSkipReason() ?? syncthingSkipReason() ?? false;
const pad = (value) => String(value).padStart(2, '0');
const keyOf = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
const TODAY = keyOf(new Date());
const dailyPath = (key) => `Daily/${key.slice(0, 4)}/${key.slice(5, 7)}/${key}.md`;
// A deadline, not a speed check: on a loaded machine two devices can take a minute to meet again.
const SYNC_TIMEOUT = { timeoutMs: 120_000 };

function task(id, title) {
  return {
    id,
    title,
    note: '',
    ownerName: '',
    ownerEmail: '',
    status: 'todo',
    column: 'col_todo',
    sortOrder: 1,
    createdAt: 1700000000000,
    updatedAt: 1700000000000,
  };
}

/** The back end's change events, as they arrive on its event stream. */
async function collectEvents(bridge) {
  const events = [];
  const controller = new AbortController();
  const response = await fetch(`${bridge.origin}/events?token=${bridge.token}`, { signal: controller.signal });
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let buffer = '';
  void (async () => {
    try {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) return;
        buffer += decoder.decode(value, { stream: true });
        let cut;
        while ((cut = buffer.indexOf('\n\n')) >= 0) {
          const block = buffer.slice(0, cut);
          buffer = buffer.slice(cut + 2);
          const data = block.split('\n').find((line) => line.startsWith('data:'));
          if (data) events.push({ ...JSON.parse(data.slice(5)), at: Date.now() });
        }
      }
    } catch {
      // aborted at the end
    }
  })();
  return { events, stop: () => controller.abort() };
}

/** One side: its home, back end, Workspace folder, event stream and page. */
async function openSide(name, browserContext, { bootstrap }) {
  const home = await makeHome();
  const bridge = await startBridge(home.home);
  const root = home.defaultWorkspace;
  if (bootstrap) {
    const reply = await bridge.post('/invoke/bootstrap_workspace', {});
    assert.equal(reply.body?.ok, true, JSON.stringify(reply.body));
  }
  const invoke = async (command, args = {}) => {
    const reply = await bridge.post(`/invoke/${command}`, args);
    assert.equal(reply.body?.ok, true, `${name} ${command}: ${JSON.stringify(reply.body)}`);
    return reply.body.value;
  };
  return {
    name,
    home,
    bridge,
    root,
    invoke,
    file: (relative) => path.join(root, relative),
    read: (relative) => readFile(path.join(root, relative), 'utf8').catch(() => null),
    page: null,
    events: null,
    listings: [],
    async open() {
      this.events = await collectEvents(bridge);
      this.page = await browserContext.newPage();
      this.page.on('request', (request) => {
        // A refresh of the lists: the changed paths described, or the whole Workspace listed.
        if (/\/invoke\/(describe_workspace_paths|list_workspace_files)$/.test(request.url())) this.listings.push(Date.now());
      });
      await this.page.goto(bridge.url);
      await this.page.getByRole('textbox', { name: 'Note text', exact: true }).waitFor({ timeout: 30_000 });
    },
    async close() {
      this.events?.stop();
      await this.page?.close();
      await bridge.stop();
      await home.remove();
    },
  };
}

/** Polls until `count()` has not changed for 1.5 s (a burst is over), within the sync deadline. */
async function quiet(count, what) {
  let last = count();
  let since = Date.now();
  await pollUntil(
    () => {
      const now = count();
      if (now !== last) {
        last = now;
        since = Date.now();
      }
      return Date.now() - since >= 1500;
    },
    { ...SYNC_TIMEOUT, intervalMs: 100, what },
  );
}

/** The names in a folder of one side that a sync tool made as conflict copies. */
async function conflictCopies(side, folder) {
  const names = await readdir(side.file(folder)).catch(() => []);
  // Syncthing's own temporary files (a transfer it gave up, kept to resume) are not copies.
  return names.filter((name) => name.includes('.sync-conflict-') && !/^(\.syncthing\.|~syncthing~)/.test(name));
}

describe('a Workspace kept in step by Syncthing', { skip, timeout: 900_000 }, () => {
  let a;
  let b;
  let sync;
  let browser;
  const timings = {};
  const started = Date.now();

  before(async () => {
    browser = await launchBrowser({ viewport: { width: 1280, height: 820 } });
    a = await openSide('A', browser.context, { bootstrap: true });
    b = await openSide('B', browser.context, { bootstrap: false });
    sync = await startSyncthingPair([a.root, b.root]);
    // B's Workspace arrives from A: the same settings and board, no conflict to begin with.
    await pollUntil(() => existsSync(b.file('.kivo-daily/settings.json')) && existsSync(b.file('.kivo-daily/board.json')), {
      ...SYNC_TIMEOUT,
      what: "A's Workspace to reach B",
    });
    await pollUntil(async () => (await b.read('.kivo-daily/board.json')) === (await a.read('.kivo-daily/board.json')), {
      ...SYNC_TIMEOUT,
      what: 'the board to arrive whole',
    });
    await a.open();
    await b.open();
    timings.setup = Date.now() - started;
  });

  after(async () => {
    await a?.close();
    await b?.close();
    await sync?.stop();
    await browser?.close();
    console.log(`sync e2e timings (ms): ${JSON.stringify({ ...timings, total: Date.now() - started })}`);
  });

  /** Both sides change files unaware of each other, B after A (so B's versions win), then meet. */
  async function concurrently(onA, onB) {
    await sync.pause();
    await pollUntil(async () => !(await sync.connected()), { ...SYNC_TIMEOUT, what: 'the devices to part' });
    await onA();
    await onB();
    await sync.scan();
    await sync.resume();
    await pollUntil(() => sync.connected(), { ...SYNC_TIMEOUT, what: 'the devices to meet again' });
  }

  it('board edits made on both sides are merged by task id and shown on both sides; the copy goes to recovery', async () => {
    const begin = Date.now();
    await concurrently(
      () => a.invoke('save_board_tasks', { tasks: [task('from-a', 'Task added on A')] }),
      () => b.invoke('save_board_tasks', { tasks: [task('from-b', 'Task added on B')] }),
    );
    for (const side of [a, b]) {
      await pollUntil(
        async () => {
          const board = JSON.parse((await side.read('.kivo-daily/board.json')) ?? '{"tasks":[]}');
          return ['from-a', 'from-b'].every((id) => board.tasks.some((t) => t.id === id));
        },
        { ...SYNC_TIMEOUT, what: `both tasks in ${side.name}'s board.json` },
      );
    }
    for (const side of [a, b]) {
      await side.page.getByRole('navigation', { name: 'Views' }).getByRole('button', { name: 'Board', exact: true }).click();
      await side.page.getByText('Task added on A', { exact: true }).first().waitFor(SYNC_TIMEOUT);
      await side.page.getByText('Task added on B', { exact: true }).first().waitFor(SYNC_TIMEOUT);
      await side.page.getByRole('navigation', { name: 'Views' }).getByRole('button', { name: 'Notes', exact: true }).click();
    }
    await pollUntil(async () => (await conflictCopies(a, '.kivo-daily')).length + (await conflictCopies(b, '.kivo-daily')).length === 0, {
      ...SYNC_TIMEOUT,
      what: 'no board copy left beside board.json',
    }).catch(async (error) => {
      const state = async (side) => ({
        internal: await readdir(side.file('.kivo-daily')),
        events: side.events.events.filter((e) => e.relativePath.startsWith('.kivo-daily')),
        board: await side.read('.kivo-daily/board.json'),
      });
      throw new Error(`${error.message}\nA: ${JSON.stringify(await state(a))}\nB: ${JSON.stringify(await state(b))}`);
    });
    const recovered = [...(await readdir(a.file('.kivo-daily/recovery'))), ...(await readdir(b.file('.kivo-daily/recovery')))];
    assert.ok(
      recovered.some((name) => name.startsWith('board.sync-conflict-') && name.includes('.conflict-copy.')),
      `a board copy in recovery: ${recovered.join(', ')}`,
    );
    timings.board = Date.now() - begin;
  });

  it("a daily note changed on both sides: the losing side's tab shows the banner, and \"Use other version\" saves its text and moves the copy", async () => {
    const begin = Date.now();
    const note = dailyPath(TODAY);
    await concurrently(
      () => a.invoke('save_daily_note', { date: TODAY, content: 'written on A', expectedRevision: null, force: true }),
      () => b.invoke('save_daily_note', { date: TODAY, content: 'written on B', expectedRevision: null, force: true }),
    );
    // B's text wins; A's is kept as a copy beside the note, on both sides once it has travelled.
    await pollUntil(async () => (await a.read(note)) === 'written on B', { ...SYNC_TIMEOUT, what: "B's text on A" });
    const folder = path.dirname(note);
    const [copyName] = await pollUntil(async () => {
      const copies = await conflictCopies(a, folder);
      return copies.length > 0 ? copies : null;
    }, { ...SYNC_TIMEOUT, what: 'the note copy on A' });
    const copy = `${folder}/${copyName}`;
    assert.equal(await a.read(copy), 'written on A');

    const page = a.page;
    await page.getByRole('tab', { name: 'Today', exact: true }).click();
    const banner = page.getByRole('region', {
      name: `Another device changed this note at the same time. Its version was kept as ${copy}.`,
    });
    await banner.waitFor(SYNC_TIMEOUT);
    await pollUntil(async () => (await noteTextOf(page)) === 'written on B', { what: "the tab to show B's text" });
    await saveScreenshot(page, 'sync-conflict-banner.png');
    await banner.getByRole('button', { name: 'Use other version', exact: true }).click();
    await pollUntil(async () => (await a.read(note)) === 'written on A', { what: 'the note to hold the other version' });
    await pollUntil(async () => (await a.read(copy)) === null, { what: 'the copy to leave the Daily folder' });
    assert.ok((await readdir(a.file('.kivo-daily/recovery'))).some((name) => name.startsWith(copyName)));
    await banner.waitFor({ state: 'detached' });
    // Undo brings the tab's text back as one step.
    assert.equal(await noteTextOf(page), 'written on A');
    // The settled note reaches B; the copy leaves B's folder too.
    await pollUntil(async () => (await b.read(note)) === 'written on A' && (await b.read(copy)) === null, {
      ...SYNC_TIMEOUT,
      what: 'the settled note on B',
    });
    timings.daily = Date.now() - begin;
  });

  it('a document changed on both sides: Compare, Open other version and Keep this version', async () => {
    const begin = Date.now();
    const doc = 'Notes/Plan.md';
    await a.invoke('save_workspace_file', { relativePath: doc, content: 'plan v1', expectedRevision: null, force: false });
    await pollUntil(async () => (await b.read(doc)) === 'plan v1', { ...SYNC_TIMEOUT, what: 'the plan on B' });
    await concurrently(
      () => a.invoke('save_workspace_file', { relativePath: doc, content: 'plan from A', expectedRevision: null, force: true }),
      () => b.invoke('save_workspace_file', { relativePath: doc, content: 'plan from B', expectedRevision: null, force: true }),
    );
    const [copyName] = await pollUntil(async () => {
      const copies = await conflictCopies(a, 'Notes');
      return copies.length > 0 && (await a.read(doc)) === 'plan from B' ? copies : null;
    }, { ...SYNC_TIMEOUT, what: 'the document copy on A' });
    const copy = `Notes/${copyName}`;

    const page = a.page;
    const tree = page.getByRole('list', { name: 'Workspace files' });
    const notesFolder = tree.getByRole('button', { name: 'Notes', exact: true });
    if ((await notesFolder.getAttribute('aria-expanded')) !== 'true') await notesFolder.click();
    // The copy sits right under its file, with the badge.
    const rows = await tree.getByRole('button').allInnerTexts();
    const at = rows.findIndex((text) => text.trim() === 'Plan.md');
    assert.ok(at >= 0, rows.join(' | '));
    assert.match(rows[at + 1], new RegExp(`${copyName.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\s*Conflict`, 'i'));
    await tree.getByRole('button', { name: 'Plan.md', exact: true }).click();

    const banner = page.getByRole('region', {
      name: `Another device changed this note at the same time. Its version was kept as ${copy}.`,
    });
    await banner.waitFor(SYNC_TIMEOUT);
    await banner.getByRole('button', { name: 'Compare', exact: true }).click();
    const compare = page.getByRole('dialog', { name: 'Compare versions' });
    await compare.waitFor();
    assert.equal(await compare.getByRole('textbox', { name: 'This version' }).inputValue(), 'plan from B');
    assert.equal(await compare.getByRole('textbox', { name: 'Other version' }).inputValue(), 'plan from A');
    await saveScreenshot(page, 'sync-compare.png');
    await compare.getByRole('button', { name: 'Close', exact: true }).click();
    await compare.waitFor({ state: 'detached' });

    await banner.getByRole('button', { name: 'Open other version', exact: true }).click();
    await page.getByRole('tab', { selected: true, name: new RegExp(copyName.replace(/\.md$/, '').slice(0, 10)) }).waitFor();
    await pollUntil(async () => (await noteTextOf(page)) === 'plan from A', { what: 'the copy in its tab' });
    await page.getByRole('tab', { name: 'Plan', exact: true }).click();

    await banner.getByRole('button', { name: 'Keep this version', exact: true }).click();
    await pollUntil(async () => (await a.read(copy)) === null, { what: 'the copy to leave Notes' });
    assert.equal(await a.read(doc), 'plan from B');
    assert.ok((await readdir(a.file('.kivo-daily/recovery'))).some((name) => name.startsWith(copyName)));
    await banner.waitFor({ state: 'detached' });
    timings.document = Date.now() - begin;
  });

  it('an outside change 0.2 s after an own save is reported at once', async () => {
    const begin = Date.now();
    const doc = 'Notes/Quick.md';
    const saved = await a.invoke('save_workspace_file', { relativePath: doc, content: 'own', expectedRevision: null, force: false });
    assert.equal(saved.relativePath, doc);
    const from = a.events.events.length;
    await new Promise((resolve) => setTimeout(resolve, 200)); // the gap under test, not a wait for an event
    await writeFile(a.file(doc), 'changed by another program');
    await pollUntil(() => a.events.events.slice(from).some((e) => e.relativePath === doc), {
      timeoutMs: 3000,
      what: 'the event of the outside change',
    });
    timings.quickChange = Date.now() - begin;
  });

  it('a 5 MB document arrives whole, with no event for the temporary files and one refresh of the lists', async () => {
    const begin = Date.now();
    const doc = 'Notes/Big.md';
    const text = 'x'.repeat(5 * 1024 * 1024 - 1) + '\n';
    // The refreshes of the steps before are over: nothing new on A's page or stream for a while.
    await quiet(() => a.events.events.length + a.listings.length, "A's earlier refreshes to end");
    const fromEvent = a.events.events.length;
    const fromListing = a.listings.length;
    await writeFile(b.file(doc), text);
    await sync.scan();
    await pollUntil(async () => (await a.read(doc))?.length === text.length, { ...SYNC_TIMEOUT, what: 'the 5 MB document on A' });
    const tree = a.page.getByRole('list', { name: 'Workspace files' });
    await tree.getByRole('button', { name: 'Big.md', exact: true }).waitFor(SYNC_TIMEOUT);
    await quiet(() => a.events.events.length + a.listings.length, "A's events and refreshes to settle");
    const events = a.events.events.slice(fromEvent);
    assert.ok(events.some((e) => e.relativePath === doc), JSON.stringify(events));
    assert.deepEqual(events.filter((e) => /syncthing/.test(e.relativePath)), []);
    assert.equal(a.listings.length - fromListing, 1, `events: ${JSON.stringify(events)}, listings at ${a.listings.slice(fromListing)}`);
    timings.transfer = Date.now() - begin;
  });
});
