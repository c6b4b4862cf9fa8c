// The board's Markdown export, a file format of its own: its lines are fixed and written as they are.
import { getColumnTasks } from "../../state/domain/board";
import type { Task } from "../../state/domain/types";
import { BOARD_COLUMN_INFO, statusLabel } from "./boardModel";

export const BOARD_EXPORT_MEDIA_TYPE = "text/markdown;charset=utf-8";

/** The local date and time as the user's locale writes them. */
export function localDateTime(date: Date): string {
  return date.toLocaleString();
}

function taskLines(task: Task): string[] {
  const done = task.status === "done";
  const lines = [`- [${done ? "x" : " "}] ${task.title}${done ? "" : ` — ${statusLabel(task.status)}`}`];
  const owners = [task.ownerName, task.ownerEmail].filter((part) => part !== "");
  if (owners.length > 0) lines.push(`  - Owner: ${owners.join(" · ")}`);
  if (task.note !== "") {
    for (const line of task.note.split(/\r?\n/)) lines.push(line === "" ? "    " : `  ${line}`);
  }
  return lines;
}

/**
 * The export text: every column in order (the Parking Lot always), its tasks by `sortOrder`; all
 * trailing white space of the whole text removed and exactly one line feed at the end.
 */
export function exportBoardMarkdown(tasks: readonly Task[], exportedAt: Date = new Date()): string {
  const lines = ["# Kivo Daily Board", "", `Exported ${localDateTime(exportedAt)}`, ""];
  for (const column of BOARD_COLUMN_INFO) {
    lines.push(`## ${column.title}`, "");
    const columnTasks = getColumnTasks(tasks, column.id);
    if (columnTasks.length === 0) lines.push("_No tasks_", "");
    for (const task of columnTasks) lines.push(...taskLines(task));
  }
  return `${lines.join("\n").trimEnd()}\n`;
}

/** "kivo-daily-board-" and the UTC date YYYY-MM-DD, ".md". */
export function boardExportFileName(now: Date = new Date()): string {
  return `kivo-daily-board-${now.toISOString().slice(0, 10)}.md`;
}
