import { describe, expect, it } from "vitest";
import type { ColumnId, Task } from "../../state/domain/types";
import { boardExportFileName, exportBoardMarkdown, localDateTime } from "./boardExport";
import { makeTask } from "../../state/testing/tasks";

const AT = new Date(2025, 2, 4, 9, 30);
const HEAD = ["# Kivo Daily Board", "", `Exported ${localDateTime(AT)}`, ""];

const task = (id: string, column: ColumnId, sortOrder: number, fields: Partial<Task> = {}): Task =>
  makeTask(id, { title: id, column, sortOrder, ...fields });

/** The four columns, each with the given lines or "_No tasks_". */
function exportOf(columns: Partial<Record<ColumnId, string[]>>): string {
  const lines = [...HEAD];
  for (const [id, title] of [
    ["col_todo", "Todo"],
    ["col_doing", "In Progress"],
    ["col_done", "Done"],
    ["col_parking", "Parking Lot"],
  ] as const) {
    lines.push(`## ${title}`, "");
    lines.push(...(columns[id] ?? ["_No tasks_", ""]));
  }
  return lines.join("\n").trimEnd() + "\n";
}

describe("exportBoardMarkdown", () => {
  it('writes an empty board as four headings, each with "_No tasks_", ending in one line feed', () => {
    const text = exportBoardMarkdown([], AT);
    expect(text).toBe(
      [
        ...HEAD,
        "## Todo",
        "",
        "_No tasks_",
        "",
        "## In Progress",
        "",
        "_No tasks_",
        "",
        "## Done",
        "",
        "_No tasks_",
        "",
        "## Parking Lot",
        "",
        "_No tasks_",
      ].join("\n") + "\n",
    );
    expect(text.endsWith("_No tasks_\n")).toBe(true);
  });

  it.each<[string, Task[], Partial<Record<ColumnId, string[]>>]>([
    [
      "a done task with owner name only",
      [task("Ship", "col_done", 1, { status: "done", ownerName: "Ana" })],
      { col_done: ["- [x] Ship", "  - Owner: Ana"] },
    ],
    [
      "an owner e-mail only",
      [task("Call", "col_todo", 1, { ownerEmail: "ana@example.com" })],
      { col_todo: ["- [ ] Call — Todo", "  - Owner: ana@example.com"] },
    ],
    [
      "owner name and e-mail",
      [task("Call", "col_todo", 1, { ownerName: "Ana", ownerEmail: "ana@example.com", status: "important" })],
      { col_todo: ["- [ ] Call — Blocked", "  - Owner: Ana · ana@example.com"] },
    ],
    [
      "a three-line note with an empty middle line (LF and CR LF)",
      [task("Plan", "col_doing", 1, { status: "in_progress", note: "a\r\n\nb" })],
      { col_doing: ["- [ ] Plan — In Progress", "  a", "    ", "  b"] },
    ],
    [
      "tasks by sortOrder, ties in list order, every status label, the hidden Parking Lot",
      [
        task("third", "col_todo", 3, { status: "stopped" }),
        task("first", "col_todo", 1),
        task("second", "col_todo", 2.5, { status: "in_progress" }),
        task("second-tie", "col_todo", 2.5, { status: "done" }),
        task("later", "col_parking", 1, { status: "important" }),
      ],
      {
        col_todo: ["- [ ] first — Todo", "- [ ] second — In Progress", "- [x] second-tie", "- [ ] third — Stopped"],
        col_parking: ["- [ ] later — Blocked"],
      },
    ],
    [
      "titles and notes as they are, without escaping",
      [task("*bold* <b> # [x]", "col_todo", 1, { note: "- item\n  `code`" })],
      { col_todo: ["- [ ] *bold* <b> # [x] — Todo", "  - item", "    `code`"] },
    ],
  ])("writes %s", (_name, tasks, columns) => {
    expect(exportBoardMarkdown(tasks, AT)).toBe(exportOf(columns));
  });

  it("trims trailing white space only at the very end of the text", () => {
    const tasks = [
      task("mid", "col_todo", 1, { note: "keep  " }),
      task("end", "col_parking", 1, { note: "last line   \n\n  \n" }),
    ];
    const text = exportBoardMarkdown(tasks, AT);
    expect(text).toContain("\n  keep  \n");
    expect(text.endsWith("- [ ] end — Todo\n  last line\n")).toBe(true);
  });

  it("names the file by the UTC date", () => {
    expect(boardExportFileName(new Date("2025-12-31T23:30:00.000Z"))).toBe("kivo-daily-board-2025-12-31.md");
    expect(boardExportFileName(new Date("2026-01-01T00:00:00.000Z"))).toBe("kivo-daily-board-2026-01-01.md");
  });
});
