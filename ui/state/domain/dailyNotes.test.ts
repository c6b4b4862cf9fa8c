import { afterEach, describe, expect, it } from "vitest";
import {
  dailyDateFromPath,
  dailyFullDate,
  dailyNotePath,
  dailyTabLabel,
  dateKeyAtLocalNoon,
  datesWithNotes,
  localDateKey,
} from "./dailyNotes";

describe("localDateKey", () => {
  it.each([
    [new Date(2026, 0, 5, 0, 0, 0), "2026-01-05"],
    [new Date(2026, 0, 5, 23, 59, 59, 999), "2026-01-05"],
    [new Date(2025, 11, 31, 23, 59), "2025-12-31"],
    [new Date(2024, 1, 29, 12), "2024-02-29"],
    [new Date(2026, 9, 10, 8), "2026-10-10"],
  ])("%s → %s", (moment, key) => {
    expect(localDateKey(moment)).toBe(key);
  });

  const originalZone = process.env.TZ;
  afterEach(() => {
    if (originalZone === undefined) delete process.env.TZ;
    else process.env.TZ = originalZone;
  });

  it.each([
    ["Pacific/Auckland", "2026-12-31T12:30:00Z", "2027-01-01"],
    ["America/Los_Angeles", "2027-01-01T03:00:00Z", "2026-12-31"],
    ["UTC", "2027-01-01T00:00:00Z", "2027-01-01"],
  ])("uses the local calendar in %s", (zone, instant, key) => {
    process.env.TZ = zone;
    expect(localDateKey(new Date(instant))).toBe(key);
  });
});

describe("dailyNotePath", () => {
  it.each([
    ["2026-02-01", "Daily/2026/02/2026-02-01.md"],
    ["2025-12-31", "Daily/2025/12/2025-12-31.md"],
    ["2027-01-01", "Daily/2027/01/2027-01-01.md"],
  ])("%s → %s", (key, path) => {
    expect(dailyNotePath(key)).toBe(path);
    expect(dailyDateFromPath(path)).toBe(key);
  });
});

describe("dailyDateFromPath", () => {
  it.each([
    ["Daily/2026/02/2026-02-01.md", "2026-02-01"],
    ["daily/2026/02/2026-02-01.MD", "2026-02-01"],
    ["DAILY/2024/02/2024-02-29.Md", "2024-02-29"],
    ["Daily\\2026\\12\\2026-12-31.md", "2026-12-31"],
    ["/Daily/2026/01/2026-01-01.md/", "2026-01-01"],
    ["\\\\Daily\\2026\\01\\2026-01-01.md", "2026-01-01"],
    // The date must exist.
    ["Daily/2026/02/2026-02-30.md", null],
    ["Daily/2025/02/2025-02-29.md", null],
    ["Daily/2026/13/2026-13-01.md", null],
    ["Daily/2026/00/2026-00-10.md", null],
    ["Daily/2026/04/2026-04-31.md", null],
    ["Daily/2026/01/2026-01-00.md", null],
    // The folders must agree with the file name.
    ["Daily/2026/03/2026-02-01.md", null],
    ["Daily/2025/02/2026-02-01.md", null],
    ["Daily/2026/2/2026-02-01.md", null],
    ["Daily/26/02/2026-02-01.md", null],
    // Anything else is an ordinary document.
    ["Daily/2026/02/2026-2-01.md", null],
    ["Daily/2026/02/2026-02-01.markdown", null],
    ["Daily/2026/02/2026-02-01.txt", null],
    ["Daily/2026/02/2026-02-01.md.bak", null],
    ["Daily/2026/02/2026-02-01 copy.md", null],
    ["Daily/2026/02/notes/2026-02-01.md", null],
    ["Notes/Daily/2026/02/2026-02-01.md", null],
    ["Dailies/2026/02/2026-02-01.md", null],
    ["2026-02-01.md", null],
    ["Daily/2026/02/", null],
    ["", null],
  ])("%j → %j", (path, key) => {
    expect(dailyDateFromPath(path)).toBe(key);
  });
});

describe("datesWithNotes", () => {
  const files = [
    { relativePath: "Daily/2026/02/2026-02-01.md" },
    { relativePath: "daily/2026/03/2026-03-05.MD" },
    { relativePath: "Daily/2026/02/2026-02-30.md" },
    { relativePath: "Daily/2026/03/2026-02-02.md" },
    { relativePath: "Notes/2026-02-03.md" },
  ];
  const dailyNotes = { "2026-04-01": "text", "2026-04-02": "" };

  it("takes the daily notes among the listed files on the desktop", () => {
    expect([...datesWithNotes({ native: true, files, dailyNotes })].sort()).toEqual(["2026-02-01", "2026-03-05"]);
  });

  it("takes the stored daily notes in the browser", () => {
    expect([...datesWithNotes({ native: false, files, dailyNotes })].sort()).toEqual(["2026-04-01", "2026-04-02"]);
  });
});

describe("date texts", () => {
  it.each(["2026-01-01", "2026-12-31", "2024-02-29", "0999-06-15"])("%s read at local noon keeps its date", (key) => {
    const moment = dateKeyAtLocalNoon(key);
    expect(localDateKey(moment)).toBe(key);
    expect(moment.getHours()).toBe(12);
  });

  it("labels today's tab Today and other dates by month and day", () => {
    const now = new Date(2026, 1, 1, 23, 59);
    expect(dailyTabLabel("2026-02-01", now, "en-US")).toBe("Today");
    expect(dailyTabLabel("2026-02-01", new Date(2026, 1, 2, 0, 0), "en-US")).toBe("Feb 1");
    expect(dailyTabLabel("2025-12-31", now, "en-US")).toBe("Dec 31");
  });

  it("writes the full date in the locale's full style", () => {
    expect(dailyFullDate("2026-02-01", "en-US")).toBe("Sunday, February 1, 2026");
  });
});
