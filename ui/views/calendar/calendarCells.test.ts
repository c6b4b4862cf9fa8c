import { describe, expect, it } from "vitest";
import { calendarCells, calendarKeyTarget, daysInMonth, firstWeekday, shiftMonth } from "./calendarCells";

describe("calendarCells", () => {
  it.each([
    // year, month, cells, first cell, last cell
    [2026, 2, 28, "2026-02-01", "2026-02-28"], // 28-day February beginning on a Sunday: four rows
    [2025, 11, 42, "2025-10-26", "2025-12-06"], // 30 days beginning on a Saturday: six rows
    [2026, 8, 42, "2026-07-26", "2026-09-05"], // 31 days beginning on a Saturday: six rows
    [2027, 1, 42, "2026-12-27", "2027-02-06"], // January reaches back into December of the year before
    [2026, 12, 35, "2026-11-29", "2027-01-02"], // December reaches into January of the next year
    [2024, 2, 35, "2024-01-28", "2024-03-02"], // leap February
    [2023, 1, 35, "2023-01-01", "2023-02-04"], // no leading days when the 1st is a Sunday
    [2022, 12, 35, "2022-11-27", "2022-12-31"], // no trailing days when the last day is a Saturday
  ])("%i-%i has %i cells from %s to %s", (year, month, count, first, last) => {
    const cells = calendarCells(year, month);
    expect(cells).toHaveLength(count);
    expect(cells[0].dateKey).toBe(first);
    expect(cells[cells.length - 1].dateKey).toBe(last);
  });

  it("marks only the shown month's days, in order, with matching day numbers", () => {
    const cells = calendarCells(2027, 1);
    expect(cells.slice(0, 6)).toEqual([
      { day: 27, inMonth: false, dateKey: "2026-12-27" },
      { day: 28, inMonth: false, dateKey: "2026-12-28" },
      { day: 29, inMonth: false, dateKey: "2026-12-29" },
      { day: 30, inMonth: false, dateKey: "2026-12-30" },
      { day: 31, inMonth: false, dateKey: "2026-12-31" },
      { day: 1, inMonth: true, dateKey: "2027-01-01" },
    ]);
    const inMonth = cells.filter((cell) => cell.inMonth);
    expect(inMonth.map((cell) => cell.day)).toEqual(Array.from({ length: 31 }, (_, index) => index + 1));
    expect(cells.slice(36)).toEqual([
      { day: 1, inMonth: false, dateKey: "2027-02-01" },
      { day: 2, inMonth: false, dateKey: "2027-02-02" },
      { day: 3, inMonth: false, dateKey: "2027-02-03" },
      { day: 4, inMonth: false, dateKey: "2027-02-04" },
      { day: 5, inMonth: false, dateKey: "2027-02-05" },
      { day: 6, inMonth: false, dateKey: "2027-02-06" },
    ]);
  });

  it("gives every month of a decade four to six full weeks with each cell on its weekday", () => {
    for (let year = 2020; year < 2030; year += 1) {
      for (let month = 1; month <= 12; month += 1) {
        const cells = calendarCells(year, month);
        expect(cells.length % 7).toBe(0);
        expect(cells.length).toBeGreaterThanOrEqual(28);
        expect(cells.length).toBeLessThanOrEqual(42);
        cells.forEach((cell, index) => {
          expect(new Date(`${cell.dateKey}T00:00:00Z`).getUTCDay()).toBe(index % 7);
        });
      }
    }
  });
});

describe("month arithmetic", () => {
  it.each([
    [{ year: 2026, month: 1 }, -1, { year: 2025, month: 12 }],
    [{ year: 2026, month: 12 }, 1, { year: 2027, month: 1 }],
    [{ year: 2026, month: 6 }, 1, { year: 2026, month: 7 }],
    [{ year: 2026, month: 6 }, -18, { year: 2024, month: 12 }],
    [{ year: 2026, month: 6 }, 0, { year: 2026, month: 6 }],
  ])("%j shifted by %i is %j", (from, delta, to) => {
    expect(shiftMonth(from, delta)).toEqual(to);
  });

  it.each([
    [2024, 2, 29],
    [2023, 2, 28],
    [1900, 2, 28],
    [2000, 2, 29],
    [2026, 4, 30],
    [2026, 12, 31],
  ])("%i-%i has %i days", (year, month, days) => {
    expect(daysInMonth({ year, month })).toBe(days);
  });

  it("finds the weekday of the first day, also for years below 100", () => {
    expect(firstWeekday({ year: 2026, month: 2 })).toBe(0);
    expect(firstWeekday({ year: 2026, month: 8 })).toBe(6);
    expect(firstWeekday({ year: 50, month: 1 })).toBe(new Date("0050-01-01T00:00:00Z").getUTCDay());
  });
});

describe("moving through the days by keys", () => {
  it.each([
    ["2026-03-01", "ArrowLeft", "2026-02-28"], // back across a month end
    ["2026-12-31", "ArrowRight", "2027-01-01"], // forward across a year end
    ["2026-03-03", "ArrowUp", "2026-02-24"],
    ["2024-02-26", "ArrowDown", "2024-03-04"], // through a leap day
    ["2026-01-31", "PageDown", "2026-02-28"], // a day the next month lacks becomes its last day
    ["2024-03-31", "PageUp", "2024-02-29"],
    ["2026-01-15", "PageUp", "2025-12-15"],
    ["2026-01-15", "Enter", null],
    ["2026-01-15", "a", null],
  ])("from %s, %s goes to %s", (from, key, to) => {
    expect(calendarKeyTarget(from, key)).toBe(to);
  });
});
