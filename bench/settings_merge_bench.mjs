// Merging a large backup through the settings panel, in Chromium (prints figures):
//   npm run build && node bench/settings_merge_bench.mjs [browser|desktop|both]
// A Workspace of 3,650 daily notes and 10,000 board tasks is restored from a backup, then a second
// backup of the same size (a tenth of its notes and tasks changed, a tenth new) is merged: the time
// from choosing the file to the conflict panel (preview), and from "Keep both" to the message
// (rule). While each step runs, a requestAnimationFrame loop records the gaps between frames; the
// goal is no frame longer than 100 ms. The page thread's longest task is printed beside it. Desktop
// mode runs against the real back end through the loopback bridge (build/kivo-daily-bridge, or
// $KIVO_BRIDGE).
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { bridgeSkipReason, makeHome, startBridge } from '../e2e/support/bridge.mjs';
import { launchBrowser } from '../e2e/support/browser.mjs';
import { distDir } from '../e2e/support/paths.mjs';
import { startStaticServer } from '../e2e/support/static_server.mjs';

const NOTES = 3650;
const TASKS = 10000;
const mode = process.argv[2] ?? 'both';

/** A deterministic pseudo-random generator, so every run merges the same data. */
function generator(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

const WORDS = 'plan review draft call write ship fix test read note idea meeting garden budget travel family book'.split(' ');

function sentence(random, words) {
  return Array.from({ length: words }, () => WORDS[Math.floor(random() * WORDS.length)]).join(' ');
}

function dateKey(index) {
  return new Date(Date.UTC(2016, 0, 1) + index * 86400000).toISOString().slice(0, 10);
}

/** The current Workspace and a backup to merge into it: a tenth changed, a tenth new. */
function corpus() {
  const random = generator(42);
  const notes = {};
  for (let i = 0; i < NOTES; i += 1) {
    notes[dateKey(i)] = `# ${dateKey(i)}\n\n## Focus\n\n- [ ] ${sentence(random, 8)}\n- [x] ${sentence(random, 6)}\n\n## Notes\n\n${sentence(random, 40)}\n`;
  }
  const tasks = [];
  for (let i = 0; i < TASKS; i += 1) {
    tasks.push({
      id: `task-${i}`,
      title: sentence(random, 5),
      note: sentence(random, 12),
      ownerName: 'Alex Example',
      ownerEmail: 'alex@example.com',
      status: ['todo', 'in_progress', 'done', 'important', 'stopped'][i % 5],
      column: ['col_todo', 'col_doing', 'col_done', 'col_parking'][i % 4],
      sortOrder: i,
      createdAt: 1700000000000 + i,
      updatedAt: 1700000000000 + i,
    });
  }
  const incomingNotes = {};
  const keys = Object.keys(notes);
  for (let i = 0; i < keys.length; i += 1) {
    if (i % 10 === 0) incomingNotes[keys[i]] = `${notes[keys[i]]}\nEdited elsewhere: ${sentence(random, 10)}\n`;
    else if (i % 10 === 1) incomingNotes[dateKey(NOTES + i)] = `# New\n\n${sentence(random, 30)}\n`;
    else incomingNotes[keys[i]] = notes[keys[i]];
  }
  const incomingTasks = tasks.map((task, i) => {
    if (i % 10 === 0) return { ...task, title: `${task.title} (edited)`, updatedAt: task.updatedAt + 1 };
    if (i % 10 === 1) return { ...task, id: `${task.id}-new` };
    return task;
  });
  const snapshot = (dailyNotes, list) => ({
    schemaVersion: 1,
    dailyNotes,
    tasks: list,
    settings: { theme: 'dark' },
    workspace: { name: 'Benchmark', storageMode: 'browser' },
    migration: { status: 'complete', copiedAt: '2025-01-01T00:00:00.000Z', sourceKeys: [] },
    updatedAt: '2025-03-14T09:26:53.589Z',
  });
  const text = (data) => JSON.stringify({ format: 'kivo-daily-backup', exportedAt: '2025-03-14T09:26:53.589Z', data }, null, 2);
  return { base: text(snapshot(notes, tasks)), incoming: text(snapshot(incomingNotes, incomingTasks)) };
}

/**
 * Starts recording the gaps between animation frames in the page, and the page thread's long tasks
 * (over 50 ms). A long frame with no long task behind it is one the page's thread was free for: the
 * browser's other threads and processes did not get to draw it (on a loaded machine, the CPU).
 */
function startFrames(page) {
  return page.evaluate(() => {
    const record = { gaps: [], tasks: [], running: true };
    window.__frames = record;
    record.observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) record.tasks.push(entry.duration);
    });
    record.observer.observe({ type: 'longtask' });
    let last = performance.now();
    const tick = (now) => {
      record.gaps.push(now - last);
      last = now;
      if (record.running) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
}

async function stopFrames(page) {
  const { gaps, tasks } = await page.evaluate(() => {
    const record = window.__frames;
    record.running = false;
    for (const entry of record.observer.takeRecords()) record.tasks.push(entry.duration);
    record.observer.disconnect();
    return { gaps: record.gaps, tasks: record.tasks };
  });
  const sorted = [...gaps].sort((a, b) => a - b);
  return {
    frames: gaps.length,
    longest: sorted.at(-1) ?? 0,
    p95: sorted[Math.floor(sorted.length * 0.95)] ?? 0,
    over100: gaps.filter((gap) => gap > 100).length,
    longestTask: Math.max(0, ...tasks),
    tasksOver100: tasks.filter((task) => task > 100).length,
  };
}

// The waits below look only inside the dialog with plain selectors: a role or text query scans the
// whole page (the board's thousands of cards included) on every poll, which would itself block
// frames and be counted against the page.
const DIALOG = '[role="dialog"]';

function dialogButton(page, name) {
  return page.locator(`${DIALOG} button`).filter({ has: page.locator(`text="${name}"`) }).first();
}

async function chooseBackup(page, button, file) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), dialogButton(page, button).click()]);
  await chooser.setFiles(file);
}

