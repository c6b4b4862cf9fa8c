// The Workspace's lists of documents and folders, kept true by patches: a save's answer or an
// outside change of a few paths changes the lists the page holds instead of listing the whole
// Workspace again. The lists keep the back end's order (by path, code point by code point, which is
// the byte order of UTF-8), so a patched list equals a fresh listing.

import type { WorkspaceFileEntry } from "../domain/types";

export interface FileLists {
  files: readonly WorkspaceFileEntry[];
  directories: readonly string[];
}

/** What the back end says of one path after an outside change. */
export interface PathDescription {
  relativePath: string;
  /** The document's list entry; null when the listing holds no document there. */
  entry: WorkspaceFileEntry | null;
  /** Whether the folder listing holds the path. */
  folder: boolean;
}

/** Orders paths as the back end's listing does (code points, not UTF-16 units). */
export function comparePaths(a: string, b: string): number {
  const length = Math.min(a.length, b.length);
  for (let index = 0; index < length; index += 1) {
    const x = a.charCodeAt(index);
    const y = b.charCodeAt(index);
    if (x === y) continue;
    // A surrogate is part of a code point above U+FFFF, which comes after every other unit
    // (UTF-16 alone would put U+E000 to U+FFFF after it).
    const surrogate = (unit: number) => unit >= 0xd800 && unit <= 0xdfff;
    if (surrogate(x) !== surrogate(y)) return surrogate(x) ? 1 : -1;
    return x - y;
  }
  return a.length - b.length;
}

/** Where `key` is or would go in `items`, sorted by `keyOf`. */
function position<T>(items: readonly T[], key: string, keyOf: (item: T) => string): { index: number; found: boolean } {
  let low = 0;
  let high = items.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    const order = comparePaths(keyOf(items[middle]), key);
    if (order === 0) return { index: middle, found: true };
    if (order < 0) low = middle + 1;
    else high = middle;
  }
  return { index: low, found: false };
}

const entryPath = (entry: WorkspaceFileEntry) => entry.relativePath;
const itself = (path: string) => path;

function sameEntry(a: WorkspaceFileEntry, b: WorkspaceFileEntry): boolean {
  return (
    a.relativePath === b.relativePath &&
    a.name === b.name &&
    a.extension === b.extension &&
    a.size === b.size &&
    a.modifiedAtMs === b.modifiedAtMs &&
    a.conflictOf === b.conflictOf
  );
}

/** `files` with `entry` in its place (added or replaced); the same array when nothing changed. */
function withFile(files: readonly WorkspaceFileEntry[], entry: WorkspaceFileEntry): readonly WorkspaceFileEntry[] {
  const { index, found } = position(files, entry.relativePath, entryPath);
  if (found && sameEntry(files[index], entry)) return files;
  const next = files.slice();
  next.splice(index, found ? 1 : 0, entry);
  return next;
}

/** `files` without the document at `path`; the same array when it was not listed. */
function withoutFile(files: readonly WorkspaceFileEntry[], path: string): readonly WorkspaceFileEntry[] {
  const { index, found } = position(files, path, entryPath);
  if (!found) return files;
  const next = files.slice();
  next.splice(index, 1);
  return next;
}

/** The folders that hold `path`, outermost first ("a/b/c.md": "a", "a/b"). */
export function parentFolders(path: string): string[] {
  const folders: string[] = [];
  for (let slash = path.indexOf("/"); slash !== -1; slash = path.indexOf("/", slash + 1)) {
    folders.push(path.slice(0, slash));
  }
  return folders;
}

/** `directories` with `folders` added where missing; the same array when all were there. */
function withFolders(directories: readonly string[], folders: readonly string[]): readonly string[] {
  let next: string[] | null = null;
  for (const folder of folders) {
    const { index, found } = position(next ?? directories, folder, itself);
    if (found) continue;
    next ??= directories.slice();
    next.splice(index, 0, folder);
  }
  return next ?? directories;
}

/** The lists without `folder` and everything below it. */
function withoutFolder(lists: FileLists, folder: string): FileLists {
  const below = folder + "/";
  const inside = (path: string) => path === folder || path.startsWith(below);
  const files = lists.files.some((entry) => inside(entry.relativePath))
    ? lists.files.filter((entry) => !inside(entry.relativePath))
    : lists.files;
  const directories = lists.directories.some(inside) ? lists.directories.filter((path) => !inside(path)) : lists.directories;
  return files === lists.files && directories === lists.directories ? lists : { files, directories };
}

/**
 * The lists after the app itself wrote `entry` (a save, a copy, a new note): the document, and the
 * folders the write made on its way.
 */
export function afterWrite(lists: FileLists, entry: WorkspaceFileEntry | null | undefined, path: string): FileLists {
  if (!entry) return afterRemoval(lists, path);
  const files = withFile(lists.files, entry);
  const directories = withFolders(lists.directories, parentFolders(entry.relativePath));
  return files === lists.files && directories === lists.directories ? lists : { files, directories };
}

/** The lists after the document at `path` left its place (moved to recovery, renamed away). */
export function afterRemoval(lists: FileLists, path: string): FileLists {
  const files = withoutFile(lists.files, path);
  return files === lists.files ? lists : { ...lists, files };
}

/**
 * The lists after outside changes, from what the back end says of each changed path; null when
 * only a whole listing can tell (a folder that was not listed appeared: it may hold anything).
 */
export function afterDescriptions(lists: FileLists, descriptions: readonly PathDescription[]): FileLists | null {
  let next = lists;
  for (const { relativePath, entry, folder } of descriptions) {
    if (folder) {
      if (!position(next.directories, relativePath, itself).found) return null;
      // A folder that is a folder still: its own entries have their own events.
      next = afterRemoval(next, relativePath);
    } else if (entry) {
      // A document whose folders are not all listed came with a folder that was not seen.
      if (withFolders(next.directories, parentFolders(entry.relativePath)) !== next.directories) return null;
      const files = withFile(next.files, entry);
      if (files !== next.files) next = { ...next, files };
    } else {
      next = withoutFolder(next, relativePath);
    }
  }
  return next;
}
