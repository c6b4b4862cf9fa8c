// Typing in today's note as a person types, key press to the frame after it (prints the figures):
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/typing_bench.mjs window [build/kivo-daily] [bursts]
//   npm run build && node bench/typing_bench.mjs chromium [build/kivo-daily-bridge] [bursts]
// The real window is driven through WebKitWebDriver, Chromium through the loopback bridge. Keys go in
// bursts of 20, 40 ms apart, with a pause after each burst long enough for the note to autosave
// (KIVO_TYPING_PAUSE_MS, 800 by default). Four rows: an empty Workspace and the large one (3,650 daily
// notes, 10,000 documents), each with today's note at 2 KB and at 1 MiB. Each row prints, for the note:
// all keys p50/p95, the keys pressed within 300 ms and within 600 ms after an autosave started (p95);
// the same bursts typed into an empty text area added to the same page (p95: the frame's floor); and
// the commands one autosave sends with their bytes (arguments and replies).
// KIVO_TYPING_AIDS=1 also opens the formatting toolbar and the tasks-and-links section first;
// KIVO_TYPING_UI=DIR serves another build of the interface; KIVO_TYPING_ROWS=1,3 runs only those rows;
// KIVO_TYPING_DETAIL=1 also prints the median by the key's place in its burst (Enter is at 10 and 20);
// KIVO_TYPING_PREPARE=JS runs JS in the page before typing (to try a change without a build).
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { makeHome, startBridge } from '../e2e/support/bridge.mjs';
import { bootstrappedHome, copyHome } from './support/homes.mjs';
import { launchBrowser } from '../e2e/support/browser.mjs';
import { Window, until } from '../e2e/window/webdriver.mjs';
import { dailyPath, datesUpToToday, markdownNote, percentile, writeCorpus, writeFile } from './support/workspace_corpus.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const mode = process.argv[2] ?? 'window';
const binary = path.resolve(
  process.argv[3] ?? path.join(here, '..', 'build', mode === 'window' ? 'kivo-daily' : 'kivo-daily-bridge'),
);
const BURSTS = Number(process.argv[4] ?? 12);
const KEYS_PER_BURST = 20;
const KEY_GAP_MS = 40;
const PAUSE_MS = Number(process.env.KIVO_TYPING_PAUSE_MS ?? 800);
const AIDS = Boolean(process.env.KIVO_TYPING_AIDS);
const DETAIL = Boolean(process.env.KIVO_TYPING_DETAIL);
// Another build of the interface to serve instead of the program's own (to compare two versions).
const UI_DIR = process.env.KIVO_TYPING_UI ? path.resolve(process.env.KIVO_TYPING_UI) : undefined;
const SAVE_COMMANDS = new Set(['save_daily_note', 'save_workspace_file']);
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// In the page: every key press is timed to the frame after it, and every command the page sends is
// recorded (the desktop bridge keeps a record while `__KIVO_TRACE__` is an array).
const PROBE = `
  window.__KIVO_TRACE__ = [];
  window.__typing = [];
  document.addEventListener('keydown', (event) => {
    const start = event.timeStamp;
    const field = event.target && event.target.id === 'typing-bench-field';
    // Where the time goes: the end of the key's own task, the start of the frame, the frame done.
    let task = NaN;
    const afterTask = new MessageChannel();
    afterTask.port1.onmessage = () => { task = performance.now() - start; };
    afterTask.port2.postMessage(0);
    requestAnimationFrame(() => {
      const frame = performance.now() - start;
      const channel = new MessageChannel();
      channel.port1.onmessage = () => window.__typing.push({ start, ms: performance.now() - start, field, task, frame });
      channel.port2.postMessage(0);
    });
  }, true);
  return true;`;
const ADD_FIELD = `
  const field = document.createElement('textarea');
  field.id = 'typing-bench-field';
  field.setAttribute('aria-label', 'Empty text area');
  field.style.cssText = 'position: fixed; right: 8px; bottom: 8px; width: 240px; height: 60px; z-index: 100';
  document.body.append(field);
  return true;`;
// Takes the key timings and the record of the commands that have been answered (the others stay for
// the next time); sizes are counted here, away from any key press.
const DRAIN = `
  const keys = window.__typing.splice(0);
  const trace = window.__KIVO_TRACE__;
  const open = trace.findIndex((entry) => entry.end === undefined);
  const commands = trace.splice(0, open === -1 ? trace.length : open).map((entry) => ({
    name: entry.name,
    start: entry.start,
    sent: JSON.stringify(entry.args ?? {}).length,
    received: entry.value === undefined ? 0 : JSON.stringify(entry.value).length,
  }));
  return { keys, commands };`;

