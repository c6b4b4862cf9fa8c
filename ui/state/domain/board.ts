// Board operations as pure changes of the whole task list. The controller applies and saves them.

import { TASK_STATUSES, type ColumnId, type Task, type TaskStatus } from "./types";

const STATUS_CYCLE: readonly TaskStatus[] = TASK_STATUSES;

/** Milliseconds in base 36, a hyphen, and up to six random base-36 characters. */
export function newTaskId(now: number = Date.now(), random: () => number = Math.random): string {
  return `${now.toString(36)}-${random().toString(36).slice(2, 8)}`;
}

/** The tasks of a column sorted by `sortOrder`; equal values keep their list order. */
export function getColumnTasks(tasks: readonly Task[], column: ColumnId): Task[] {
  return tasks
    .map((task, index) => ({ task, index }))
    .filter(({ task }) => task.column === column)
    .sort((a, b) => a.task.sortOrder - b.task.sortOrder || a.index - b.index)
    .map(({ task }) => task);
}

function nextSortOrder(columnTasks: readonly Task[]): number {
  if (columnTasks.length === 0) return 1;
  return Math.max(...columnTasks.map((task) => task.sortOrder)) + 1;
}

export function addTask(tasks: readonly Task[], title: string, column: ColumnId, now: number, id: string): Task[] {
  const task: Task = {
    id,
    title: title.trim(),
    note: "",
    ownerName: "",
    ownerEmail: "",
    status: "todo",
    column,
    sortOrder: nextSortOrder(getColumnTasks(tasks, column)),
    createdAt: now,
    updatedAt: now,
  };
  return [...tasks, task];
}

export function updateTask(tasks: readonly Task[], id: string, changes: Partial<Task>, now: number): Task[] {
  return tasks.map((task) => (task.id === id ? { ...task, ...changes, updatedAt: now } : task));
}

export function deleteTask(tasks: readonly Task[], id: string): Task[] {
  return tasks.filter((task) => task.id !== id);
}

export function nextStatus(status: string): TaskStatus {
  const index = STATUS_CYCLE.indexOf(status as TaskStatus);
  return index < 0 ? "todo" : STATUS_CYCLE[(index + 1) % STATUS_CYCLE.length];
}

export function cycleStatus(tasks: readonly Task[], id: string, now: number): Task[] {
  return tasks.map((task) => (task.id === id ? { ...task, status: nextStatus(task.status), updatedAt: now } : task));
}

/** Moves a task to another column, after `anchorId` when that task is in the target column. */
export function moveTask(
  tasks: readonly Task[],
  id: string,
  column: ColumnId,
  anchorId: string | null | undefined,
  now: number,
): Task[] {
  if (!tasks.some((task) => task.id === id)) return [...tasks];
  const targets = getColumnTasks(tasks, column).filter((task) => task.id !== id);
  let sortOrder = nextSortOrder(targets);
  if (anchorId != null) {
    const at = targets.findIndex((task) => task.id === anchorId);
    if (at >= 0) {
      const anchor = targets[at];
      const follower = targets[at + 1];
      sortOrder = follower ? (anchor.sortOrder + follower.sortOrder) / 2 : anchor.sortOrder + 1;
    }
  }
  return tasks.map((task) => (task.id === id ? { ...task, column, sortOrder, updatedAt: now } : task));
}

/** Puts `movedId` at the position of `targetId` and renumbers the column 1, 2, 3 … */
export function reorderWithinColumn(
  tasks: readonly Task[],
  column: ColumnId,
  movedId: string,
  targetId: string,
  now: number,
): Task[] {
  const ordered = getColumnTasks(tasks, column);
  const from = ordered.findIndex((task) => task.id === movedId);
  const to = ordered.findIndex((task) => task.id === targetId);
  if (from < 0 || to < 0) return [...tasks];
  const [moved] = ordered.splice(from, 1);
  ordered.splice(to, 0, moved);
  const renumbered = new Map(ordered.map((task, index) => [task.id, index + 1]));
  return tasks.map((task) => {
    const order = task.column === column ? renumbered.get(task.id) : undefined;
    return order === undefined ? task : { ...task, sortOrder: order, updatedAt: now };
  });
}

export function clearDone(tasks: readonly Task[]): Task[] {
  return tasks.filter((task) => task.status !== "done");
}
