// Content search as the page sees it, on the large Workspace (3,650 daily notes, 10,000 documents),
// beside `rg -i -l` on the same folder in the same run (prints the figures):
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/search_channel_bench.mjs window [build/kivo-daily] [rounds]
//   npm run build && node bench/search_channel_bench.mjs chromium [build/kivo-daily-bridge] [rounds]
// A query is put into "Search Workspace"; each round is timed from the search request leaving the page
// (the end of the field's pause, as the page's command trace `__KIVO_TRACE__` records it) to the
// reply in the page (command), to all results in the page (the results list holds them all, or the
// reply was taken when the list does not change), and to the end of the frame that shows them.
// Three queries: a common word (every document), a rare phrase (one document), an absent word.
// Beside them, where the time goes: the command invoked through the page's shell object alone (the
// channel's round trip with the reply parsed), parsing the reply's text again in the page, and making
// the set of matches; in Chromium also the back end alone (the command posted to the bridge from here).
// KIVO_SEARCH_UI=DIR serves another build of the interface; KIVO_SEARCH_COMPARE=DIR opens a second
// window (or page) serving that build and measures the two round by round; KIVO_SEARCH_DEBUG=1 prints
// each round's record (the list's changes and the frames around the reply).
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import os from 'node:os';
import { makeHome, startBridge } from '../e2e/support/bridge.mjs';
import { bootstrappedHome, copyHome } from './support/homes.mjs';
import { launchBrowser } from '../e2e/support/browser.mjs';
import { Window, until } from '../e2e/window/webdriver.mjs';
import { datesUpToToday, percentile, writeCorpus } from './support/workspace_corpus.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const mode = process.argv[2] ?? 'window';
const binary = path.resolve(
  process.argv[3] ?? path.join(here, '..', 'build', mode === 'window' ? 'kivo-daily' : 'kivo-daily-bridge'),
);
const ROUNDS = Number(process.argv[4] ?? 7);
const UI_DIR = process.env.KIVO_SEARCH_UI ? path.resolve(process.env.KIVO_SEARCH_UI) : undefined;
const COMPARE = process.env.KIVO_SEARCH_COMPARE ? path.resolve(process.env.KIVO_SEARCH_COMPARE) : undefined;
const QUERIES = [
  ['common word', 'for'],
  ['rare phrase', 'document 4242, linking'],
  ['absent word', 'zyzzogeton'],
];
const median = (values) => percentile(values, 0.5);

// In the page: every change of the results list is recorded with its time and the number of results it
// holds (the list draws only the rows in sight; the rest is padding of ROW_HEIGHT each), and every
// frame's start and end are recorded while a round runs.
const PROBE = `
  window.__KIVO_TRACE__ = [];
  const ROW_HEIGHT = 28;
  const bench = { changes: [], frames: [], framing: false };
  const shown = () => {
    const list = document.querySelector('ul[aria-label="Workspace search results"]');
    if (!list) return document.body.textContent.includes('No matching notes') ? 0 : -1;
    const padding = (parseFloat(list.style.paddingTop) || 0) + (parseFloat(list.style.paddingBottom) || 0);
    return Math.round(padding / ROW_HEIGHT) + list.children.length;
  };
  bench.shown = shown;
  new MutationObserver(() => bench.changes.push({ at: performance.now(), count: shown() })).observe(document.body, {
    subtree: true, childList: true, attributes: true, attributeFilter: ['style'],
  });
  const frame = () => {
    if (!bench.framing) return;
    const start = performance.now();
    const channel = new MessageChannel();
    channel.port1.onmessage = () => bench.frames.push({ start, end: performance.now() });
    channel.port2.postMessage(0);
    requestAnimationFrame(frame);
  };
  bench.startFrames = () => { bench.framing = true; bench.frames = []; requestAnimationFrame(frame); };
  const field = () => document.querySelector('input[aria-label="Search Workspace"]');
  const setValue = (text) => {
    const input = field();
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  };
  bench.setValue = setValue;
  window.__searchBench = bench;
  return !!field();`;

