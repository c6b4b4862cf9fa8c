/**
 * The start-up load's files arrive as rows, about half the bytes of list entries (a large Workspace
 * lists thousands): `[relativePath, size, modifiedAtMs]`, with a fourth member only where the entry
 * says more than its path: `name` and `extension` where they differ from the path's own, and
 * `conflictOf` on a sync tool's conflict copy. The window writes them in
 * src/commands/snapshot_commands.cpp (`start_file_row`) by the same rule.
 */
import type { NativeSnapshot, WorkspaceFileEntry, WorkspaceStart } from "../domain/types";

export type StartFileRow =
  | [relativePath: string, size: number, modifiedAtMs: number | null]
  | [
      relativePath: string,
      size: number,
      modifiedAtMs: number | null,
      more: { name?: string; extension?: string; conflictOf?: string },
    ];

/** The reply of load_workspace_start as it crosses. */
export interface WorkspaceStartReply {
  snapshot: NativeSnapshot;
  files: StartFileRow[];
  directories: string[];
  skipped: WorkspaceStart["skipped"];
}

/**
 * The name and extension a path gives by itself: its last part, and what follows the last dot of
 * that part in ASCII lowercase ("" when the part has no dot, only starts with one or ends with one).
 */
export function namesOfPath(relativePath: string): { name: string; extension: string } {
  const name = relativePath.slice(relativePath.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  const extension =
    dot <= 0 || dot === name.length - 1 ? "" : name.slice(dot + 1).replace(/[A-Z]+/g, (part) => part.toLowerCase());
  return { name, extension };
}

/** The list entry a row stands for (as list_workspace_files answers it). */
export function startFileEntry(row: StartFileRow): WorkspaceFileEntry {
  const [relativePath, size, modifiedAtMs, more] = row;
  const own = more && (more.name !== undefined || more.extension !== undefined) ? null : namesOfPath(relativePath);
  const entry: WorkspaceFileEntry = {
    relativePath,
    name: own ? own.name : (more?.name ?? ""),
    extension: own ? own.extension : (more?.extension ?? ""),
    size,
    modifiedAtMs,
  };
  if (more?.conflictOf !== undefined) entry.conflictOf = more.conflictOf;
  return entry;
}

/** The row of a list entry: what the window answers for it. */
export function startFileRow(entry: WorkspaceFileEntry): StartFileRow {
  const own = namesOfPath(entry.relativePath);
  const more: { name?: string; extension?: string; conflictOf?: string } = {};
  if (entry.name !== own.name || entry.extension !== own.extension) {
    more.name = entry.name;
    more.extension = entry.extension;
  }
  if (entry.conflictOf !== undefined) more.conflictOf = entry.conflictOf;
  const row: StartFileRow = [entry.relativePath, entry.size, entry.modifiedAtMs];
  return Object.keys(more).length > 0 ? [...row, more] : row;
}

/** The start-up load with its rows read back into list entries. */
export function readWorkspaceStart(reply: WorkspaceStartReply): WorkspaceStart {
  return { ...reply, files: reply.files.map(startFileEntry) };
}
