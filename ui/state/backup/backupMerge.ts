// Merging a backup into the current workspace and restoring one over it. Pure functions over
// snapshots; the flows that store their results live with the settings panel.

import type { Task, WorkspaceData } from "../domain/types";

/** How every conflict of one merge is settled. */
export type MergeRule = "current" | "backup" | "both";

/** The conflicts between the current workspace and a backup. `count` = notes + tasks. */
export interface MergeConflicts {
  count: number;
  /** Dates (or, for a desktop import, file paths) whose texts differ, in the backup's order. */
  noteDates: string[];
  /** Ids of board tasks that differ, in the backup's order. */
  taskIds: string[];
}

const IMPORTED_COPY_LABEL = "Imported backup copy";
const IMPORTED_ID_SUFFIX = "-imported";
const IMPORTED_TITLE_SUFFIX = " (imported)";

/** The last task of the list for each id (later tasks win when several share one). */
function lastTaskById(tasks: readonly Task[]): Map<string, Task> {
  const byId = new Map<string, Task>();
  for (const task of tasks) byId.set(task.id, task);
  return byId;
}

/** True when a backup task differs from the current task with its id, compared as stored JSON. */
function taskDiffers(backupTask: Task, currentTask: Task): boolean {
  return JSON.stringify(backupTask) !== JSON.stringify(currentTask);
}

/**
 * The notes and tasks that exist on both sides with different content, each listed in the backup's
 * order. A task is compared with the last current task that has its id.
 */
export function findMergeConflicts(current: WorkspaceData, backup: WorkspaceData): MergeConflicts {
  const noteDates: string[] = [];
  for (const [date, text] of Object.entries(backup.dailyNotes)) {
    if (Object.hasOwn(current.dailyNotes, date) && current.dailyNotes[date] !== text) noteDates.push(date);
  }
  const currentTasks = lastTaskById(current.tasks);
  const taskIds: string[] = [];
  for (const task of backup.tasks) {
    const existing = currentTasks.get(task.id);
    if (existing && taskDiffers(task, existing)) taskIds.push(task.id);
  }
  return { count: noteDates.length + taskIds.length, noteDates, taskIds };
}

/**
 * The current note followed by the backup's note under a heading of its own, so both survive. The
 * heading is "Imported backup copy", numbered from 2 when the note already holds one.
 */
export function appendImportedCopy(currentText: string, backupText: string): string {
  let label = IMPORTED_COPY_LABEL;
  for (let number = 2; currentText.includes(`## ${label}`); number += 1) {
    label = `${IMPORTED_COPY_LABEL} ${number}`;
  }
  return `${currentText.trimEnd()}\n\n---\n\n## ${label}\n\n${backupText}`;
}

/** The first free id among "<id>-imported", "<id>-imported-2", "<id>-imported-3", … */
function importedTaskId(id: string, taken: ReadonlySet<string>): string {
  const first = `${id}${IMPORTED_ID_SUFFIX}`;
  if (!taken.has(first)) return first;
  for (let number = 2; ; number += 1) {
    const candidate = `${first}-${number}`;
    if (!taken.has(candidate)) return candidate;
  }
}

/**
 * The current workspace with the backup's notes and tasks merged in. Items only one side holds are
 * kept; conflicts follow the rule: "current" keeps the current version, "backup" takes the backup's
 * (tasks replaced where they stand), "both" keeps the current version and adds the backup's beside it
 * (an appended copy in the note, a task copy marked "(imported)"). Settings, Workspace name and
 * migration record stay the current ones.
 */
export function mergeWorkspace(
  current: WorkspaceData,
  backup: WorkspaceData,
  rule: MergeRule = "current",
  time: Date = new Date(),
): WorkspaceData {
  const conflicts = findMergeConflicts(current, backup);
  const conflictingDates = new Set(conflicts.noteDates);

  const dailyNotes: Record<string, string> = { ...current.dailyNotes };
  for (const [date, backupText] of Object.entries(backup.dailyNotes)) {
    if (!Object.hasOwn(current.dailyNotes, date)) {
      dailyNotes[date] = backupText;
    } else if (rule === "backup") {
      dailyNotes[date] = backupText;
    } else if (rule === "both" && conflictingDates.has(date)) {
      dailyNotes[date] = appendImportedCopy(current.dailyNotes[date], backupText);
    }
  }

  const currentById = lastTaskById(current.tasks);
  const tasks = [...current.tasks];
  if (rule === "backup") {
    // Each conflicting backup task takes the place of the current task it was compared with.
    const indexById = new Map<string, number>();
    current.tasks.forEach((task, index) => indexById.set(task.id, index));
    for (const task of backup.tasks) {
      const existing = currentById.get(task.id);
      if (existing && taskDiffers(task, existing)) tasks[indexById.get(task.id)!] = task;
    }
  }
  const ids = new Set(tasks.map((task) => task.id));
  for (const task of backup.tasks) {
    const existing = currentById.get(task.id);
    if (!existing) {
      tasks.push(task);
      ids.add(task.id);
    } else if (rule === "both" && taskDiffers(task, existing)) {
      const id = importedTaskId(task.id, ids);
      tasks.push({ ...task, id, title: `${task.title}${IMPORTED_TITLE_SUFFIX}` });
      ids.add(id);
    }
  }

  return { ...current, dailyNotes, tasks, updatedAt: time.toISOString() };
}

/** The backup's workspace as the new one; only the record of where browser data came from stays. */
export function restoreFromBackup(
  current: WorkspaceData,
  backup: WorkspaceData,
  time: Date = new Date(),
): WorkspaceData {
  return { ...backup, migration: current.migration, updatedAt: time.toISOString() };
}

/** "s" unless the number is 1. */
export function plural(count: number): string {
  return count === 1 ? "" : "s";
}
