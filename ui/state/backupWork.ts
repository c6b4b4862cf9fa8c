// Reading a backup, finding its conflicts and merging it, run in a worker when the page can start
// one (the same pure functions, on plain data), else on the page itself. Answers are the same either
// way; a worker that fails to start or to answer leaves the work to the page.

import { parseBackup, type ParsedBackup } from "./backupFormat";
import { findMergeConflicts, mergeWorkspace, type MergeConflicts, type MergeRule } from "./backupMerge";
import type { WorkspaceData } from "./types";

type Work =
  | { kind: "parse"; text: string }
  | { kind: "conflicts"; current: WorkspaceData; backup: WorkspaceData }
  | { kind: "merge"; current: WorkspaceData; backup: WorkspaceData; rule: MergeRule; time: number };

export type BackupWorkRequest = Work & { id: number };
export type BackupWorkResponse = { id: number; ok: true; value: unknown } | { id: number; ok: false };

interface Pending {
  resolve(value: unknown): void;
  reject(error: unknown): void;
  onPage(): unknown;
}

let worker: Worker | null | undefined;
let lastId = 0;
const pending = new Map<number, Pending>();

function settleOnPage(entry: Pending): void {
  try {
    entry.resolve(entry.onPage());
  } catch (error) {
    entry.reject(error);
  }
}

/** Gives up the worker: whatever it still owed runs on the page. */
function dropWorker(): void {
  worker?.terminate();
  worker = null;
  const owed = [...pending.values()];
  pending.clear();
  for (const entry of owed) settleOnPage(entry);
}

function startedWorker(): Worker | null {
  if (worker !== undefined) return worker;
  worker = null;
  if (typeof Worker !== "function") return null;
  try {
    const started = new Worker(new URL("./backupWorker.ts", import.meta.url), { type: "module" });
    started.onmessage = (event: MessageEvent<BackupWorkResponse>) => {
      const entry = pending.get(event.data.id);
      if (!entry) return;
      pending.delete(event.data.id);
      if (event.data.ok) entry.resolve(event.data.value);
      else settleOnPage(entry);
    };
    started.onerror = (event) => {
      event.preventDefault();
      dropWorker();
    };
    started.onmessageerror = () => dropWorker();
    worker = started;
  } catch {
    worker = null;
  }
  return worker;
}

function run<T>(work: Work, onPage: () => T): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const entry: Pending = { resolve: resolve as (value: unknown) => void, reject, onPage };
    const target = startedWorker();
    if (!target) {
      // Still answered later, as the worker would be, so callers see one behaviour.
      setTimeout(() => settleOnPage(entry), 0);
      return;
    }
    lastId += 1;
    const id = lastId;
    pending.set(id, entry);
    try {
      target.postMessage({ ...work, id } satisfies BackupWorkRequest);
    } catch {
      pending.delete(id);
      settleOnPage(entry);
    }
  });
}

/** `parseBackup` of a backup file's text. */
export function parseBackupText(text: string): Promise<ParsedBackup> {
  return run({ kind: "parse", text }, () => parseBackup(text));
}

/** `findMergeConflicts` of the current workspace and a backup's data. */
export function findConflicts(current: WorkspaceData, backup: WorkspaceData): Promise<MergeConflicts> {
  return run({ kind: "conflicts", current, backup }, () => findMergeConflicts(current, backup));
}

/** `mergeWorkspace` of the current workspace and a backup's data under one rule. */
export function mergeBackupData(
  current: WorkspaceData,
  backup: WorkspaceData,
  rule: MergeRule,
  time: Date,
): Promise<WorkspaceData> {
  return run({ kind: "merge", current, backup, rule, time: time.getTime() }, () =>
    mergeWorkspace(current, backup, rule, time),
  );
}
