#!/usr/bin/env node
// Takes README's screenshots of the real window: the program in test mode under a display (run it
// through scripts/screenshots.sh, which starts Xvfb) on a small sample Workspace, written to
// docs/screenshots/. Usage: node scripts/screenshots.mjs [path/to/kivo-daily]
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { NEXT_FRAMES, Window, clickNamed, until } from "../e2e/window/webdriver.mjs";
import { writeSampleWorkspace } from "./sample_workspace.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const binary = path.resolve(process.argv[2] ?? path.join(root, "build", "kivo-daily"));
const outDir = path.join(root, "docs", "screenshots");

async function main() {
  const home = mkdtempSync(path.join(os.tmpdir(), "kivo-screens-"));
  writeSampleWorkspace(home);
  mkdirSync(outDir, { recursive: true });
  const window = await Window.start({ binary, env: { HOME: home } });
  try {
    await until(() => window.run(`return document.querySelector("nav, aside") !== null;`), 30000, "the main layout");
    await window.run(NEXT_FRAMES);
    await until(async () => (await window.run(`return document.body.innerText.includes("Release") || document.body.innerText.includes("launch");`)) || undefined, 15000, "today's note").catch(() => {});
    await window.run(NEXT_FRAMES);
    writeFileSync(path.join(outDir, "documents.png"), await window.screenshot());

    await window.run(clickNamed("Board"));
    await window.run(NEXT_FRAMES);
    await until(() => window.run(`return document.body.innerText.includes("Write the release notes");`), 15000, "the board");
    await window.run(NEXT_FRAMES);
    writeFileSync(path.join(outDir, "board.png"), await window.screenshot());

    await window.run(`document.documentElement.classList.add("dark"); return true;`);
    await window.run(NEXT_FRAMES);
    writeFileSync(path.join(outDir, "board-dark.png"), await window.screenshot());
    console.log(`wrote ${["documents.png", "board.png", "board-dark.png"].map((f) => path.join("docs/screenshots", f)).join(", ")}`);
  } finally {
    await window.close();
    rmSync(home, { recursive: true, force: true });
  }
}

await main();
