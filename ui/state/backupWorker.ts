// The worker that reads backups and merges them, so that a large backup never holds up the page.
// It answers each request with the same pure functions the page would run.

import { parseBackup } from "./backupFormat";
import { findMergeConflicts, mergeWorkspace } from "./backupMerge";
import type { BackupWorkRequest, BackupWorkResponse } from "./backupWork";

function answer(request: BackupWorkRequest): unknown {
  switch (request.kind) {
    case "parse":
      return parseBackup(request.text);
    case "conflicts":
      return findMergeConflicts(request.current, request.backup);
    case "merge":
      return mergeWorkspace(request.current, request.backup, request.rule, new Date(request.time));
  }
}

self.onmessage = (event: MessageEvent<BackupWorkRequest>) => {
  const request = event.data;
  let response: BackupWorkResponse;
  try {
    response = { id: request.id, ok: true, value: answer(request) };
  } catch {
    // The page runs the request itself and so meets the failure as it would without a worker.
    response = { id: request.id, ok: false };
  }
  self.postMessage(response);
};
