/**
 * Which folders are open, remembered per Workspace in the page's local storage, and kept
 * consistent with the tree and the active file.
 */
import { ancestorFolders, type WorkspaceTree } from "./treeModel";

export interface TreeState {
  /** Whether the whole tree is shown. */
  rootExpanded: boolean;
  /** Open folder paths. */
  expandedPaths: string[];
}

/** The part of the page's storage that the tree uses. */
export interface TreeStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

const TREE_STATE_KEY_PREFIX = "kivo-daily:workspace-tree:";

/**
 * 32-bit FNV-1a over the identity lower-cased in the user's locale: for each code point its first
 * UTF-16 code unit is mixed in; the result in base 36.
 */
export function workspaceIdentityHash(identity: string): string {
  let hash = 2166136261;
  for (const character of identity.toLocaleLowerCase()) {
    hash ^= character.charCodeAt(0);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return (hash >>> 0).toString(36);
}

export function treeStateKey(identity: string): string {
  return TREE_STATE_KEY_PREFIX + workspaceIdentityHash(identity);
}

/** Backslashes become slashes and empty parts go; "" when nothing is left. */
function normalizeFolderPath(path: string): string {
  return path
    .replace(/\\/g, "/")
    .split("/")
    .filter((part) => part !== "")
    .join("/");
}

function uniqueNormalized(paths: readonly unknown[]): string[] {
  const seen = new Set<string>();
  for (const path of paths) {
    if (typeof path !== "string") continue;
    const normalized = normalizeFolderPath(path);
    if (normalized !== "") seen.add(normalized);
  }
  return [...seen];
}

const DEFAULT_STATE: TreeState = { rootExpanded: true, expandedPaths: [] };

/** Parses stored text; anything unusable gives the whole tree shown with no open folders. */
export function parseTreeState(text: string | null): TreeState {
  if (text === null) return { ...DEFAULT_STATE };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { ...DEFAULT_STATE };
  }
  if (typeof value !== "object" || value === null) return { ...DEFAULT_STATE };
  const record = value as { rootExpanded?: unknown; expandedPaths?: unknown };
  if (typeof record.rootExpanded !== "boolean" || !Array.isArray(record.expandedPaths)) return { ...DEFAULT_STATE };
  return { rootExpanded: record.rootExpanded, expandedPaths: uniqueNormalized(record.expandedPaths) };
}

export function readTreeState(storage: TreeStorage | null, key: string): TreeState {
  let text: string | null;
  try {
    text = storage ? storage.getItem(key) : null;
  } catch {
    text = null;
  }
  return parseTreeState(text);
}

/** Writes the whole record; a storage failure is ignored. */
export function writeTreeState(storage: TreeStorage | null, key: string, state: TreeState): void {
  try {
    storage?.setItem(key, JSON.stringify({ rootExpanded: state.rootExpanded, expandedPaths: state.expandedPaths }));
  } catch {
    // Storage full or refused: the tree keeps working with what it holds.
  }
}

/**
 * The open folders made consistent: normalised and de-duplicated, only folders of the tree, plus
 * every folder holding the active file. Answers `expanded` itself when nothing changed.
 */
export function consistentExpandedPaths(
  expanded: readonly string[],
  tree: WorkspaceTree,
  activePath: string | null,
): readonly string[] {
  const next = uniqueNormalized(expanded).filter((path) => tree.folderPaths.has(path));
  if (activePath) {
    for (const ancestor of ancestorFolders(tree, activePath)) if (!next.includes(ancestor)) next.push(ancestor);
  }
  const same = next.length === expanded.length && next.every((path, index) => path === expanded[index]);
  return same ? expanded : next;
}
