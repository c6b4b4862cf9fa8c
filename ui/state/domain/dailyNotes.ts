/**
 * Daily notes: how calendar dates map to Workspace paths and back, and the date texts daily tabs show.
 * Every date here is a date key, `YYYY-MM-DD`, of the local calendar.
 */
import { isCalendarDateKey } from "../backup/backupFormat";
import type { WorkspaceFileEntry } from "./types";

/** The folder every daily note lives under. */
const DAILY_FOLDER = "Daily";

function pad(value: number, width: number): string {
  return String(value).padStart(width, "0");
}

/** The local calendar date of a moment as `YYYY-MM-DD` ("today" is always the local date). */
export function localDateKey(moment: Date = new Date()): string {
  return `${pad(moment.getFullYear(), 4)}-${pad(moment.getMonth() + 1, 2)}-${pad(moment.getDate(), 2)}`;
}

/** The Workspace-relative path of a date's note: Daily/YYYY/MM/YYYY-MM-DD.md. */
export function dailyNotePath(dateKey: string): string {
  return `${DAILY_FOLDER}/${dateKey.slice(0, 4)}/${dateKey.slice(5, 7)}/${dateKey}.md`;
}

/** What every daily note's path starts with (slashes of either kind before and after the folder). */
const DAILY_START = /^[\\/]*daily[\\/]/i;
const DAILY_PATH = /^daily\/(\d{4})\/(\d{2})\/((\d{4})-(\d{2})-(\d{2}))\.md$/i;

/**
 * The date key of a daily note's path, or null when the path is not a daily note: the folders must agree
 * with the file name and the date must exist (2026-02-30 is refused). Letter case does not matter and
 * backslashes count as slashes. Any other file still opens as an ordinary document.
 */
export function dailyDateFromPath(path: string): string | null {
  // Most files of a Workspace are not daily notes: they are told apart before any text is made.
  if (!DAILY_START.test(path)) return null;
  const normalized = path.replace(/\\/g, "/").replace(/^\/+|\/+$/g, "");
  const match = DAILY_PATH.exec(normalized);
  if (!match) return null;
  const [, folderYear, folderMonth, key, , , day] = match;
  if (key !== `${folderYear}-${folderMonth}-${day}`) return null;
  return isCalendarDateKey(key) ? key : null;
}

/**
 * The dates that have a note: on the desktop the daily notes among the listed Workspace files, in the
 * browser the keys of the stored daily notes.
 */
export function datesWithNotes(source: {
  native: boolean;
  files: readonly Pick<WorkspaceFileEntry, "relativePath">[];
  dailyNotes: Record<string, string>;
}): Set<string> {
  const dates = new Set<string>();
  if (source.native) {
    for (const file of source.files) {
      const key = dailyDateFromPath(file.relativePath);
      if (key) dates.add(key);
    }
  } else {
    for (const key of Object.keys(source.dailyNotes)) dates.add(key);
  }
  return dates;
}

/** The year (full) and month (1 to 12) of a date key. */
function dateKeyParts(dateKey: string): { year: number; month: number; day: number } {
  return { year: Number(dateKey.slice(0, 4)), month: Number(dateKey.slice(5, 7)), day: Number(dateKey.slice(8, 10)) };
}

/** The date key read at local noon, a moment that lies on that date in every time zone rule. */
export function dateKeyAtLocalNoon(dateKey: string): Date {
  const { year, month, day } = dateKeyParts(dateKey);
  const moment = new Date(2000, 0, 1, 12, 0, 0, 0);
  moment.setFullYear(year, month - 1, day);
  return moment;
}

/**
 * A daily tab's label: "Today" when the date is today, otherwise the abbreviated month and the day in
 * the user's locale. Computed when drawn, so a tab opened before midnight shows its date afterwards.
 */
export function dailyTabLabel(dateKey: string, now: Date = new Date(), locale?: string | string[]): string {
  if (dateKey === localDateKey(now)) return "Today";
  return dateKeyAtLocalNoon(dateKey).toLocaleDateString(locale, { month: "short", day: "numeric" });
}

/** The full date of a daily note in the user's locale (shown under the path in the header). */
export function dailyFullDate(dateKey: string, locale?: string | string[]): string {
  return dateKeyAtLocalNoon(dateKey).toLocaleDateString(locale, { dateStyle: "full" });
}
