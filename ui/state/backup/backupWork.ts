// Reading a backup, finding its conflicts and merging it, run in a worker when the page can start
// one (the same pure functions, on plain data), else on the page itself. Answers are the same either
// way; a worker that fails to start or to answer leaves the work to the page. The page sends the
// file itself (the worker reads it) and each workspace once: one the worker already holds (the
// backup it read, the current workspace of the conflict search) is named by a number instead.
// Requests and answers cross in pieces (pieces.ts), the page letting frames through between its
// pieces, so a workspace of thousands of notes is never copied on the page's thread in one go.

import { parseBackup, type ParsedBackup } from "./backupFormat";
import { findMergeConflicts, mergeWorkspace, type MergeConflicts, type MergeRule } from "./backupMerge";
import { pieceCollector, postInPieces, type PieceMessage } from "../core/pieces";
import type { WorkspaceData } from "../domain/types";

/** A workspace as sent: the data with the number it is kept under, or the number of one sent before. */
export type DataArgument = { id: number; data: WorkspaceData } | { ref: number };

type Work =
  | { kind: "parse"; file: Blob; dataId: number }
  | { kind: "conflicts"; current: DataArgument; backup: DataArgument }
  | { kind: "merge"; current: DataArgument; backup: DataArgument; rule: MergeRule; time: number };

export type BackupWorkRequest = Work & { id: number };
export type BackupWorkResponse = { id: number; ok: true; value: unknown } | { id: number; ok: false };

interface Pending {
  resolve(value: unknown): void;
  reject(error: unknown): void;
  onPage(): unknown;
}

let worker: Worker | null | undefined;
let sending: Promise<void> = Promise.resolve();
let lastId = 0;
const pending = new Map<number, Pending>();
/** Workspaces the worker was sent or read, with the number it keeps each under. */
let heldByWorker = new WeakMap<WorkspaceData, number>();

function dataArgument(data: WorkspaceData): DataArgument {
  const ref = heldByWorker.get(data);
  if (ref !== undefined) return { ref };
  lastId += 1;
  heldByWorker.set(data, lastId);
  return { id: lastId, data };
}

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
  heldByWorker = new WeakMap();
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
    const collect = pieceCollector((value) => {
      const response = value as BackupWorkResponse;
      const entry = pending.get(response.id);
      if (!entry) return;
      pending.delete(response.id);
      if (response.ok) entry.resolve(response.value);
      else settleOnPage(entry);
    });
    started.onmessage = (event: MessageEvent<PieceMessage>) => collect(event.data);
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

function run<T>(work: () => Work, onPage: () => T, received?: (value: unknown) => void): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const entry: Pending = { resolve: resolve as (value: unknown) => void, reject, onPage };
    const target = startedWorker();
    if (!target) {
      // Still answered later, as the worker would be, so callers see one behaviour.
      setTimeout(() => settleOnPage(entry), 0);
      return;
    }
    if (received) {
      entry.resolve = (value) => {
        received(value);
        resolve(value as T);
      };
    }
    const giveUp = () => {
      for (const [id, owed] of pending) if (owed === entry) pending.delete(id);
      settleOnPage(entry);
    };
    let request: BackupWorkRequest;
    try {
      request = { ...work(), id: (lastId += 1) };
      pending.set(request.id, entry);
    } catch {
      giveUp();
      return;
    }
    // One request is handed over at a time, so the worker takes them whole in the order made.
    sending = sending.then(() =>
      postInPieces((message) => target.postMessage(message), request.id, request, nextTurn).catch(() => {
        if (pending.get(request.id) === entry) giveUp();
      }),
    );
  });
}

/** Lets the page draw a frame. */
function nextTurn(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** `parseBackup` of a chosen backup file's text. */
export function parseBackupFile(file: Pick<Blob, "text">): Promise<ParsedBackup> {
  const dataId = (lastId += 1);
  const onPage = async () => parseBackup(await file.text());
  if (!(typeof Blob === "function" && file instanceof Blob)) return onPage();
  return run<ParsedBackup | Promise<ParsedBackup>>(
    () => ({ kind: "parse", file: file as Blob, dataId }),
    onPage,
    (value) => {
      const parsed = value as ParsedBackup;
      if (parsed.ok) heldByWorker.set(parsed.backup.data, dataId);
    },
  ) as Promise<ParsedBackup>;
}

/** `findMergeConflicts` of the current workspace and a backup's data. */
export function findConflicts(current: WorkspaceData, backup: WorkspaceData): Promise<MergeConflicts> {
  return run(
    () => ({ kind: "conflicts", current: dataArgument(current), backup: dataArgument(backup) }),
    () => findMergeConflicts(current, backup),
  );
}

/** `mergeWorkspace` of the current workspace and a backup's data under one rule. */
export function mergeBackupData(
  current: WorkspaceData,
  backup: WorkspaceData,
  rule: MergeRule,
  time: Date,
): Promise<WorkspaceData> {
  return run(
    () => ({
      kind: "merge",
      current: dataArgument(current),
      backup: dataArgument(backup),
      rule,
      time: time.getTime(),
    }),
    () => mergeWorkspace(current, backup, rule, time),
  );
}
