// Figures of the task board in Chromium (prints them; not a test):
//   node bench/board_bench.mjs [rounds]
// A board of 1,000 tasks (300 Todo, 250 In Progress, 250 Done, 200 in the hidden Parking Lot), the
// real BoardView over the real controller, saved to Chromium's IndexedDB ("idb") or through a desktop
// shell whose back end answers at once, in a task of its own as a reply from the window's process
// comes ("desktop", to separate drawing from storage). For each:
// - first drawing: mounting the board -> the frame that shows it, and -> the frame after which the cards
//   in sight (the columns draw only those) stay the same;
// - status-badge click -> the next painted frame, -> the frame showing the new status, and the part of
//   that from the controller's change to the frame;
// - drop (Playwright mouse: press on the grip, moves of more than 6 px, release over another column's
//   card or a card of the same column) -> the next frame, -> the frame with the card in its new place;
// - how many cards re-render per click and per drop (counted through React's developer-tools hook);
// - the floor: a click on a button that changes nothing -> the next frame, in the same page.
// Besides wall-clock times it prints the CPU time the page's renderer and GPU processes spent on each
// (from /proc/<pid>/task/*/schedstat), which stays meaningful on a machine busy with other work.
import { readdirSync, readFileSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { build } from "vite";
import { chromium } from "playwright-core";
import { chromiumPath } from "../e2e/support/paths.mjs";
import { startStaticServer } from "../e2e/support/static_server.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const rounds = Number(process.argv[2] ?? 40);

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};
const figure = (values) =>
  `p50 ${percentile(values, 50).toFixed(1)} ms, p95 ${percentile(values, 95).toFixed(1)} ms (n=${values.length})`;
const both = (wall, cpu) =>
  `${figure(wall)}; CPU p50 ${percentile(cpu, 50).toFixed(1)} ms, p95 ${percentile(cpu, 95).toFixed(1)} ms`;

/** The browser's renderer and GPU processes, as the browser itself lists them. */
async function pageProcesses(browser) {
  const cdp = await browser.newBrowserCDPSession();
  const { processInfo } = await cdp.send("SystemInfo.getProcessInfo");
  await cdp.detach();
  return processInfo.filter((info) => info.type === "renderer" || info.type === "GPU").map((info) => info.id);
}

/** Milliseconds of CPU time used so far by every thread of the processes. */
function cpuMs(pids) {
  let ns = 0;
  for (const pid of pids) {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tasks) {
      try {
        ns += Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, "utf8").split(" ")[0]);
      } catch {
        // The thread ended meanwhile.
      }
    }
  }
  return ns / 1e6;
}

async function launch() {
  const browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--no-first-run",
    ],
  });
  const page = await browser.newPage({ viewport: { width: 1280, height: 820 } });
  const pageErrors = [];
  page.on("pageerror", (error) => pageErrors.push(error.message));
  return { browser, page, pageErrors, close: () => browser.close() };
}

// Counts, per commit, the TaskCardContent components that rendered: a fiber that is not the very
// object of the previous commit's tree (so it was worked on) and that performed work.
const RENDER_COUNTER = `
  window.__cardRenders = { counting: false, count: { TaskCard: 0, TaskCardContent: 0 } };
  let previous = new Set();
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    renderers: new Map(),
    inject(renderer) { this.renderers.set(1, renderer); return 1; },
    onScheduleFiberRoot() {},
    onCommitFiberUnmount() {},
    onPostCommitFiberRoot() {},
    checkDCE() {},
    onCommitFiberRoot(_id, root) {
      const current = new Set();
      const rendered = { TaskCard: 0, TaskCardContent: 0 };
      const stack = [root.current];
      while (stack.length) {
        const fiber = stack.pop();
        const name = fiber.elementType && fiber.elementType.displayName;
        if (name === 'TaskCardContent' || name === 'SortableTaskCard') {
          current.add(fiber);
          if (!previous.has(fiber) && (fiber.flags & 1) === 1) rendered[name === 'SortableTaskCard' ? 'TaskCard' : name] += 1;
        }
        if (fiber.sibling) stack.push(fiber.sibling);
        if (fiber.child) stack.push(fiber.child);
      }
      previous = current;
      if (window.__cardRenders.counting) {
        window.__cardRenders.count.TaskCard += rendered.TaskCard;
        window.__cardRenders.count.TaskCardContent += rendered.TaskCardContent;
      }
    },
  };
`;

