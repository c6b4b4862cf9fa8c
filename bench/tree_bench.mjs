// Figures of the Workspace tree (prints them): building and first drawing the tree section for
// 10,000 files in about 500 folders, with every folder closed and with every folder open, and the
// time from a key press in "Search Workspace" to the next frame while filtering by path. The
// section runs alone on a production build of bench/tree/page in Debian's Chromium.
//   node bench/tree_bench.mjs [rounds]
import { mkdtemp, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { build } from "vite";
import { launchBrowser } from "../e2e/support/browser.mjs";
import { startStaticServer } from "../e2e/support/static_server.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const rounds = Number(process.argv[2] ?? 7);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const p95 = (values) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * 0.95))];

const outDir = await mkdtemp(path.join(os.tmpdir(), "kivo-tree-bench-"));
await build({
  configFile: false,
  logLevel: "warn",
  root: path.join(here, "tree", "page"),
  base: "./",
  plugins: [react(), tailwindcss()],
  build: { outDir, emptyOutDir: true },
});
const server = await startStaticServer(outDir);
const browser = await launchBrowser({ viewport: { width: 1280, height: 820 } });
try {
  const { page } = browser;
  await page.goto(server.url);
  await page.waitForFunction(() => "benchTree" in window);
  for (const openAll of [false, true]) {
    await page.evaluate((open) => window.benchTree.mount(open), openAll); // warm-up
    const times = [];
    for (let i = 0; i < rounds; i++) times.push(await page.evaluate((open) => window.benchTree.mount(open), openAll));
    const rows = await page.evaluate(() => window.benchTree.rows());
    console.log(
      `build + first frame, ${openAll ? "every folder open" : "folders closed"} (${rows} rows): median ${median(times).toFixed(1)} ms, p95 ${p95(times).toFixed(1)} ms (goal <= 100 ms)`,
    );
  }
  await page.evaluate(() => window.benchTree.mount(false));
  const field = page.getByRole("searchbox", { name: "Search Workspace" });
  const queries = ["budget 12", "café zürich 99", "notes/folder 7/"];
  // The same keys typed into a bare field of the same page: what a frame costs with no work at all.
  const floorField = page.getByRole("textbox", { name: "Empty field" });
  const all = [];
  const floor = [];
  for (let round = 0; round < Math.max(1, Math.floor(rounds / 2)); round++) {
    for (const query of queries) {
      for (const [target, times] of [
        [field, all],
        [floorField, floor],
      ]) {
        await target.fill("");
        await page.evaluate(() => window.benchTree.takeKeyTimes());
        await target.pressSequentially(query);
        await page.waitForTimeout(50);
        times.push(...(await page.evaluate(() => window.benchTree.takeKeyTimes())));
        await target.press("Escape");
      }
    }
  }
  const figures = (times) =>
    `median ${median(times).toFixed(1)} ms, p95 ${p95(times).toFixed(1)} ms, worst ${Math.max(...times).toFixed(1)} ms`;
  console.log(
    `key press to next frame while filtering by path (${all.length} keys over ${queries.map((q) => `"${q}"`).join(", ")}): ${figures(all)} (goal <= 16 ms)`,
  );
  console.log(`the same keys in an empty field of the same page (the frame's floor): ${figures(floor)}`);
} finally {
  await browser.close();
  await server.close();
  await rm(outDir, { recursive: true, force: true });
}
