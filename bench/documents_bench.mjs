// Figures of the documents view in Chromium against the real back end (prints them):
//   npm run build && node bench/documents_bench.mjs [presses]
// (the loopback bridge from build/, or KIVO_BRIDGE=/path/to/kivo-daily-bridge)
// A Workspace of 3,650 daily notes and 10,000 documents in 500 folders; the two newest daily notes
// hold 1 MiB of Markdown each (2,000 checklist items and 500 wiki links). With 20 tabs open:
// - key press to the next painted frame while typing into a 1 MiB note (p50, p95), also with the
//   formatting toolbar and the tasks-and-links section shown;
// - switching between the two 1 MiB tabs, click to the next painted frame (p50, p95);
// - opening a daily note from the calendar, click to the frame that shows it (p50, p95).
import { makeHome, startBridge } from '../e2e/support/bridge.mjs';
import { launchBrowser } from '../e2e/support/browser.mjs';
import {
  DOCUMENTS,
  FOLDERS,
  NOTES,
  dailyPath,
  datesUpToToday,
  figures,
  markdownNote,
  writeCorpus,
} from './support/workspace_corpus.mjs';

const PRESSES = Number(process.argv[2] ?? 200);
const TABS = 20;

async function main() {
  const home = await makeHome();
  const dates = datesUpToToday();

  // A first start makes the default Workspace; the corpus goes into it before the second.
  let bridge = await startBridge(home.home);
  const boot = await bridge.post('/invoke/bootstrap_workspace', {});
  await bridge.stop();
  if (!boot.body?.ok || boot.body.value.state !== 'ready') throw new Error(`bootstrap: ${JSON.stringify(boot.body)}`);
  const started = Date.now();
  writeCorpus(home.defaultWorkspace, dates, (key, index) => (index >= dates.length - 2 ? markdownNote(key) : undefined));
  console.log(`corpus: ${NOTES} daily notes, ${DOCUMENTS} documents in ${FOLDERS} folders, written in ${Date.now() - started} ms`);

  bridge = await startBridge(home.home);
  const browser = await launchBrowser();
  try {
    const { page } = browser;
    const loadStarted = Date.now();
    await page.goto(bridge.url);
    const editor = page.getByRole('textbox', { name: 'Note text', exact: true });
    await editor.waitFor({ timeout: 120_000 });
    console.log(`page ready with today's 1 MiB note: ${Date.now() - loadStarted} ms`);

    // Frame probe: the time from an event to the frame after it (a task queued from the next
    // animation frame runs once that frame has been handed to the compositor).
    await page.evaluate(() => {
      window.__frames = [];
      window.__afterNextFrame = (start) =>
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => window.__frames.push(performance.now() - start);
          channel.port2.postMessage(0);
        });
      document.addEventListener('keydown', (event) => window.__afterNextFrame(event.timeStamp), true);
    });
    const frames = () => page.evaluate(() => window.__frames.length);
    const takeFrames = () => page.evaluate(() => window.__frames.splice(0));
    // PRESSES key presses, each after the frame of the one before it has been drawn.
    const pressKeys = async (keyAt) => {
      for (let index = 0; index < PRESSES; index += 1) {
        const before = await frames();
        await page.keyboard.press(keyAt(index));
        await page.waitForFunction((count) => window.__frames.length > count, before);
      }
    };

    // 20 tabs: the newest daily notes, opened from the calendar, the 1 MiB ones last.
    const opened = dates.slice(-TABS);
    const openTimes = [];
    for (const key of opened.slice(1, -1).concat([opened[0]])) {
      await openDate(page, key, openTimes);
    }
    await openDate(page, opened[opened.length - 2], openTimes);
    console.log(`open a daily note (calendar click -> painted): ${figures(openTimes)}`);
    const tabCount = await page.getByRole('tab').count();

    // Typing into the active 1 MiB note (the second newest).
    await editor.click();
    await page.keyboard.press('End');
    await takeFrames();
    await pressKeys((index) => (index % 10 === 9 ? 'Enter' : 'a'));
    const typing = await takeFrames();
    console.log(`tabs open: ${tabCount}; key press -> next painted frame, 1 MiB note: ${figures(typing)}`);

    // Find in the note: each key typed into "Find in note" to the frame after it, and whether the
    // count beside the field ("2 of 5") already answered the new query on that frame (the whole
    // note is searched on every key).
    await page.keyboard.press('Control+f');
    const findField = page.getByRole('textbox', { name: 'Find in note', exact: true });
    await findField.waitFor();
    await page.evaluate(() => {
      window.__findCounts = [];
      document.addEventListener(
        'keydown',
        (event) => {
          if (event.target?.getAttribute?.('aria-label') !== 'Find in note') return;
          requestAnimationFrame(() => {
            const bar = document.querySelector('[role="search"]');
            const field = bar?.querySelector('input[aria-label="Find in note"]');
            window.__findCounts.push({ value: field?.value ?? '', count: bar?.querySelector('[role="status"]')?.textContent ?? '' });
          });
        },
        true,
      );
    });
    const findTimes = [];
    const findAnswered = [];
    for (const query of ['item 1', 'link 42', 'zebra']) {
      await findField.fill('');
      await takeFrames();
      await page.evaluate(() => window.__findCounts.splice(0));
      for (const character of query) {
        const before = await frames();
        await page.keyboard.type(character);
        await page.waitForFunction((count) => window.__frames.length > count, before);
      }
      findTimes.push(...(await takeFrames()));
      const seen = await page.evaluate(() => window.__findCounts.splice(0));
      // On each key's frame the count must be there; it changes with the query (never stale for
      // the last key: the last query's count is what a fresh count gives).
      findAnswered.push(...seen.map((entry) => entry.count !== ''));
    }
    const finalCount = await page.evaluate(() => document.querySelector('[role="search"] [role="status"]')?.textContent);
    console.log(
      `find in the 1 MiB note, key press -> next painted frame: ${figures(findTimes)}; ` +
        `the count shown on that frame for ${findAnswered.filter(Boolean).length} of ${findAnswered.length} keys ("zebra": ${finalCount})`,
    );
    await page.keyboard.press('Escape');

    // The same with the editor aids shown: the formatting toolbar, and the tasks-and-links section
    // open (2,000 checkboxes and 500 link buttons), whose scan follows every edit.
    await page.getByRole('button', { name: 'Toolbar', exact: true }).click();
    await page.getByRole('button', { name: 'Document tasks and links', exact: true }).click();
    // Every row drawn (a long list is drawn in steps after it opens).
    await page.waitForFunction(() => document.querySelectorAll('input[type="checkbox"]').length >= 2000);
    await editor.click();
    await page.keyboard.press('End');
    await takeFrames();
    await pressKeys((index) => (index % 10 === 9 ? 'Enter' : 'a'));
    const withAids = await takeFrames();
    console.log(`key press -> next painted frame, 1 MiB note, toolbar + tasks and links shown: ${figures(withAids)}`);

    // Switching between the two 1 MiB tabs.
    const switches = [];
    const newest = opened[opened.length - 1];
    const second = opened[opened.length - 2];
    for (let index = 0; index < 40; index += 1) {
      const target = index % 2 === 0 ? newest : second;
      switches.push(await switchTo(page, target));
    }
    console.log(`switch between two 1 MiB tabs (click -> painted): ${figures(switches)}`);
    if (process.env.KIVO_BENCH_ALL) console.log(switches.map((ms) => ms.toFixed(0)).join(" "));
    console.log(
      `  of which the first switch to each of the two tabs: ${switches
        .slice(0, 2)
        .map((ms) => `${ms.toFixed(1)} ms`)
        .join(", ")}; the later ones: ${figures(switches.slice(2))}`,
    );

    // The floor of this page and machine: the same key presses into an empty field beside the view.
    await page.evaluate(() => {
      const field = document.createElement('input');
      field.setAttribute('aria-label', 'Empty field');
      field.style.cssText = 'position: fixed; right: 8px; bottom: 8px; z-index: 100';
      document.body.append(field);
    });
    await page.getByRole('textbox', { name: 'Empty field' }).click();
    await takeFrames();
    await pressKeys(() => 'a');
    console.log(`the same key presses into an empty field of the same page (the frame's floor): ${figures(await takeFrames())}`);
  } finally {
    await browser.close();
    await bridge.stop();
    await home.remove();
  }
}