async function buildPage() {
  const outDir = await mkdtemp(path.join(os.tmpdir(), "kivo-board-bench-"));
  await build({
    configFile: false,
    root: path.join(here, "board", "page"),
    base: "/",
    logLevel: "warn",
    plugins: [react(), tailwindcss()],
    build: { outDir, emptyOutDir: true, assetsInlineLimit: 0 },
  });
  return outDir;
}

async function waitForValue(page, name) {
  const handle = await page.waitForFunction((key) => window[key], name, { timeout: 20_000 });
  const value = await handle.jsonValue();
  await page.evaluate((key) => delete window[key], name);
  return value;
}

/** Presses on the task's grip, moves past the 6 px threshold, then onto the target and releases. */
async function drag(page, taskId, targetId, beforeRelease) {
  const grip = page.locator(`[data-task-id="${taskId}"] [aria-label="Drag to reorder"]`);
  const target = page.locator(`[data-task-id="${targetId}"]`);
  await grip.scrollIntoViewIfNeeded();
  const from = await grip.boundingBox();
  const to = await target.boundingBox();
  const x = from.x + from.width / 2;
  const y = from.y + from.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 4, y + 8, { steps: 2 });
  // The card's centre goes over the target card's centre.
  await page.mouse.move(to.x + from.width / 2 + 8, to.y + to.height / 2, { steps: 8 });
  beforeRelease();
  await page.mouse.up();
}

/** Ids of the first cards of a column, top to bottom. */
function columnIds(page, column) {
  return page.$$eval(`[data-column-area="${column}"] [data-task-id]`, (cards) =>
    cards.slice(0, 6).map((card) => card.getAttribute("data-task-id")),
  );
}

const renderCount = (page) => page.evaluate(() => ({ ...(window.__cardRenders?.count ?? {}) }));
const renderDelta = (after, before) =>
  `${after.TaskCardContent - before.TaskCardContent}/${after.TaskCard - before.TaskCard}`;

async function measure({ page, pids }, mode, { counting }) {
  await page.evaluate((m) => window.boardBench.setup(m), mode);
  const drawings = [];
  const drawingCpu = [];
  let cards = 0;
  for (let i = 0; i < (counting ? 1 : 12); i += 1) {
    const cpu = cpuMs(pids());
    const result = await page.evaluate(() => window.boardBench.firstDrawing());
    drawingCpu.push(cpuMs(pids()) - cpu);
    drawings.push(result);
    cards = result.cards;
  }
  await page.evaluate(() => {
    window.__cardRenders && (window.__cardRenders.counting = true);
  });

  const clicks = { nextFrame: [], changed: [], render: [], renders: [], cpu: [] };
  for (let i = 0; i < (counting ? 5 : rounds); i += 1) {
    const column = ["col_todo", "col_doing", "col_done"][i % 3];
    const [id] = (await columnIds(page, column)).slice(i % 4);
    const before = await renderCount(page);
    await page.evaluate((taskId) => window.boardBench.armClick(taskId), id);
    const badge = page.locator(`[data-task-id="${id}"] [data-status]`);
    await badge.scrollIntoViewIfNeeded();
    const box = await badge.boundingBox();
    const cpu = cpuMs(pids());
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    const result = await waitForValue(page, "clickResult");
    clicks.cpu.push(cpuMs(pids()) - cpu);
    clicks.nextFrame.push(result.nextFrame);
    clicks.changed.push(result.changed);
    clicks.render.push(result.render);
    clicks.renders.push(renderDelta(await renderCount(page), before));
  }

  const drops = { nextFrame: [], changed: [], render: [], renders: [], cpu: [] };
  for (let i = 0; i < (counting ? 4 : Math.ceil(rounds / 2)); i += 1) {
    const todo = await columnIds(page, "col_todo");
    const doing = await columnIds(page, "col_doing");
    // Alternately: the first Todo card onto the second In Progress card, back the other way, and a
    // reorder of the first Todo card onto the third.
    const [moved, target] = [
      [todo[0], doing[1]],
      [doing[2], todo[1]],
      [todo[0], todo[2]],
    ][i % 3];
    const before = await renderCount(page);
    await page.evaluate((taskId) => window.boardBench.armDrop(taskId), moved);
    const cpu = { at: 0 };
    await drag(page, moved, target, () => {
      cpu.at = cpuMs(pids());
    });
    const result = await waitForValue(page, "dropResult");
    drops.cpu.push(cpuMs(pids()) - cpu.at);
    drops.nextFrame.push(result.nextFrame);
    drops.changed.push(result.changed);
    drops.render.push(result.render);
    drops.renders.push(renderDelta(await renderCount(page), before));
  }
  const floor = [];
  const inert = await page.locator("#inert").boundingBox();
  for (let i = 0; i < (counting ? 0 : rounds); i += 1) {
    await page.evaluate(() => window.boardBench.armInertClick());
    await page.mouse.click(inert.x + inert.width / 2, inert.y + inert.height / 2);
    floor.push(await waitForValue(page, "inertResult"));
  }
  return { drawings, drawingCpu, cards, clicks, drops, floor };
}