/** Waits until an element of the dialog holds exactly a text matching `pattern`; fails on a failure message. */
async function dialogText(page, pattern) {
  const handle = await page.waitForFunction(
    ({ dialog, source }) => {
      const root = document.querySelector(dialog);
      if (!root) return null;
      const alert = root.querySelector('[role="alert"]');
      if (alert) return { failure: alert.textContent };
      const expected = new RegExp(source);
      for (const element of root.querySelectorAll('h1, h2, h3, [role="status"]')) {
        if (expected.test(element.textContent.trim())) return { text: element.textContent.trim() };
      }
      return null;
    },
    { dialog: DIALOG, source: pattern.source },
    { polling: 100, timeout: 600_000 },
  );
  const found = await handle.jsonValue();
  if (found.failure !== undefined) throw new Error(`the panel shows a failure: ${found.failure}`);
  return found.text;
}

/** One step: starts it, waits for what ends it, and answers its time and frame figures. */
async function step(page, start, done) {
  await startFrames(page);
  const began = performance.now();
  await start();
  await done();
  const ms = performance.now() - began;
  return { ms, ...(await stopFrames(page)) };
}

function print(label, figures) {
  const f = (n) => n.toFixed(0).padStart(6);
  console.log(
    `${label.padEnd(34)} ${f(figures.ms)} ms   frames ${String(figures.frames).padStart(4)}   longest frame ${f(figures.longest)} ms   p95 ${f(figures.p95)} ms   frames > 100 ms: ${figures.over100}   longest task ${f(figures.longestTask)} ms   tasks > 100 ms: ${figures.tasksOver100}`,
  );
}

async function run(label, page, files) {
  await page.getByRole('button', { name: 'Settings', exact: true }).waitFor();
  page.on('dialog', (dialog) => void dialog.accept());
  await page.getByRole('button', { name: 'Settings', exact: true }).click();
  await page.locator(DIALOG).waitFor();
  const restore = await step(
    page,
    () => chooseBackup(page, 'Replace from backup', files.base),
    () => dialogText(page, /^Backup restored\.$/),
  );
  print(`${label}: replace (seed)`, restore);
  let heading = '';
  const preview = await step(
    page,
    () => chooseBackup(page, 'Merge backup', files.incoming),
    async () => {
      heading = await dialogText(page, /merge conflicts? found$/);
    },
  );
  print(`${label}: merge preview (${heading.split(' ')[0]})`, preview);
  const rule = await step(
    page,
    () => dialogButton(page, 'Keep both').click(),
    () => dialogText(page, /^Backup (imported|merged) with \d+ conflicts? resolved\.$/),
  );
  print(`${label}: rule "Keep both"`, rule);
}

const folder = await mkdtemp(path.join(os.tmpdir(), 'kivo-merge-bench-'));
try {
  const { base, incoming } = corpus();
  const files = { base: path.join(folder, 'base.json'), incoming: path.join(folder, 'incoming.json') };
  await writeFile(files.base, base);
  await writeFile(files.incoming, incoming);
  console.log(
    `corpus: ${NOTES} notes + ${TASKS} tasks; backup files ${(Buffer.byteLength(base) / 1048576).toFixed(1)} MiB and ${(Buffer.byteLength(incoming) / 1048576).toFixed(1)} MiB`,
  );

  if (mode === 'browser' || mode === 'both') {
    const server = await startStaticServer(distDir);
    const browser = await launchBrowser();
    try {
      await browser.page.goto(server.url + '/');
      await run('browser', browser.page, files);
    } finally {
      await browser.close();
      await server.close();
    }
  }

  if (mode === 'desktop' || mode === 'both') {
    const reason = bridgeSkipReason();
    if (reason) {
      console.log(`desktop: skipped (${reason})`);
    } else {
      const home = await makeHome();
      const bridge = await startBridge(home.home);
      const browser = await launchBrowser();
      try {
        await browser.page.goto(bridge.url);
        await run('desktop', browser.page, files);
      } finally {
        await browser.close();
        await bridge.stop();
        await home.remove();
      }
    }
  }
} finally {
  await rm(folder, { recursive: true, force: true });
}