/** One driver interface over the real window and Chromium. */
async function openWindow(homeTemplate) {
  const window = await Window.start({
    binary,
    uiDir: UI_DIR,
    prepareHome: (home) => copyHome(homeTemplate, home),
  });
  await until(() => window.run(`return !!document.querySelector('.cm-content[aria-label="Note text"]');`), 120_000, 'the note editor');
  return {
    run: (body) => window.run(body),
    click: (css) => window.click(css),
    async keys(sequence) {
      const actions = [];
      for (const key of sequence) {
        actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key }, { type: 'pause', duration: KEY_GAP_MS });
      }
      await window.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
    },
    // Ctrl+End: the caret to the end of the text, wherever the click put it.
    async toEnd() {
      const actions = [
        { type: 'keyDown', value: '\uE009' },
        { type: 'keyDown', value: '\uE010' },
        { type: 'keyUp', value: '\uE010' },
        { type: 'keyUp', value: '\uE009' },
      ];
      await window.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
      await window.command('DELETE', '/actions');
    },
    close: () => window.close(),
  };
}

// WebDriver's codes for the special keys the benchmark sends, as Playwright names them.
const KEY_NAMES = { '\uE007': 'Enter' };

async function openChromium(homeTemplate) {
  const home = await makeHome();
  copyHome(homeTemplate, home.home);
  process.env.KIVO_BRIDGE = binary;
  const bridge = await startBridge(home.home, UI_DIR ? { uiDir: UI_DIR } : {});
  const browser = await launchBrowser();
  const { page } = browser;
  await page.goto(bridge.url);
  await page.locator('.cm-content[aria-label="Note text"]').waitFor({ timeout: 120_000 });
  return {
    run: (body) => page.evaluate(`(async () => { ${body} })()`),
    click: (css) => page.locator(css).first().click(),
    async keys(sequence) {
      for (const key of sequence) {
        await page.keyboard.press(KEY_NAMES[key] ?? key);
        await wait(KEY_GAP_MS);
      }
    },
    toEnd: () => page.keyboard.press('Control+End'),
    async close() {
      await browser.close();
      await bridge.stop();
      await home.remove();
    },
  };
}

const burst = () => Array.from({ length: KEYS_PER_BURST }, (_, index) => (index % 10 === 9 ? '\uE007' : 'a'));

/**
 * Types BURSTS bursts where `css` has the focus (at the end of its text); answers the key timings and
 * the command record.
 */
async function typeBursts(driver, css) {
  await driver.click(css);
  await driver.toEnd();
  await driver.run(`window.__typing.splice(0); window.__KIVO_TRACE__.splice(0); return true;`);
  const keys = [];
  const commands = [];
  for (let index = 0; index < BURSTS; index += 1) {
    await driver.keys(burst());
    await wait(PAUSE_MS);
    const taken = await driver.run(DRAIN);
    keys.push(...taken.keys);
    commands.push(...taken.commands);
  }
  // The last autosave and its answers.
  await wait(3000);
  const last = await driver.run(DRAIN);
  keys.push(...last.keys);
  commands.push(...last.commands);
  return { keys, commands };
}

function within(keys, saves, windowMs) {
  return keys.filter((key) => saves.some((start) => key.start >= start && key.start <= start + windowMs)).map((key) => key.ms);
}

/**
 * The median of each place in a burst (a lost key shifts the rest): for the note, the key's own task,
 * the start of the frame after it and the frame done; for the text area, the frame done.
 */
function byPlace(noteKeys, fieldKeys) {
  const median = (keys, place, value) =>
    Math.round(percentile(keys.filter((_, index) => index % KEYS_PER_BURST === place).map(value), 0.5));
  return Array.from({ length: KEYS_PER_BURST }, (_, place) => {
    const note = ['task', 'frame', 'ms'].map((name) => median(noteKeys, place, (key) => key[name])).join('/');
    return `${String(place + 1).padStart(2)}: ${note} | ${median(fieldKeys, place, (key) => key.ms)}`;
  }).join('\n' + ''.padEnd(27));
}

