import { describe, expect, it } from "vitest";
import {
  addTask,
  clearDone,
  cycleStatus,
  getColumnTasks,
  moveTask,
  newTaskId,
  nextStatus,
  reorderWithinColumn,
  updateTask,
} from "./board";
import type { ColumnId, Task } from "./types";
import { makeTask } from "../testing/tasks";

const NOW = 5000;

const task = (id: string, column: ColumnId, sortOrder: number, overrides: Partial<Task> = {}): Task =>
  makeTask(id, { title: id, column, sortOrder, ...overrides });

const orderOf = (tasks: Task[], column: ColumnId) => getColumnTasks(tasks, column).map((t) => [t.id, t.sortOrder]);

describe("board operations", () => {
  it.each([
    [[], 1],
    [[task("a", "col_todo", 1), task("b", "col_todo", 2.5), task("c", "col_done", 9)], 3.5],
  ])("adds at the end of the column", (tasks, order) => {
    const next = addTask(tasks, "  New  ", "col_todo", NOW, "id-1");
    expect(next[next.length - 1]).toEqual({
      ...task("id-1", "col_todo", order, { createdAt: NOW, updatedAt: NOW }),
      title: "New",
    });
  });

  const target = [
    task("m", "col_todo", 1),
    task("x", "col_doing", 1),
    task("y", "col_doing", 2),
    task("z", "col_doing", 3),
  ];
  it.each([
    ["on the first card", "x", 1.5],
    ["on the second of three cards", "y", 2.5],
    ["on the last card", "z", 4],
    ["on empty space", null, 4],
    ["on an anchor from another column", "m", 4],
  ])("moves to another column %s", (_name, anchor, order) => {
    const next = moveTask(target, "m", "col_doing", anchor, NOW);
    const moved = next.find((t) => t.id === "m")!;
    expect(moved).toMatchObject({ column: "col_doing", sortOrder: order, status: "todo", updatedAt: NOW });
    expect(next.filter((t) => t.id !== "m")).toEqual(target.filter((t) => t.id !== "m"));
  });

  it("leaves the list alone when moving an unknown task", () => {
    expect(moveTask(target, "nope", "col_done", null, NOW)).toEqual(target);
  });

  it("reorders within a column and renumbers every card", () => {
    const column = [
      task("a", "col_todo", 1),
      task("b", "col_todo", 2),
      task("c", "col_todo", 3),
      task("o", "col_done", 7),
    ];
    const down = reorderWithinColumn(column, "col_todo", "a", "c", NOW);
    expect(orderOf(down, "col_todo")).toEqual([
      ["b", 1],
      ["c", 2],
      ["a", 3],
    ]);
    expect(down.filter((t) => t.column === "col_todo").every((t) => t.updatedAt === NOW)).toBe(true);
    expect(down.find((t) => t.id === "o")).toEqual(column[3]);
    const up = reorderWithinColumn(column, "col_todo", "c", "a", NOW);
    expect(orderOf(up, "col_todo")).toEqual([
      ["c", 1],
      ["a", 2],
      ["b", 3],
    ]);
    expect(reorderWithinColumn(column, "col_todo", "a", "o", NOW)).toEqual(column);
  });

  it("cycles statuses in order and never moves the card", () => {
    expect(["todo", "in_progress", "done", "important", "stopped", "odd"].map(nextStatus)).toEqual([
      "in_progress",
      "done",
      "important",
      "stopped",
      "todo",
      "todo",
    ]);
    const [cycled] = cycleStatus([task("d", "col_done", 1, { status: "done" })], "d", NOW);
    expect(cycled).toMatchObject({ status: "important", column: "col_done", updatedAt: NOW });
  });

  it("updates, and clears done tasks in every column", () => {
    const tasks = [task("a", "col_parking", 1, { status: "done" }), task("b", "col_todo", 1)];
    expect(updateTask(tasks, "b", { title: "B" }, NOW)[1]).toMatchObject({ title: "B", updatedAt: NOW });
    expect(clearDone(tasks).map((t) => t.id)).toEqual(["b"]);
  });

  it("sorts column tasks by order, keeping list order for ties", () => {
    const tasks = [task("b", "col_todo", 2), task("a1", "col_todo", 1), task("a2", "col_todo", 1)];
    expect(getColumnTasks(tasks, "col_todo").map((t) => t.id)).toEqual(["a1", "a2", "b"]);
  });

  it("makes ids from the time in base 36 and random characters", () => {
    expect(newTaskId(1_700_000_000_000, () => 0.123456789)).toMatch(/^loyw3v28-[0-9a-z]{1,6}$/);
  });
});