// One round in the page: clears the field, types the query at once, waits for the search's reply and
// for the list to settle, and answers the times (ms from the request leaving the page).
const ROUND = `
  const [query] = args;
  const bench = window.__searchBench;
  const trace = window.__KIVO_TRACE__;
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  bench.setValue('');
  await frames();
  trace.splice(0);
  bench.changes = [];
  bench.startFrames();
  bench.setValue(query);
  const deadline = performance.now() + 60000;
  let entry;
  for (;;) {
    entry = trace.find((e) => e.name.startsWith('search_workspace') && e.args && e.args.query === query && e.end !== undefined);
    if (entry) break;
    if (performance.now() > deadline) throw new Error('no search reply for ' + query);
    await new Promise((r) => setTimeout(r, 20));
  }
  // Settled: two frames with no change of the list after the reply.
  let seen = -1;
  while (seen !== bench.changes.length) {
    seen = bench.changes.length;
    await frames();
    await frames();
  }
  bench.framing = false;
  const lastFrame = performance.now() + 5000;
  while (!bench.frames.some((f) => f.start >= entry.end) && performance.now() < lastFrame) {
    await new Promise((r) => setTimeout(r, 10));
  }
  const count = bench.shown();
  const last = [...bench.changes].reverse().find((c) => c.at >= entry.start);
  const state = last && last.count === count && last.at > entry.end ? last.at : entry.end;
  const frame = bench.frames.find((f) => f.start >= state);
  return {
    command: entry.end - entry.start,
    state: state - entry.start,
    frame: frame ? frame.end - entry.start : NaN,
    count,
    name: entry.name,
    debug: window.__searchBenchDebug ? { state, end: entry.end, frames: bench.frames.slice(-6), changes: bench.changes.slice(-4) } : null,
  };`;

// Where the page's time goes, away from the field: the channel's round trip of the command with the
// reply parsed, parsing the reply's text alone, and making the set of matches.
const BREAKDOWN = `
  const [query] = args;
  const start = performance.now();
  const value = await window.__KIVO_SHELL__.invoke('search_workspace_files', { query });
  const invoked = performance.now();
  const text = JSON.stringify({ ok: true, value });
  const parseStart = performance.now();
  const parsed = JSON.parse(text);
  const parsedEnd = performance.now();
  const set = new Set(parsed.value);
  const setEnd = performance.now();
  return { invoke: invoked - start, bytes: text.length, parse: parsedEnd - parseStart, set: setEnd - parsedEnd, size: set.size };`;

async function prepareHome() {
  const home = await bootstrappedHome(path.join(here, '..', 'build', 'kivo-daily-bridge'));
  writeCorpus(home.defaultWorkspace, datesUpToToday());
  return home;
}

async function openWindow(template, uiDir) {
  const window = await Window.start({
    binary,
    uiDir,
    prepareHome: (home) => copyHome(template, home),
  });
  await until(() => window.run(`return !!document.querySelector('input[aria-label="Search Workspace"]');`), 120_000, 'the search field');
  return { run: (body, ...args) => window.run(body, ...args), backend: null, close: () => window.close() };
}

async function openChromium(template, uiDir) {
  const home = await makeHome();
  copyHome(template, home.home);
  process.env.KIVO_BRIDGE = binary;
  const bridge = await startBridge(home.home, uiDir ? { uiDir } : {});
  const browser = await launchBrowser();
  const { page } = browser;
  await page.goto(bridge.url);
  await page.locator('input[aria-label="Search Workspace"]').waitFor({ timeout: 120_000 });
  return {
    run: (body, ...args) => page.evaluate(`(async (args) => { ${body} })(${JSON.stringify(args)})`),
    async backend(query) {
      const start = process.hrtime.bigint();
      const reply = await bridge.post('/invoke/search_workspace_files', { query });
      const ms = Number(process.hrtime.bigint() - start) / 1e6;
      if (!reply.body?.ok) throw new Error(`search: ${JSON.stringify(reply.body)}`);
      return ms;
    },
    async close() {
      await browser.close();
      await bridge.stop();
      await home.remove();
    },
  };
}

