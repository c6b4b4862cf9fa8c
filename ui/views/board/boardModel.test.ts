import { describe, expect, it } from "vitest";
import { moveTask, reorderWithinColumn } from "../../state/domain/board";
import type { ColumnId, Task, TaskStatus } from "../../state/domain/types";
import {
  blockedCount,
  boardCountText,
  clearDoneQuestion,
  cardPlace,
  columnTitle,
  dragAnnouncement,
  dropAction,
  dropPlace,
  formatElapsed,
  sameTaskList,
  columnCount,
  keepUnchangedIds,
  MEETING_IDLE,
  meetingGroups,
  meetingReducer,
  notePreview,
  parkingToggleLabel,
  statusBadgeTitle,
  visibleColumns,
  type DropTarget,
  type MeetingEvent,
} from "./boardModel";

function task(id: string, column: ColumnId, sortOrder: number, status: TaskStatus = "todo", ownerName = ""): Task {
  return {
    id,
    title: id,
    note: "",
    ownerName,
    ownerEmail: "",
    status,
    column,
    sortOrder,
    createdAt: 1,
    updatedAt: 1,
  };
}

describe("drop rules", () => {
  const tasks = [
    task("a", "col_todo", 1),
    task("b", "col_todo", 2),
    task("x", "col_doing", 1),
    task("y", "col_doing", 2),
  ];
  it.each<[string, string, DropTarget, ReturnType<typeof dropAction>]>([
    ["no target", "a", null, { kind: "none" }],
    ["a task that no longer exists", "gone", { kind: "column", column: "col_done" }, { kind: "none" }],
    [
      "another column's area",
      "a",
      { kind: "column", column: "col_done" },
      { kind: "move", id: "a", column: "col_done", anchorId: null },
    ],
    [
      "a card in another column",
      "a",
      { kind: "task", id: "y" },
      { kind: "move", id: "a", column: "col_doing", anchorId: "y" },
    ],
    [
      "a card in the same column",
      "a",
      { kind: "task", id: "b" },
      { kind: "reorder", column: "col_todo", movedId: "a", targetId: "b" },
    ],
    ["the own column's area", "a", { kind: "column", column: "col_todo" }, { kind: "none" }],
    ["the card itself", "a", { kind: "task", id: "a" }, { kind: "none" }],
    ["a card that no longer exists", "a", { kind: "task", id: "gone" }, { kind: "none" }],
  ])("a release over %s", (_name, dragged, target, action) => {
    expect(dropAction(tasks, dragged, target)).toEqual(action);
  });
});

describe("where a release lands, in words", () => {
  const tasks = [
    { ...task("a", "col_todo", 1), title: "Write the report" },
    task("b", "col_todo", 2),
    task("c", "col_todo", 3),
    task("x", "col_doing", 1),
    task("y", "col_doing", 2),
  ];
  const targets: [string, string, DropTarget][] = [
    ["a later card of the same column", "a", { kind: "task", id: "c" }],
    ["an earlier card of the same column", "c", { kind: "task", id: "a" }],
    ["the first card of another column", "a", { kind: "task", id: "x" }],
    ["the last card of another column", "b", { kind: "task", id: "y" }],
    ["another column's area", "a", { kind: "column", column: "col_doing" }],
    ["an empty column's area", "c", { kind: "column", column: "col_done" }],
    ["the own column's area", "b", { kind: "column", column: "col_todo" }],
    ["nothing", "b", null],
  ];
  it.each(targets)("the place told for %s is where the release puts the card", (_name, dragged, target) => {
    const action = dropAction(tasks, dragged, target);
    const after =
      action.kind === "move"
        ? moveTask(tasks, action.id, action.column, action.anchorId, 5)
        : action.kind === "reorder"
          ? reorderWithinColumn(tasks, action.column, action.movedId, action.targetId, 5)
          : tasks;
    expect(dropPlace(tasks, dragged, target)).toEqual(cardPlace(after, dragged));
  });

  it.each<[string, Parameters<typeof dragAnnouncement>[0], string, DropTarget, string | undefined]>([
    ["picking up", "start", "a", null, "Picked up Write the report. Position 1 of 3 in Todo."],
    ["moving over a card", "over", "a", { kind: "task", id: "c" }, "Moving Write the report. Position 3 of 3 in Todo."],
    [
      "moving over another column",
      "over",
      "a",
      { kind: "task", id: "x" },
      "Moving Write the report. Position 2 of 3 in In Progress.",
    ],
    ["moving over nothing", "over", "a", null, "Write the report is not over a column."],
    [
      "dropping into a column",
      "end",
      "b",
      { kind: "column", column: "col_done" },
      "Dropped b. Position 1 of 1 in Done.",
    ],
    ["dropping over nothing", "end", "b", null, "Dropped b outside the columns. It stays at position 2 of 3 in Todo."],
    ["cancelling", "cancel", "c", { kind: "task", id: "a" }, "Cancelled. c stays at position 3 of 3 in Todo."],
    ["a card that is gone", "start", "gone", null, "The card no longer exists."],
    ["back over its own place", "over", "b", { kind: "task", id: "b" }, "Moving b. Position 2 of 3 in Todo."],
  ])("%s", (_name, step, dragged, target, words) => {
    expect(dragAnnouncement(step, tasks, dragged, target)).toBe(words);
  });

  it("says nothing for the card over itself before it has moved, so the pick-up is heard", () => {
    expect(dragAnnouncement("over", tasks, "b", { kind: "task", id: "b" }, false)).toBeUndefined();
    expect(dragAnnouncement("over", tasks, "b", { kind: "task", id: "c" }, false)).toBe(
      "Moving b. Position 3 of 3 in Todo.",
    );
  });
});

