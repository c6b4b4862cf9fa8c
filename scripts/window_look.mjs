#!/usr/bin/env node
// Screenshots of every view and dialog in the real window, light and dark, at 1280x820 and 900x600,
// for looking the interface over where people use it (not a test: it only fails when a screen cannot
// be reached). Runs the program in test mode on the sample Workspace under a display:
//   xvfb-run -a -s "-screen 0 1600x1000x24" node scripts/window_look.mjs [kivo-daily] [out folder] [interface folder]
// With an interface folder (e.g. dist/) the window serves that build instead of the embedded one.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { NEXT_FRAMES, Window, clickNamed, until } from "../e2e/window/webdriver.mjs";
import { writeSampleWorkspace } from "./sample_workspace.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const binary = path.resolve(process.argv[2] ?? path.join(root, "build", "kivo-daily"));
const outDir = path.resolve(process.argv[3] ?? path.join(os.tmpdir(), "kivo-window-look"));
const uiDir = process.argv[4] ? path.resolve(process.argv[4]) : undefined;

const SIZES = [
  [1280, 820],
  [900, 600],
];

/** Types into the search field as a person would, through the value setter React listens to. */
const search = (text) => `
  const field = document.querySelector('input[aria-label="Search Workspace"]');
  if (!field) return false;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  setter.call(field, ${JSON.stringify(text)});
  field.dispatchEvent(new Event("input", { bubbles: true }));
  return true;`;

/** Opens the context menu of a tree row by its title (the file's path). */
const rightClickRow = (relativePath) => `
  const row = document.querySelector('button[title=${JSON.stringify(relativePath)}]');
  if (!row) return false;
  const box = row.getBoundingClientRect();
  row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: box.x + 40, clientY: box.y + 10 }));
  return true;`;

/** Opens a closed folder of the tree by its path. */
const openFolder = (relativePath) => `
  const row = document.querySelector('button[title=${JSON.stringify(relativePath)}][aria-expanded]');
  if (!row) return false;
  if (row.getAttribute("aria-expanded") !== "true") row.click();
  return true;`;

async function step(window, script, what) {
  await until(async () => (await window.run(script)) || undefined, 30000, what);
  await window.run(NEXT_FRAMES);
}

/** The screens, each reached from the documents view with nothing open over it. */
const SCREENS = [
  ["documents", async () => {}],
  [
    "documents-toolbar-panel",
    async (window) => {
      await step(window, clickNamed("Toolbar"), "the Toolbar switch");
      await window.run(clickNamed("Document tasks and links"));
    },
  ],
  ["search", async (window) => step(window, search("plan"), "the search field")],
  [
    "context-menu",
    async (window) => {
      await step(window, openFolder("Notes"), "the Notes folder");
      await step(window, rightClickRow("Notes/Plan.md"), "the Plan row");
    },
  ],
  [
    "rename-dialog",
    async (window) => {
      await step(window, openFolder("Notes"), "the Notes folder");
      await step(window, `const row = document.querySelector('button[title="Notes/Plan.md"]'); row?.click(); return !!row;`, "the Plan row");
      await step(window, clickNamed("Rename"), "Rename");
    },
  ],
  ["settings", async (window) => step(window, clickNamed("Settings"), "Settings")],
  ["board", async (window) => step(window, clickNamed("Board"), "Board")],
  [
    "task-editor",
    async (window) => {
      await step(window, clickNamed("Board"), "Board");
      await step(
        window,
        `const body = [...document.querySelectorAll("[data-task-id] button")].find((b) => b.textContent.startsWith("Order new flyers"));
         body?.click(); return !!body;`,
        "a card",
      );
    },
  ],
  [
    "meeting",
    async (window) => {
      await step(window, clickNamed("Board"), "Board");
      await step(window, clickNamed("Meeting"), "Meeting");
    },
  ],
];

async function shoot(size, theme) {
  const home = mkdtempSync(path.join(os.tmpdir(), "kivo-look-"));
  writeSampleWorkspace(home, { theme });
  const window = await Window.start({ binary, uiDir, env: { HOME: home } });
  const written = [];
  try {
    await window.command("POST", "/window/rect", { width: size[0], height: size[1] });
    await until(() => window.run(`return document.querySelector("nav, aside") !== null;`), 30000, "the main layout");
    for (const [name, reach] of SCREENS) {
      // A mark on the old page tells it from the reloaded one (the reload itself comes a little later).
      await window.run(`window.__lookReloading = true; setTimeout(() => location.reload()); return true;`).catch(() => {});
      await until(
        () => window.run(`return !window.__lookReloading && document.querySelector("nav, aside") !== null;`),
        30000,
        "the main layout, reloaded",
      );
      await window.run(NEXT_FRAMES);
      await reach(window);
      await window.run(NEXT_FRAMES);
      const file = path.join(outDir, `${name}-${theme}-${size[0]}x${size[1]}.png`);
      writeFileSync(file, await window.screenshot());
      written.push(file);
    }
  } finally {
    await window.close();
    rmSync(home, { recursive: true, force: true });
  }
  return written;
}

mkdirSync(outDir, { recursive: true });
for (const size of SIZES) {
  for (const theme of ["light", "dark"]) {
    const written = await shoot(size, theme);
    console.log(`${size.join("x")} ${theme}: ${written.length} screens`);
  }
}
console.log(`screens in ${outDir}`);