function ripgrep(folder, query) {
  const start = process.hrtime.bigint();
  const result = spawnSync('rg', ['-i', '-l', '-F', '--', query, folder], { maxBuffer: 64 << 20 });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (result.status !== 0 && result.status !== 1) throw new Error(`rg failed: ${result.stderr}`);
  const lines = result.stdout.toString().split('\n').filter(Boolean).length;
  return { ms, lines };
}

async function main() {
  const template = await prepareHome();
  const folder = path.join(template.home, 'Documents', 'Kivo Daily');
  const open = (uiDir) => (mode === 'window' ? openWindow(template.home, uiDir) : openChromium(template.home, uiDir));
  // The build measured, and the interface of KIVO_SEARCH_COMPARE beside it, round by round.
  const drivers = [{ label: 'this build', driver: await open(UI_DIR) }];
  if (COMPARE) drivers.push({ label: `compared (${COMPARE})`, driver: await open(COMPARE) });
  const f = (value) => (value == null || Number.isNaN(value) ? '-' : value.toFixed(0));
  const load = () => os.loadavg().map((l) => l.toFixed(2)).join(' ');
  try {
    for (const { driver } of drivers) {
      if (!(await driver.run(PROBE))) throw new Error('no search field');
      if (process.env.KIVO_SEARCH_DEBUG) await driver.run('window.__searchBenchDebug = true; return true;');
    }
    console.log(`content search (${mode}), ${ROUNDS} rounds, medians in ms from the request leaving the page; load ${load()}`);
    for (const [label, query] of QUERIES) {
      for (const { driver } of drivers) await driver.run(ROUND, query); // warm-up
      ripgrep(folder, query);
      const rounds = drivers.map(() => []);
      const backend = drivers.map(() => []);
      const rg = [];
      for (let round = 0; round < ROUNDS; round += 1) {
        for (const [index, { driver }] of drivers.entries()) {
          rounds[index].push(await driver.run(ROUND, query));
          if (rounds[index].at(-1).debug) console.log(JSON.stringify(rounds[index].at(-1)));
          if (driver.backend) backend[index].push(await driver.backend(query));
        }
        rg.push(ripgrep(folder, query));
      }
      const rgMs = median(rg.map((r) => r.ms));
      console.log(`${label} "${query}": rg -i -l ${f(rgMs)} (${rg[0].lines} files)`);
      for (const [index, { label: name, driver }] of drivers.entries()) {
        const parts = [];
        for (let round = 0; round < ROUNDS; round += 1) parts.push(await driver.run(BREAKDOWN, query));
        const mine = rounds[index];
        const state = median(mine.map((r) => r.state));
        const frame = median(mine.map((r) => r.frame));
        console.log(
          `  ${name}: ${mine[0].count} results; reply ${f(median(mine.map((r) => r.command)))}, all results ${f(state)}, ` +
            `frame ${f(frame)}; reply to all results ${f(median(mine.map((r) => r.state - r.command)))}, ` +
            `to the frame ${f(median(mine.map((r) => r.frame - r.command)))}; ` +
            `ratio to rg ${(state / rgMs).toFixed(2)} x (frame ${(frame / rgMs).toFixed(2)} x)` +
            `; alone: command through the shell ${f(median(parts.map((p) => p.invoke)))} ` +
            `(reply ${(parts[0].bytes / 1024).toFixed(0)} KiB, parsing it ${median(parts.map((p) => p.parse)).toFixed(1)}, ` +
            `set ${median(parts.map((p) => p.set)).toFixed(1)})` +
            (backend[index].length ? `; back end through the bridge alone ${f(median(backend[index]))}` : ''),
        );
      }
    }
    console.log(`load after: ${load()}`);
  } finally {
    for (const { driver } of drivers) await driver.close();
    await template.remove();
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);