describe("meeting timer", () => {
  it.each([
    [0, "00:00"],
    [65, "01:05"],
    [3599, "59:59"],
    [3600, "1:00:00"],
    [3725, "1:02:05"],
    [36000 + 61, "10:01:01"],
  ])("formats %i seconds as %s", (seconds, text) => {
    expect(formatElapsed(seconds)).toBe(text);
  });

  it("counts ticks, keeps running with the overlay closed, and starts again from zero after the end", () => {
    const run = (events: MeetingEvent[]) => events.reduce(meetingReducer, MEETING_IDLE);
    expect(run(["tick"])).toEqual(MEETING_IDLE);
    expect(run(["start"])).toEqual({ running: true, elapsed: 0, overlayOpen: true });
    expect(run(["start", "tick", "close-overlay", "tick", "tick"])).toEqual({
      running: true,
      elapsed: 3,
      overlayOpen: false,
    });
    expect(run(["start", "close-overlay", "toggle-overlay", "tick"])).toEqual({
      running: true,
      elapsed: 1,
      overlayOpen: true,
    });
    expect(run(["start", "tick", "tick", "end", "tick"])).toEqual(MEETING_IDLE);
    expect(run(["start", "tick", "end", "start"])).toEqual({ running: true, elapsed: 0, overlayOpen: true });
  });

  it("groups every column's tasks by status in the list's order, leaving out empty groups", () => {
    const tasks = [
      task("t1", "col_todo", 1),
      task("s", "col_parking", 1, "stopped"),
      task("d", "col_todo", 2, "done"),
      task("i", "col_done", 1, "important"),
      task("t2", "col_doing", 1),
    ];
    expect(meetingGroups(tasks).map((group) => [group.emoji, group.label, group.tasks.map((t) => t.id)])).toEqual([
      ["🚫", "Blocked", ["s", "i"]],
      ["✅", "Done", ["d"]],
      ["⬜", "Not Started", ["t1", "t2"]],
    ]);
    expect(meetingGroups([])).toEqual([]);
  });
});

describe("texts", () => {
  it.each([
    [[], "0 tasks · 0 done"],
    [[task("a", "col_todo", 1, "done")], "1 tasks · 1 done"],
    [
      [task("a", "col_parking", 1, "done"), task("b", "col_done", 1), task("c", "col_todo", 1, "important")],
      "3 tasks · 1 done",
    ],
  ])("counts every column in the header", (tasks, text) => {
    expect(boardCountText(tasks)).toBe(text);
  });

  it("counts blocked and stopped tasks as blocked", () => {
    const statuses: TaskStatus[] = ["todo", "in_progress", "done", "important", "stopped"];
    expect(blockedCount(statuses.map((status, i) => task(String(i), "col_todo", i, status)))).toBe(2);
  });

  it.each([
    [1, "Remove 1 completed task from the Board?"],
    [2, "Remove 2 completed tasks from the Board?"],
  ])("asks before clearing %i done", (count, question) => {
    expect(clearDoneQuestion(count)).toBe(question);
  });

  it("labels the Parking Lot toggle and leaves the hidden column out", () => {
    expect(parkingToggleLabel(false, 3)).toBe("Parking Lot (3)");
    expect(parkingToggleLabel(true, 3)).toBe("Collapse Parking Lot");
    expect(visibleColumns(false).map((c) => c.title)).toEqual(["Todo", "In Progress", "Done"]);
    expect(visibleColumns(true).map((c) => c.title)).toEqual(["Todo", "In Progress", "Done", "Parking Lot"]);
  });

  it.each([
    ["", ""],
    ["short note", "short note"],
    ["x".repeat(40), "x".repeat(40)],
    ["y".repeat(41), `${"y".repeat(40)}…`],
    ["😀".repeat(41), `${"😀".repeat(40)}…`],
  ])("previews the note %j", (note, preview) => {
    expect(notePreview(note)).toBe(preview);
  });

  it("names statuses and columns", () => {
    expect(statusBadgeTitle("important")).toBe("Status: Blocked — click to advance");
    expect(statusBadgeTitle("in_progress")).toBe("Status: In Progress — click to advance");
    expect(columnTitle("col_doing")).toBe("In Progress");
    expect(columnTitle("col_other")).toBe("col_other");
  });
});

describe("unchanged slices", () => {
  it("tells the same cards from changed ones, and keeps unchanged id lists", () => {
    const a = task("a", "col_todo", 1);
    const b = task("b", "col_todo", 2);
    expect(sameTaskList([a, b], [a, b])).toBe(true);
    expect(sameTaskList([a, b], [b, a])).toBe(false);
    expect(sameTaskList([a, b], [a, { ...b }])).toBe(false);
    expect(sameTaskList([a], [a, b])).toBe(false);
    const ids = ["a", "b"];
    expect(keepUnchangedIds(ids, ["a", "b"])).toBe(ids);
    expect(keepUnchangedIds(ids, ["b", "a"])).toEqual(["b", "a"]);
    expect(keepUnchangedIds(null, ["a"])).toEqual(["a"]);
  });

  it("counts a column", () => {
    expect(
      columnCount([task("a", "col_parking", 1), task("b", "col_todo", 1), task("c", "col_parking", 2)], "col_parking"),
    ).toBe(2);
  });
});
