/** The month grid of the daily calendar: weeks begin on Sunday, every cell knows its date key. */

interface CalendarCell {
  /** Day of the month, 1 to 31. */
  day: number;
  /** True for the days of the shown month; leading and trailing days of the neighbours are false. */
  inMonth: boolean;
  /** The cell's date, `YYYY-MM-DD`. */
  dateKey: string;
}

/** A shown month: the full year and the month from 1 (January) to 12 (December). */
export interface YearMonth {
  year: number;
  month: number;
}

export const MONTH_NAMES = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
] as const;

export const WEEKDAY_NAMES = ["Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"] as const;

function pad(value: number, width: number): string {
  return String(value).padStart(width, "0");
}

/** `YYYY-MM-DD` for a year, a month from 1 to 12 and a day. */
function formatDateKey(year: number, month: number, day: number): string {
  return `${pad(year, 4)}-${pad(month, 2)}-${pad(day, 2)}`;
}

/** The month a number of months away, across year ends (December + 1 is January of the next year). */
export function shiftMonth({ year, month }: YearMonth, delta: number): YearMonth {
  const index = year * 12 + (month - 1) + delta;
  const nextYear = Math.floor(index / 12);
  return { year: nextYear, month: index - nextYear * 12 + 1 };
}

/** The year and month of a date key. */
export function monthOfDateKey(dateKey: string): YearMonth {
  return { year: Number(dateKey.slice(0, 4)), month: Number(dateKey.slice(5, 7)) };
}

/** Days in a month of the Gregorian calendar. */
export function daysInMonth({ year, month }: YearMonth): number {
  return utcDate(year, month + 1, 0).getUTCDate();
}

/** A UTC date for any year (years 0 to 99 are not moved into the 1900s). */
function utcDate(year: number, month: number, day: number): Date {
  const date = new Date(0);
  date.setUTCFullYear(year, month - 1, day);
  return date;
}

/** Weekday of the month's first day, Sunday 0 to Saturday 6. */
export function firstWeekday({ year, month }: YearMonth): number {
  return utcDate(year, month, 1).getUTCDay();
}

/**
 * The cells of a month's grid: the last days of the previous month for the weekdays before the 1st,
 * every day of the month, then days 1, 2, … of the next month until the count is a multiple of 7.
 * The grid has four to six rows.
 */
export function calendarCells(year: number, month: number): CalendarCell[] {
  const shown = { year, month };
  const previous = shiftMonth(shown, -1);
  const next = shiftMonth(shown, 1);
  const cells: CalendarCell[] = [];
  const leading = firstWeekday(shown);
  const previousLength = daysInMonth(previous);
  for (let day = previousLength - leading + 1; day <= previousLength; day += 1) {
    cells.push({ day, inMonth: false, dateKey: formatDateKey(previous.year, previous.month, day) });
  }
  const length = daysInMonth(shown);
  for (let day = 1; day <= length; day += 1) {
    cells.push({ day, inMonth: true, dateKey: formatDateKey(year, month, day) });
  }
  for (let day = 1; cells.length % 7 !== 0; day += 1) {
    cells.push({ day, inMonth: false, dateKey: formatDateKey(next.year, next.month, day) });
  }
  return cells;
}

/** The date key a number of days away, across month and year ends. */
function shiftDays(dateKey: string, delta: number): string {
  const { year, month } = monthOfDateKey(dateKey);
  const date = utcDate(year, month, Number(dateKey.slice(8, 10)) + delta);
  return formatDateKey(date.getUTCFullYear(), date.getUTCMonth() + 1, date.getUTCDate());
}

/** The same day a number of months away; a day the month lacks becomes its last day (Jan 31 + 1 is Feb 28). */
function shiftDateMonths(dateKey: string, delta: number): string {
  const target = shiftMonth(monthOfDateKey(dateKey), delta);
  const day = Math.min(Number(dateKey.slice(8, 10)), daysInMonth(target));
  return formatDateKey(target.year, target.month, day);
}

/**
 * The day the keyboard focus goes to from a day of the grid for a key: the arrows move by a day or a
 * week, Page Up and Page Down by a month; null for any other key.
 */
export function calendarKeyTarget(dateKey: string, key: string): string | null {
  switch (key) {
    case "ArrowLeft":
      return shiftDays(dateKey, -1);
    case "ArrowRight":
      return shiftDays(dateKey, 1);
    case "ArrowUp":
      return shiftDays(dateKey, -7);
    case "ArrowDown":
      return shiftDays(dateKey, 7);
    case "PageUp":
      return shiftDateMonths(dateKey, -1);
    case "PageDown":
      return shiftDateMonths(dateKey, 1);
    default:
      return null;
  }
}
