// The tab record and the pure rules over the tab row: building tabs, labels, dirtiness, which tab
// becomes active after a close, and cycling.

import { dailyTabLabel } from "../../state/domain/dailyNotes";
import { fileNameOf, pathKey, samePath, withoutSupportedEnding } from "./paths";
import { DOCUMENT_TEXTS } from "./texts";

type SaveState = "idle" | "saving" | "saved" | "failed";

interface TabConflict {
  kind: "changed" | "removed";
  /** The text now on disk ("" when removed). */
  external: string;
}

export interface DocumentTab {
  path: string;
  content: string;
  savedContent: string;
  writable: boolean;
  encoding: string;
  saveState: SaveState;
  message: string | null;
  conflict: TabConflict | null;
  missing: boolean;
  cursorStart: number;
  cursorEnd: number;
  scrollTop: number;
  untitled: boolean;
  dailyDate: string | null;
}

/** What a read answers (a document or a daily note); only these fields make the tab. */
interface ReadAnswer {
  relativePath: string;
  content: string;
  encoding: string;
  writableAsUtf8: boolean;
}

/** A tab made from a read: clean, idle, at the top; a read-only note for files that are not UTF-8. */
export function tabFromRead(read: ReadAnswer, dailyDate: string | null): DocumentTab {
  return {
    path: read.relativePath,
    content: read.content,
    savedContent: read.content,
    writable: read.writableAsUtf8,
    encoding: read.encoding,
    saveState: "idle",
    message: read.writableAsUtf8 ? null : DOCUMENT_TEXTS.readOnlyNote(read.encoding),
    conflict: null,
    missing: false,
    cursorStart: 0,
    cursorEnd: 0,
    scrollTop: 0,
    untitled: false,
    dailyDate,
  };
}

/** A fresh draft path: "untitled:", the time in milliseconds, a hyphen and random base-36 characters. */
export function draftPath(nowMs: number, random: () => number = Math.random): string {
  const suffix = random().toString(36).slice(2, 10) || "0";
  return `untitled:${nowMs}-${suffix}`;
}

export function newDraftTab(path: string): DocumentTab {
  return {
    ...tabFromRead({ relativePath: path, content: "", encoding: "utf-8", writableAsUtf8: true }, null),
    untitled: true,
  };
}

export function isDirty(tab: DocumentTab): boolean {
  return tab.content !== tab.savedContent;
}

export function findTab(tabs: readonly DocumentTab[], path: string | null): DocumentTab | undefined {
  if (path === null) return undefined;
  const key = pathKey(path);
  return tabs.find((tab) => pathKey(tab.path) === key);
}

/** The label of a draft: "Untitled" for the first draft of the row, then "Untitled 2", "Untitled 3" … */
function draftLabel(tabs: readonly DocumentTab[], path: string): string {
  let number = 0;
  for (const tab of tabs) {
    if (!tab.untitled) continue;
    number += 1;
    if (tab.path === path) break;
  }
  return number <= 1 ? DOCUMENT_TEXTS.untitled : `${DOCUMENT_TEXTS.untitled} ${number}`;
}

/** The tab's label; `now` is read when the row is drawn, so a tab turns from "Today" to its date at midnight. */
export function tabLabel(tabs: readonly DocumentTab[], tab: DocumentTab, now: Date, locale?: string): string {
  if (tab.untitled) return draftLabel(tabs, tab.path);
  if (tab.dailyDate) return dailyTabLabel(tab.dailyDate, now, locale);
  return withoutSupportedEnding(fileNameOf(tab.path));
}

export function tabTooltip(tab: DocumentTab): string {
  return tab.untitled ? DOCUMENT_TEXTS.untitledTooltip : tab.path;
}

/** The name a download of the tab carries, without its ending ("Untitled" for a draft). */
export function downloadBaseName(tab: DocumentTab): string {
  return tab.untitled ? DOCUMENT_TEXTS.untitled : withoutSupportedEnding(fileNameOf(tab.path));
}

/** The path that becomes active when `closing` leaves the row: its right neighbour, else its left one. */
export function activeAfterClose(tabs: readonly DocumentTab[], closing: string, active: string | null): string | null {
  const index = tabs.findIndex((tab) => samePath(tab.path, closing));
  if (index < 0) return active;
  if (active !== null && !samePath(active, closing)) return active;
  const neighbour = tabs[index + 1] ?? tabs[index - 1];
  return neighbour ? neighbour.path : null;
}

/** The tab after (or before) the active one, wrapping around; null for an empty row. */
export function cycledPath(
  tabs: readonly DocumentTab[],
  active: string | null,
  direction: "next" | "previous",
): string | null {
  if (tabs.length === 0) return null;
  const index = active === null ? -1 : tabs.findIndex((tab) => samePath(tab.path, active));
  if (index < 0) return tabs[direction === "next" ? 0 : tabs.length - 1].path;
  const step = direction === "next" ? 1 : -1;
  return tabs[(index + step + tabs.length) % tabs.length].path;
}

/**
 * The lines of the message line: the active tab's own message first, then the view's message (the
 * outcome of the user's last action, such as a failed open) on a second line, so neither hides the
 * other. The same text twice is shown once.
 */
export function messageLines(tabMessage: string | null | undefined, viewMessage: string | null): string[] {
  const lines: string[] = [];
  for (const line of [tabMessage, viewMessage]) if (line && !lines.includes(line)) lines.push(line);
  return lines;
}
