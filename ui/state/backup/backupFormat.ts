// The backup file: building it, reading it back, and the key rules its contents must follow.

import { isPlainObject, isValidWorkspaceData } from "../domain/snapshot";
import type { WorkspaceBackup, WorkspaceData } from "../domain/types";

export const BACKUP_FORMAT = "kivo-daily-backup";
export const BACKUP_MEDIA_TYPE = "application/json";
export const MAX_BACKUP_BYTES = 10 * 1024 * 1024;

export const BACKUP_MESSAGES = {
  notJson: "This file is not valid JSON.",
  notBackup: "This is not a valid Kivo Daily backup.",
} as const;

export function buildBackup(
  data: WorkspaceData,
  time: Date = new Date(),
  files?: Record<string, string>,
): WorkspaceBackup {
  const backup: WorkspaceBackup = { format: BACKUP_FORMAT, exportedAt: time.toISOString(), data };
  if (files !== undefined) backup.files = files;
  return backup;
}

/** The text of a backup file: two-space indentation, no trailing newline. */
export function serializeBackup(backup: WorkspaceBackup): string {
  return JSON.stringify(backup, null, 2);
}

/** "kivo-daily-backup-YYYY-MM-DD.json" with the UTC date of the export. */
export function backupFileName(time: Date = new Date()): string {
  return `kivo-daily-backup-${time.toISOString().slice(0, 10)}.json`;
}

export type ParsedBackup = { ok: true; backup: WorkspaceBackup } | { ok: false; error: string };

export function parseBackup(text: string): ParsedBackup {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { ok: false, error: BACKUP_MESSAGES.notJson };
  }
  if (!isPlainObject(value)) return { ok: false, error: BACKUP_MESSAGES.notBackup };
  const { format, exportedAt, data, files } = value;
  const valid =
    format === BACKUP_FORMAT &&
    typeof exportedAt === "string" &&
    isValidWorkspaceData(data) &&
    Object.keys(data.dailyNotes).every(isCalendarDateKey) &&
    (files === undefined ||
      (isPlainObject(files) &&
        Object.entries(files).every(([path, content]) => isBackupFilePath(path) && typeof content === "string")));
  if (!valid) return { ok: false, error: BACKUP_MESSAGES.notBackup };
  return { ok: true, backup: value as unknown as WorkspaceBackup };
}

const DATE_KEY = /^(\d{4})-(\d{2})-(\d{2})$/;
const DAYS_IN_MONTH = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

/**
 * True for a real calendar date written YYYY-MM-DD (2024-02-30 and 2023-13-01 fail). Counted, not
 * parsed as a Date: the calendar checks every file of a large Workspace with it.
 */
export function isCalendarDateKey(text: string): boolean {
  const match = DATE_KEY.exec(text);
  if (!match) return false;
  const year = Number(match[1]);
  const month = Number(match[2]);
  const day = Number(match[3]);
  if (month < 1 || month > 12 || day < 1) return false;
  const leap = year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);
  return day <= (month === 2 && leap ? 29 : DAYS_IN_MONTH[month - 1]);
}

const SUPPORTED_EXTENSION = /\.(md|markdown|txt)$/i;

/**
 * True for a Workspace-relative document path that a backup may carry. White space is allowed in every
 * segment, the last one included, so that copies such as "Notes/Plan (imported).md" or
 * "Notes/Plan (copy 2).md", which the desktop app itself creates, always survive a backup round trip.
 */
export function isBackupFilePath(path: string): boolean {
  const match = SUPPORTED_EXTENSION.exec(path);
  if (!match) return false;
  const segments = path.split("/");
  const last = segments[segments.length - 1];
  if (last.length <= match[0].length) return false;
  return segments.every(
    (segment) =>
      segment.length > 0 &&
      segment !== "." &&
      segment !== ".." &&
      segment.toLowerCase() !== ".kivo-daily" &&
      !/[\\:\0]/.test(segment),
  );
}