const outDir = await buildPage();
const server = await startStaticServer(outDir);

async function openPage(initScript) {
  const session = await launch();
  if (initScript) await session.page.addInitScript(initScript);
  await session.page.goto(server.url + "/");
  await session.page.waitForFunction(() => window.benchReady);
  const pids = await pageProcesses(session.browser);
  return { ...session, pids: () => pids };
}

try {
  console.log(`Board of 1,000 tasks in Chromium, 1280x820 (${rounds} clicks, ${Math.ceil(rounds / 2)} drops per mode)`);
  for (const mode of ["idb", "desktop"]) {
    const session = await openPage();
    try {
      const { drawings, drawingCpu, cards, clicks, drops, floor } = await measure(session, mode, { counting: false });
      const first = drawings.map((d) => d.ms);
      const complete = drawings.map((d) => d.complete);
      console.log(`\n[${mode === "idb" ? "browser mode, IndexedDB" : "desktop shell, back end answering at once"}]`);
      console.log(
        `first drawing, first frame (${cards.first} cards): cold ${first[0].toFixed(1)} ms; then ${figure(first.slice(1))}`,
      );
      console.log(
        `first drawing, settled (${cards.all} cards in sight drawn and measured): ${both(complete.slice(1), drawingCpu.slice(1))}`,
      );
      console.log(`badge click -> next frame:             ${figure(clicks.nextFrame)}`);
      console.log(`badge click -> new status painted:     ${both(clicks.changed, clicks.cpu)}`);
      console.log(`  of which controller change -> frame: ${figure(clicks.render)}`);
      console.log(`drop -> next frame:                    ${figure(drops.nextFrame)}`);
      console.log(`drop -> card painted in its place:     ${both(drops.changed, drops.cpu)}`);
      console.log(`  of which controller change -> frame: ${figure(drops.render)}`);
      console.log(`floor: click on a button that changes nothing -> next frame: ${figure(floor)}`);
      if (session.pageErrors.length) console.log("page errors:", session.pageErrors);
    } finally {
      await session.close();
    }
  }
  const session = await openPage(RENDER_COUNTER);
  try {
    const { clicks, drops } = await measure(session, "desktop", { counting: true });
    console.log(`\ncards re-rendered (content/sortable wrapper) per badge click: ${clicks.renders.join(", ")}`);
    console.log(`per drop (move, move, reorder of a 300-card column, move): ${drops.renders.join(", ")}`);
  } finally {
    await session.close();
  }
} finally {
  await server.close();
  await rm(outDir, { recursive: true, force: true });
}
