/**
 * The Workspace tree: built from the folder list and the file paths, sorted folders first, the
 * section folders first at every depth, then by name the way people read names (case and accents
 * ignored, numbers compared as numbers).
 */

export interface TreeNode {
  type: "folder" | "file";
  name: string;
  /** Parts joined with "/"; for a file, its path as listed. */
  path: string;
  children: TreeNode[];
  /** A file's conflict copies left by a sync tool, shown right under it. */
  copies?: TreeNode[];
}

export interface WorkspaceTree {
  roots: TreeNode[];
  /** Every folder of the tree by its lower-cased path. */
  foldersByKey: ReadonlyMap<string, TreeNode>;
  /** The paths of every folder of the tree, as the tree spells them. */
  folderPaths: ReadonlySet<string>;
}

/** Always present at the top, in this order, whether or not they exist on disk. */
const SECTION_FOLDERS = ["Daily", "Notes", "Areas", "Templates"] as const;

const SECTION_RANK: ReadonlyMap<string, number> = new Map(
  SECTION_FOLDERS.map((name, index) => [name.toLowerCase(), index]),
);
const OTHER_RANK = 100;
const SUPPORTED_ENDING = /\.(md|markdown|txt)$/i;
const EXCLUDED_PARTS = new Set([".", "..", ".kivo-daily"]);

/** The parts of a path (backslashes read as slashes, empty parts dropped), or null when it is left out. */
export function pathParts(path: string): string[] | null {
  const parts = path
    .replace(/\\/g, "/")
    .split("/")
    .filter((part) => part !== "");
  if (parts.length === 0) return null;
  if (parts.some((part) => EXCLUDED_PARTS.has(part.toLowerCase()))) return null;
  return parts;
}

function isSupportedDocument(path: string): boolean {
  return SUPPORTED_ENDING.test(path);
}

/** The name a node is ranked by: a file's name without its supported ending, a folder's name. */
function rankedName(node: Pick<TreeNode, "type" | "name">): string {
  return node.type === "file" ? node.name.replace(SUPPORTED_ENDING, "") : node.name;
}

function sectionRank(node: Pick<TreeNode, "type" | "name">): number {
  return SECTION_RANK.get(rankedName(node).toLowerCase()) ?? OTHER_RANK;
}

const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

function compareNodes(a: TreeNode, b: TreeNode): number {
  if (a.type !== b.type) return a.type === "folder" ? -1 : 1;
  const rank = sectionRank(a) - sectionRank(b);
  if (rank !== 0) return rank;
  return collator.compare(a.name, b.name);
}

// Levels are sorted when first shown: comparing names the way people read them is costly, and a
// Workspace of thousands of files shows only a few folders at a time.
const sortedLevels = new WeakSet<TreeNode[]>();

/** The nodes of one level in display order (sorted in place on first use). */
export function sortedLevel(nodes: TreeNode[]): TreeNode[] {
  if (!sortedLevels.has(nodes)) {
    nodes.sort(compareNodes);
    sortedLevels.add(nodes);
  }
  return nodes;
}

/**
 * `conflictOf` maps a sync tool's conflict copy to the listed file it belongs to: such a copy is
 * placed under its file (in `copies`) instead of among the folder's files.
 */
