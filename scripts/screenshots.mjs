#!/usr/bin/env node
// Takes README's screenshots of the real window: the program in test mode under a display (run it
// through scripts/screenshots.sh, which starts Xvfb) on a small sample Workspace, written to
// docs/screenshots/. Usage: node scripts/screenshots.mjs [path/to/kivo-daily]
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { Window, until } from "../e2e/window/webdriver.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const binary = path.resolve(process.argv[2] ?? path.join(root, "build", "kivo-daily"));
const outDir = path.join(root, "docs", "screenshots");

function pad(n) {
  return String(n).padStart(2, "0");
}
function dateKey(date) {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** A Workspace with a few daily notes, documents and a board with a card in every status. */
function writeSampleWorkspace(home) {
  const workspace = path.join(home, "Documents", "Kivo Daily");
  const write = (relative, text) => {
    const file = path.join(workspace, relative);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, text);
  };
  const today = new Date();
  const notes = [
    [0, "# Today\n\n- [x] Review the launch checklist\n- [ ] Write the release notes\n- [ ] Call the printer about the flyers\n\nSee [[Plan]] and [[Meeting notes]].\n"],
    [-1, "# Yesterday\n\nShipped the calendar. Next: tidy the board before Friday.\n"],
    [-3, "Quiet day. Read two chapters.\n"],
    [-6, "Planning session with the team.\n"],
  ];
  for (const [offset, text] of notes) {
    const day = new Date(today.getFullYear(), today.getMonth(), today.getDate() + offset);
    const key = dateKey(day);
    write(`Daily/${key.slice(0, 4)}/${key.slice(5, 7)}/${key}.md`, text);
  }
  write("Notes/Plan.md", "# Plan\n\n1. Finish the release\n2. Take a week off\n");
  write("Notes/Meeting notes.md", "# Meeting notes\n\n- Budget approved\n- Next review in January\n");
  write("Areas/Home/Garden.md", "# Garden\n\nPlant the bulbs before the frost.\n");
  write("Areas/Work/Reading list.txt", "Designing Data-Intensive Applications\nThe Pragmatic Programmer\n");
  write("Templates/Daily.md", "# Notes\n\n## Tasks\n- [ ] \n");

  const now = Date.now();
  const task = (id, title, status, column, sortOrder, extra = {}) => ({
    id,
    title,
    note: "",
    ownerName: "",
    ownerEmail: "",
    status,
    column,
    sortOrder,
    createdAt: now - 86_400_000,
    updatedAt: now,
    ...extra,
  });
  const tasks = [
    task("task-1", "Write the release notes", "in_progress", "col_doing", 1, { ownerName: "Ana" }),
    task("task-2", "Fix the calendar's week start", "important", "col_todo", 1),
    task("task-3", "Order new flyers", "todo", "col_todo", 2, { note: "Ask for the recycled paper." }),
    task("task-4", "Update the team page", "stopped", "col_doing", 2, { note: "Waiting for photos." }),
    task("task-5", "Review the launch checklist", "done", "col_done", 1, { ownerName: "Ben" }),
    task("task-6", "Book the venue", "done", "col_done", 2),
  ];
  const stamp = String(Math.floor(now / 1000));
  write(".kivo-daily/board.json", `${JSON.stringify({ format: "kivo-daily-board", schemaVersion: 1, updatedAt: stamp, tasks }, null, 2)}\n`);
  write(
    ".kivo-daily/settings.json",
    `${JSON.stringify({ format: "kivo-daily-workspace", schemaVersion: 1, workspaceName: "Studio", theme: "light", createdAt: stamp }, null, 2)}\n`,
  );
}

const frames = `await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;`;
const clickByText = (text) => `
  const wanted = ${JSON.stringify(text)};
  const target = [...document.querySelectorAll("button, [role=button], a")].find(
    (element) => element.getAttribute("aria-label") === wanted || element.textContent.trim() === wanted);
  if (!target) return false;
  target.click();
  return true;`;

async function main() {
  const home = mkdtempSync(path.join(os.tmpdir(), "kivo-screens-"));
  writeSampleWorkspace(home);
  mkdirSync(outDir, { recursive: true });
  const window = await Window.start({ binary, env: { HOME: home } });
  try {
    await until(() => window.run(`return document.querySelector("nav, aside") !== null;`), 30000, "the main layout");
    await window.run(frames);
    await until(async () => (await window.run(`return document.body.innerText.includes("Release") || document.body.innerText.includes("launch");`)) || undefined, 15000, "today's note").catch(() => {});
    await window.run(frames);
    writeFileSync(path.join(outDir, "documents.png"), await window.screenshot());

    await window.run(clickByText("Board"));
    await window.run(frames);
    await until(() => window.run(`return document.body.innerText.includes("Write the release notes");`), 15000, "the board");
    await window.run(frames);
    writeFileSync(path.join(outDir, "board.png"), await window.screenshot());

    await window.run(`document.documentElement.classList.add("dark"); return true;`);
    await window.run(frames);
    writeFileSync(path.join(outDir, "board-dark.png"), await window.screenshot());
    console.log(`wrote ${["documents.png", "board.png", "board-dark.png"].map((f) => path.join("docs/screenshots", f)).join(", ")}`);
  } finally {
    await window.close();
    rmSync(home, { recursive: true, force: true });
  }
}

await main();