function autosaveTraffic(commands) {
  // Commands from one autosave: the save and whatever follows it before the next key burst's save.
  const groups = [];
  for (const command of commands) {
    if (SAVE_COMMANDS.has(command.name)) groups.push([command]);
    else if (groups.length > 0) groups[groups.length - 1].push(command);
  }
  if (groups.length === 0) return 'no autosave seen';
  const sample = groups[Math.floor(groups.length / 2)];
  const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;
  return `${groups.length} autosaves; one autosave: ${sample.length} command(s): ${sample
    .map((command) => `${command.name} (sent ${kib(command.sent)}, answer ${kib(command.received)})`)
    .join(', ')}`;
}

async function row(label, homeTemplate) {
  const driver = await (mode === 'window' ? openWindow(homeTemplate) : openChromium(homeTemplate));
  try {
    await driver.run(PROBE);
    if (AIDS) {
      await driver.run(`
        for (const name of ['Toolbar', 'Document tasks and links']) {
          const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === name || b.getAttribute('aria-label') === name);
          if (button) button.click();
        }
        return true;`);
    }
    await driver.run(ADD_FIELD);
    if (process.env.KIVO_TYPING_PREPARE) await driver.run(process.env.KIVO_TYPING_PREPARE + '; return true;');
    const note = await typeBursts(driver, '.cm-content[aria-label="Note text"]');
    const field = await typeBursts(driver, '#typing-bench-field');
    const noteKeys = note.keys.filter((key) => !key.field).map((key) => key.ms);
    const saves = note.commands.filter((command) => SAVE_COMMANDS.has(command.name)).map((command) => command.start);
    const fieldKeys = field.keys.filter((key) => key.field).map((key) => key.ms);
    const after300 = within(note.keys.filter((key) => !key.field), saves, 300);
    const after600 = within(note.keys.filter((key) => !key.field), saves, 600);
    const f = (value) => (Number.isNaN(value) ? '-' : value.toFixed(1));
    console.log(
      `${label.padEnd(26)} all keys p50 ${f(percentile(noteKeys, 0.5))} / p95 ${f(percentile(noteKeys, 0.95))} ms (n=${noteKeys.length}); ` +
        `after an autosave p95: within 300 ms ${f(percentile(after300, 0.95))} (n=${after300.length}), ` +
        `within 600 ms ${f(percentile(after600, 0.95))} (n=${after600.length}); ` +
        `empty text area p95 ${f(percentile(fieldKeys, 0.95))} ms (n=${fieldKeys.length})`,
    );
    console.log(`${''.padEnd(26)} ${autosaveTraffic(note.commands)}`);
    if (DETAIL) {
      console.log(`${''.padEnd(26)} by place in the burst, p50 (ms): note key task/frame start/frame done | text area`);
      console.log(`${''.padEnd(26)} ${byPlace(note.keys.filter((key) => !key.field), field.keys.filter((key) => key.field))}`);
    }
  } finally {
    await driver.close();
  }
}

/** A home whose default Workspace is made and holds the corpus (or nothing) and today's note. */
async function prepareHome(large, noteBytes) {
  const home = await bootstrappedHome(path.join(here, '..', 'build', 'kivo-daily-bridge'));
  const dates = datesUpToToday();
  const today = dates[dates.length - 1];
  const todayText = markdownNote(today, noteBytes);
  if (large) writeCorpus(home.defaultWorkspace, dates, (key) => (key === today ? todayText : undefined));
  else writeFile(home.defaultWorkspace, dailyPath(today), todayText);
  return home;
}

async function main() {
  console.log(`typing in today's note (${mode}): bursts of ${KEYS_PER_BURST} keys ${KEY_GAP_MS} ms apart, ${PAUSE_MS} ms pause, ${BURSTS} bursts${AIDS ? ', toolbar and tasks-and-links shown' : ''}`);
  const rows = [
    ['empty, 2 KB note', false, 2048],
    ['empty, 1 MiB note', false, 1024 * 1024],
    ['large, 2 KB note', true, 2048],
    ['large, 1 MiB note', true, 1024 * 1024],
  ];
  const only = process.env.KIVO_TYPING_ROWS?.split(',').map(Number);
  for (const [index, [label, large, bytes]] of rows.entries()) {
    if (only && !only.includes(index + 1)) continue;
    const home = await prepareHome(large, bytes);
    try {
      await row(label, home.home);
    } finally {
      await home.remove();
    }
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);