export function buildTree(
  directories: readonly string[],
  filePaths: readonly string[],
  conflictOf: ReadonlyMap<string, string> = new Map(),
): WorkspaceTree {
  const roots: TreeNode[] = [];
  const foldersByKey = new Map<string, TreeNode>();

  // The folder for `parts` (and its ancestors), created when missing; found again case-insensitively.
  const folderFor = (parts: readonly string[]): TreeNode | null => {
    let parent: TreeNode | null = null;
    let key = "";
    for (const part of parts) {
      key = key === "" ? part.toLowerCase() : `${key}/${part.toLowerCase()}`;
      let folder = foldersByKey.get(key);
      if (!folder) {
        folder = { type: "folder", name: part, path: parent ? `${parent.path}/${part}` : part, children: [] };
        foldersByKey.set(key, folder);
        (parent ? parent.children : roots).push(folder);
      }
      parent = folder;
    }
    return parent;
  };

  for (const section of SECTION_FOLDERS) folderFor([section]);
  for (const directory of directories) {
    const parts = pathParts(directory);
    if (parts) folderFor(parts);
  }
  const filesByPath = new Map<string, { node: TreeNode; level: TreeNode[] }>();
  // Files of one folder share its parent text: the folder is looked up once per parent.
  const parents = new Map<string, TreeNode | null | undefined>();
  for (const path of filePaths) {
    if (!isSupportedDocument(path)) continue;
    const slashed = path.includes("\\") ? path.replace(/\\/g, "/") : path;
    const cut = slashed.lastIndexOf("/");
    const name = slashed.slice(cut + 1);
    if (name === "" || EXCLUDED_PARTS.has(name.toLowerCase())) {
      // A trailing slash or an unusual last part: the full rules.
      const parts = pathParts(path);
      if (!parts) continue;
      const folder = parts.length > 1 ? folderFor(parts.slice(0, -1)) : null;
      (folder ? folder.children : roots).push({ type: "file", name: parts[parts.length - 1], path, children: [] });
      continue;
    }
    const parentText = cut < 0 ? "" : slashed.slice(0, cut);
    let folder = parents.get(parentText);
    if (folder === undefined && !parents.has(parentText)) {
      const parentParts = parentText.split("/").some((part) => part !== "") ? pathParts(parentText) : [];
      // undefined: the parent holds a part that is left out, so are its files.
      folder = parentParts === null ? undefined : parentParts.length === 0 ? null : folderFor(parentParts);
      parents.set(parentText, folder);
    }
    if (folder === undefined) continue;
    const node: TreeNode = { type: "file", name, path, children: [] };
    (folder ? folder.children : roots).push(node);
    if (conflictOf.size > 0) filesByPath.set(path, { node, level: folder ? folder.children : roots });
  }
  // Each copy moves from its folder's level to the file it belongs to.
  for (const [copyPath, originalPath] of conflictOf) {
    const copy = filesByPath.get(copyPath);
    const original = filesByPath.get(originalPath);
    if (!copy || !original || copy === original) continue;
    const at = copy.level.indexOf(copy.node);
    if (at >= 0) copy.level.splice(at, 1);
    (original.node.copies ??= []).push(copy.node);
  }
  for (const found of filesByPath.values()) found.node.copies?.sort(compareNodes);
  sortedLevel(roots);
  const folderPaths = new Set<string>();
  for (const folder of foldersByKey.values()) folderPaths.add(folder.path);
  return { roots, foldersByKey, folderPaths };
}

/** The tree's folders that hold `filePath`, outermost first (as the tree spells them). */
export function ancestorFolders(tree: WorkspaceTree, filePath: string): string[] {
  const parts = pathParts(filePath);
  if (!parts) return [];
  const found: string[] = [];
  let key = "";
  for (const part of parts.slice(0, -1)) {
    key = key === "" ? part.toLowerCase() : `${key}/${part.toLowerCase()}`;
    const folder = tree.foldersByKey.get(key);
    if (folder) found.push(folder.path);
  }
  return found;
}

/** One visible row of the tree, in display order. */
export type TreeRow =
  | { kind: "folder"; node: TreeNode; depth: number; open: boolean }
  | { kind: "file"; node: TreeNode; depth: number; conflict?: boolean }
  | { kind: "empty"; parentPath: string; depth: number };

