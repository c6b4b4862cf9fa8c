import { describe, expect, it } from "vitest";
import { cellClassName, dotClassName } from "./cellStyle";

const classes = (text: string) => new Set(text.split(/\s+/));

describe("cell look", () => {
  it.each([
    // look, classes it must carry, classes it must not carry
    [{ inMonth: true, selected: true, today: true }, ["bg-blue-600", "text-white", "font-bold"], ["ring-1"]],
    [{ inMonth: false, selected: true, today: false }, ["bg-blue-600", "text-white"], ["text-slate-500"]],
    [
      { inMonth: true, selected: false, today: true },
      ["text-blue-600", "font-bold", "ring-1", "ring-blue-500"],
      ["bg-blue-600"],
    ],
    [{ inMonth: true, selected: false, today: false }, ["text-slate-800"], ["font-bold", "ring-1", "bg-blue-600"]],
    [{ inMonth: false, selected: false, today: false }, ["text-slate-500"], ["text-slate-800", "font-bold"]],
  ])("%j", (look, present, absent) => {
    const found = classes(cellClassName(look));
    for (const name of [...present, "h-8", "w-8"]) expect(found).toContain(name);
    for (const name of absent) expect(found).not.toContain(name);
  });

  it("draws the note dot white on the selected date and blue elsewhere", () => {
    expect(classes(dotClassName({ selected: true }))).toContain("bg-white");
    expect(classes(dotClassName({ selected: false }))).toContain("bg-blue-500");
  });
});
