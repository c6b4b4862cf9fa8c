// The worker that reads backups and merges them, so that a large backup never holds up the page.
// It answers each request with the same pure functions the page would run. It keeps the last few
// workspaces it was sent or read, so the page need not send the same large data twice.

import { parseBackup } from "./backupFormat";
import { findMergeConflicts, mergeWorkspace } from "./backupMerge";
import type { BackupWorkRequest, BackupWorkResponse, DataArgument } from "./backupWork";
import { pieceCollector, postInPieces, type PieceMessage } from "../core/pieces";
import type { WorkspaceData } from "../domain/types";

const KEPT = 4;
const held = new Map<number, WorkspaceData>();

function keep(id: number, data: WorkspaceData): void {
  held.set(id, data);
  for (const oldest of held.keys()) {
    if (held.size <= KEPT) break;
    held.delete(oldest);
  }
}

function dataOf(argument: DataArgument): WorkspaceData {
  if ("data" in argument) {
    keep(argument.id, argument.data);
    return argument.data;
  }
  const data = held.get(argument.ref);
  if (!data) throw new Error("This workspace is no longer held.");
  return data;
}

async function answer(request: BackupWorkRequest): Promise<unknown> {
  switch (request.kind) {
    case "parse": {
      const parsed = parseBackup(await request.file.text());
      if (parsed.ok) keep(request.dataId, parsed.backup.data);
      return parsed;
    }
    case "conflicts":
      return findMergeConflicts(dataOf(request.current), dataOf(request.backup));
    case "merge":
      return mergeWorkspace(dataOf(request.current), dataOf(request.backup), request.rule, new Date(request.time));
  }
}

// Requests and answers go in pieces (see pieces.ts), so the page never copies a whole workspace at once.
async function respond(request: BackupWorkRequest): Promise<void> {
  let response: BackupWorkResponse;
  try {
    response = { id: request.id, ok: true, value: await answer(request) };
  } catch {
    // The page runs the request itself and so meets the failure as it would without a worker.
    response = { id: request.id, ok: false };
  }
  await postInPieces((message) => self.postMessage(message), request.id, response);
}

const collect = pieceCollector((request) => void respond(request as BackupWorkRequest));
self.onmessage = (event: MessageEvent<PieceMessage>) => collect(event.data);