/** The rows shown for the open folders: an open folder's children one level deeper, or an empty row. */
export function visibleRows(roots: TreeNode[], expanded: ReadonlySet<string>): TreeRow[] {
  const rows: TreeRow[] = [];
  const walk = (nodes: TreeNode[], depth: number) => {
    for (const node of sortedLevel(nodes)) {
      if (node.type === "file") {
        rows.push({ kind: "file", node, depth });
        for (const copy of node.copies ?? []) rows.push({ kind: "file", node: copy, depth: depth + 1, conflict: true });
        continue;
      }
      const open = expanded.has(node.path);
      rows.push({ kind: "folder", node, depth, open });
      if (!open) continue;
      if (node.children.length === 0) rows.push({ kind: "empty", parentPath: node.path, depth });
      else walk(node.children, depth + 1);
    }
  };
  walk(roots, 0);
  return rows;
}

/** Left padding of a row in pixels. */
export function rowIndent(row: TreeRow): number {
  switch (row.kind) {
    case "folder":
      return 4 + 14 * row.depth;
    case "file":
      return 8 + 14 * row.depth;
    case "empty":
      return 26 + 14 * row.depth;
  }
}

/** Two paths name the same file: slashes unified, outer slashes stripped, letter case ignored. */
export function samePath(a: string, b: string): boolean {
  const key = (path: string) =>
    path
      .replace(/\\/g, "/")
      .replace(/^\/+|\/+$/g, "")
      .toLocaleLowerCase();
  return key(a) === key(b);
}

/** The same array when both hold the same strings in the same order. */
export function sameStrings(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((item, index) => item === b[index]);
}

export const ROW_HEIGHT = 28;

/** The rows to draw of a list of `count` rows of ROW_HEIGHT scrolled to `scrollTop`, with some to spare. */
export function visibleRange(
  scrollTop: number,
  viewportHeight: number,
  count: number,
  overscan = 20,
): { start: number; end: number } {
  const height = viewportHeight > 0 ? viewportHeight : 800;
  const start = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - overscan);
  const end = Math.min(count, Math.ceil((scrollTop + height) / ROW_HEIGHT) + overscan);
  return { start, end: Math.max(start, end) };
}

/** What a key pressed on a row of the tree or of the results does. */
type TreeKeyAction =
  { kind: "focus"; index: number } | { kind: "toggle"; path: string } | { kind: "menu"; path: string } | null;

function focusable(row: TreeRow | undefined): boolean {
  return row !== undefined && row.kind !== "empty";
}

/**
 * The tree's keys on the row at `index`: Up and Down move to the row above or below (Home and End to
 * the first and last), Right opens a closed folder or moves into an open one, Left closes an open
 * folder or moves to the row's folder, the context-menu key and Shift+F10 open a file's menu. Enter
 * and Space are the row button's own (open the file, open or close the folder).
 */
export function treeKeyAction(rows: readonly TreeRow[], index: number, key: string, shiftKey = false): TreeKeyAction {
  const row = rows[index];
  if (!focusable(row) || row.kind === "empty") return null;
  const step = (from: number, delta: number): TreeKeyAction => {
    for (let at = from + delta; at >= 0 && at < rows.length; at += delta) {
      if (focusable(rows[at])) return { kind: "focus", index: at };
    }
    return null;
  };
  if (key === "ContextMenu" || (key === "F10" && shiftKey)) {
    return row.kind === "file" ? { kind: "menu", path: row.node.path } : null;
  }
  if (shiftKey) return null;
  switch (key) {
    case "ArrowDown":
      return step(index, 1);
    case "ArrowUp":
      return step(index, -1);
    case "Home":
      return step(-1, 1);
    case "End":
      return step(rows.length, -1);
    case "ArrowRight":
      if (row.kind !== "folder") return null;
      if (!row.open) return { kind: "toggle", path: row.node.path };
      return rows[index + 1]?.depth === row.depth + 1 && focusable(rows[index + 1])
        ? { kind: "focus", index: index + 1 }
        : null;
    case "ArrowLeft": {
      if (row.kind === "folder" && row.open) return { kind: "toggle", path: row.node.path };
      for (let at = index - 1; at >= 0; at -= 1) {
        const above = rows[at];
        if (above.depth < row.depth) return above.kind === "folder" ? { kind: "focus", index: at } : null;
      }
      return null;
    }
    default:
      return null;
  }
}