/** Clicks a date in the calendar (moving to its month first) and times it until its tab is shown. */
async function openDate(page, key, times) {
  // From today's month backwards ("Today" also activates today's tab, which is already open).
  await page.getByRole('button', { name: 'Today', exact: true }).click();
  for (let guard = 0; guard < 24 && (await page.getByRole('button', { name: key, exact: true }).count()) === 0; guard += 1) {
    await page.getByRole('button', { name: 'Previous month', exact: true }).click();
  }
  const cell = page.getByRole('button', { name: key, exact: true });
  const handle = await cell.elementHandle();
  const elapsed = await page.evaluate(
    ([button, path]) =>
      new Promise((resolve) => {
        let start = 0;
        button.addEventListener('click', (event) => (start = event.timeStamp), { once: true, capture: true });
        const shown = () => document.querySelector('[role="tab"][aria-selected="true"]')?.getAttribute('title') === path;
        const watch = () =>
          requestAnimationFrame(() => {
            if (!shown()) return watch();
            const channel = new MessageChannel();
            channel.port1.onmessage = () => resolve(performance.now() - start);
            channel.port2.postMessage(0);
          });
        button.click();
        watch();
      }),
    [handle, dailyPath(key)],
  );
  times.push(elapsed);
}

/** Clicks the tab of a daily note and times it to the frame after the click. */
async function switchTo(page, key) {
  const tab = page.locator(`[role="tab"][title="${dailyPath(key)}"]`);
  const handle = await tab.elementHandle();
  return page.evaluate(
    (button) =>
      new Promise((resolve) => {
        button.addEventListener(
          'click',
          (event) => {
            const start = event.timeStamp;
            requestAnimationFrame(() => {
              const channel = new MessageChannel();
              channel.port1.onmessage = () => resolve(performance.now() - start);
              channel.port2.postMessage(0);
            });
          },
          { once: true, capture: true },
        );
        button.click();
      }),
    handle,
  );
}

await main();
