// Conflict copies that sync tools leave when two computers changed the same file at once.
import type { WorkspaceFileEntry } from "./types";

/**
 * The change kind with which the back end says it set aside a sync tool's conflict copy of the
 * Workspace settings or of the import record; the event's path is where the copy went.
 */
export const CONFLICT_KEPT_KIND = "conflict-kept";

/** What the user is told, once, when the back end set such a copy aside. */
export function conflictKeptNotice(recoveryPath: string): string {
  const name = recoveryPath.slice(recoveryPath.lastIndexOf("/") + 1);
  const what = name.startsWith("migration") ? "the browser-data import record" : "the Workspace settings";
  return (
    `Another device changed ${what} at the same time. The current version was kept; ` +
    `the other version was moved to ${recoveryPath}.`
  );
}

/** The conflict copies listed for `relativePath`, in listing order. */
export function conflictCopiesOf(files: readonly WorkspaceFileEntry[], relativePath: string): WorkspaceFileEntry[] {
  return files.filter((file) => file.conflictOf === relativePath);
}
