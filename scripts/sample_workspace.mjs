// The small sample Workspace of README's screenshots and of the look check of the real window: a few
// daily notes around today, documents in the sections, a daily template, and a board with a card in
// most statuses.
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

function pad(n) {
  return String(n).padStart(2, "0");
}
function dateKey(date) {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** A Workspace with a few daily notes, documents and a board with a card in every status. */
export function writeSampleWorkspace(home, { theme = "light" } = {}) {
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
    `${JSON.stringify({ format: "kivo-daily-workspace", schemaVersion: 1, workspaceName: "Studio", theme, createdAt: stamp }, null, 2)}\n`,
  );
}
