// Workspace-relative paths as the documents view compares and names them.

const SUPPORTED_ENDING = /\.(md|markdown|txt)$/i;

/** Backslashes become slashes; leading and trailing slashes go. */
export function normalizePath(path: string): string {
  return path.replace(/\\/g, "/").replace(/^\/+|\/+$/g, "");
}

/** The comparison key of a path: normalised and lower-cased by the user's locale. */
export function pathKey(path: string): string {
  return normalizePath(path).toLocaleLowerCase();
}

/** Two paths name the same document when they agree ignoring letter case. */
export function samePath(a: string, b: string): boolean {
  return pathKey(a) === pathKey(b);
}

/** The last path component. */
export function fileNameOf(path: string): string {
  const normal = normalizePath(path);
  const slash = normal.lastIndexOf("/");
  return slash < 0 ? normal : normal.slice(slash + 1);
}

/** The folder part of a path, "" at the Workspace root. */
export function folderOf(path: string): string {
  const normal = normalizePath(path);
  const slash = normal.lastIndexOf("/");
  return slash < 0 ? "" : normal.slice(0, slash);
}

/** The supported ending as written (".md", ".Markdown", ".txt" …), or "" when there is none. */
export function supportedEnding(name: string): string {
  const match = SUPPORTED_ENDING.exec(name);
  return match ? match[0] : "";
}

/** A file name without its ".md", ".markdown" or ".txt" ending. */
export function withoutSupportedEnding(name: string): string {
  const ending = supportedEnding(name);
  return ending ? name.slice(0, name.length - ending.length) : name;
}
