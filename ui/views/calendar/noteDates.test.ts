import { describe, expect, it } from "vitest";
import { noteDatesSelector, sameDates } from "./noteDates";

const state = (native: boolean, files: { relativePath: string }[], dailyNotes: Record<string, string>) =>
  ({ native, files, data: { dailyNotes } }) as never;

describe("noteDatesSelector", () => {
  it("answers the same set while its input stays the same, and a new one when it changes", () => {
    const select = noteDatesSelector();
    const files = [{ relativePath: "Daily/2026/02/2026-02-01.md" }, { relativePath: "Notes/a.md" }];
    const notes = { "2026-03-01": "x" };
    const first = select(state(true, files, notes));
    expect([...first]).toEqual(["2026-02-01"]);
    expect(select(state(true, files, { ...notes, "2026-03-02": "y" }))).toBe(first);
    const browser = select(state(false, files, notes));
    expect([...browser]).toEqual(["2026-03-01"]);
    expect(select(state(false, [], notes))).toBe(browser);
    expect([...select(state(true, [...files, { relativePath: "daily/2026/02/2026-02-02.MD" }], notes))]).toEqual([
      "2026-02-01",
      "2026-02-02",
    ]);
  });

  it.each([
    [[], [], true],
    [["a"], ["a"], true],
    [["a", "b"], ["b", "a"], true],
    [["a"], ["b"], false],
    [["a"], ["a", "b"], false],
  ])("%j and %j are the same: %s", (a, b, same) => {
    expect(sameDates(new Set(a), new Set(b))).toBe(same);
  });
});
