/**
 * The checklist items and wiki links of a note, found in its plain text, and the edits and look-ups the
 * "Document tasks and links" panel makes with them. Runs on every edit, so it scans with the string
 * search built into the engine instead of splitting the whole text into lines.
 */

import { FILE_NAME_MESSAGES, hasForbiddenCharacters, isReservedName } from "../../state/domain/fileNames";

export interface ChecklistItem {
  /** Line number counted from 0 (lines end at LF or CR LF). */
  line: number;
  checked: boolean;
  text: string;
}

const CHECKLIST_LINE = /^(\s*- \[)([ xX])(\]\s+)([^]*)$/;
const WIKI_LINK = /\[\[([^\]\n]+)\]\]/g;
const SUPPORTED_ENDING = /\.(md|markdown|txt)$/i;

/** The text of the line from `start` up to (not including) its LF, without a CR before the LF. */
function lineAt(text: string, start: number): { line: string; end: number } {
  let end = text.indexOf("\n", start);
  if (end === -1) end = text.length;
  const line = text.charCodeAt(end - 1) === 13 && end > start ? text.slice(start, end - 1) : text.slice(start, end);
  return { line, end };
}

/**
 * Every checklist item: optional white space, "- [", a space, x or X, "]", at least one white-space
 * character, then the item's text.
 */
export function parseChecklistItems(text: string): ChecklistItem[] {
  const items: ChecklistItem[] = [];
  let lineNumber = 0;
  let counted = 0; // text before this offset has been counted into lineNumber
  let search = 0;
  for (;;) {
    const found = text.indexOf("- [", search);
    if (found === -1) break;
    const lineStart = text.lastIndexOf("\n", found - 1) + 1;
    for (let at = text.indexOf("\n", counted); at !== -1 && at < lineStart; at = text.indexOf("\n", at + 1)) {
      lineNumber += 1;
    }
    counted = lineStart;
    const { line, end } = lineAt(text, lineStart);
    const match = CHECKLIST_LINE.exec(line);
    if (match) items.push({ line: lineNumber, checked: match[2] !== " ", text: match[4] });
    search = end + 1;
  }
  return items;
}

/** The wiki links' texts, trimmed, without empty ones, each once in the order of first occurrence. */
export function parseWikiLinks(text: string): string[] {
  const seen = new Set<string>();
  for (const match of text.matchAll(WIKI_LINK)) {
    const inner = match[1].trim();
    if (inner !== "") seen.add(inner);
  }
  return [...seen];
}

/** The checklist items and wiki links of a note. */
interface DocumentItems {
  items: ChecklistItem[];
  links: string[];
}

const RECENT_SCANS = 4;
const recentScans = new Map<string, DocumentItems>();

/**
 * `parseChecklistItems` and `parseWikiLinks` of `text`, remembered for the last few texts: going back
 * and forth between tabs scans nothing again. The answer is shared; do not change it.
 */
export function scanDocument(text: string): DocumentItems {
  const known = recentScans.get(text);
  if (known) return known;
  const scanned = { items: parseChecklistItems(text), links: parseWikiLinks(text) };
  recentScans.set(text, scanned);
  if (recentScans.size > RECENT_SCANS) recentScans.delete(recentScans.keys().next().value!);
  return scanned;
}

/** The checklist item on one line of the text (counted from 0), or null when that line holds none. */
export function checklistItemOnLine(text: string, line: number): ChecklistItem | null {
  const match = CHECKLIST_LINE.exec(text.split(/\r?\n/, line + 1)[line] ?? "");
  return match ? { line, checked: match[2] !== " ", text: match[4] } : null;
}

/**
 * Ticks or unticks the checklist item on line `line`: the mark between the brackets becomes x when it
 * was a space, a space when it was x or X; nothing else of the line changes. The lines are joined again
 * with LF. A line that is no longer a checklist item leaves the text as it is.
 */
export function toggleChecklistItem(text: string, line: number): string {
  const lines = text.split(/\r?\n/);
  const match = lines[line] === undefined ? null : CHECKLIST_LINE.exec(lines[line]);
  if (!match) return text;
  lines[line] = `${match[1]}${match[2] === " " ? "x" : " "}${match[3]}${match[4]}`;
  return lines.join("\n");
}

/** A file's name without its ".md", ".markdown" or ".txt" ending, in lower case, as links match it. */
function linkKey(name: string): string {
  return name.replace(SUPPORTED_ENDING, "").toLocaleLowerCase();
}

/**
 * The listed files by the name a wiki link uses: the file name without its ending, ignoring letter case.
 * The first listed file wins.
 */
export function wikiLinkTargets(files: readonly { relativePath: string }[]): Map<string, string> {
  const targets = new Map<string, string>();
  for (const { relativePath } of files) {
    const normalized = relativePath.replace(/\\/g, "/");
    const key = linkKey(normalized.slice(normalized.lastIndexOf("/") + 1));
    if (!targets.has(key)) targets.set(key, relativePath);
  }
  return targets;
}

/** The path a wiki link opens, or null when no listed file has its name. */
export function resolveWikiLink(link: string, targets: ReadonlyMap<string, string>): string | null {
  return targets.get(link.toLocaleLowerCase()) ?? null;
}

/** Where the note of an unresolved link is created, and under which file name. */
export const WIKI_NOTE_FOLDER = "Notes";

export function wikiNoteFileName(link: string): string {
  return `${link}.md`;
}

export const WIKI_NOTE_MESSAGES = FILE_NAME_MESSAGES;

/**
 * Why the note of a link cannot be created, or null when it can: a link text that no file name can
 * hold (a path separator or another character Windows refuses, "." or "..") or a name Windows reserves.
 * A separator is refused so that a link never names a file outside the notes folder.
 */
export function wikiNoteProblem(link: string): string | null {
  if (hasForbiddenCharacters(link)) return WIKI_NOTE_MESSAGES.forbiddenCharacters;
  if (isReservedName(link)) return WIKI_NOTE_MESSAGES.reservedName;
  return null;
}
