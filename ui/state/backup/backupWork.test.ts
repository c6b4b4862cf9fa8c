import { afterEach, describe, expect, it, vi } from "vitest";
import { buildBackup, parseBackup, serializeBackup } from "./backupFormat";
import { findMergeConflicts, mergeWorkspace, type MergeRule } from "./backupMerge";
import type { BackupWorkRequest, BackupWorkResponse } from "./backupWork";
import { pieceCollector, postInPieces, type PieceMessage } from "../core/pieces";
import { createDefaultWorkspace } from "../domain/snapshot";
import type { Task, WorkspaceData } from "../domain/types";
import { makeTask } from "../testing/tasks";

const T0 = new Date("2025-01-01T00:00:00.000Z");
const T1 = new Date("2025-06-01T12:00:00.000Z");

const task = (id: string, title = `Task ${id}`): Task => makeTask(id, { title });

const current: WorkspaceData = {
  ...createDefaultWorkspace(T0),
  dailyNotes: { "2025-01-01": "mine", "2025-01-02": "same" },
  tasks: [task("a"), task("b")],
};
const backup: WorkspaceData = {
  ...createDefaultWorkspace(T0),
  dailyNotes: { "2025-01-01": "theirs", "2025-01-02": "same", "2025-01-03": "new" },
  tasks: [task("a", "Changed"), task("c")],
};
const backupText = serializeBackup(buildBackup(backup, T0));

/** What a stand-in worker can do with a request. */
interface WorkerStandIn {
  answer(response: BackupWorkResponse): void;
  fail(): void;
  terminated: boolean;
}

/** A stand-in for the page's Worker: `behave` decides what it does with each request. */
function stubWorker(behave: (request: BackupWorkRequest, worker: WorkerStandIn) => unknown): WorkerStandIn[] {
  const started: WorkerStandIn[] = [];
  class FakeWorker implements WorkerStandIn {
    onmessage: ((event: { data: PieceMessage }) => void) | null = null;
    onerror: ((event: { preventDefault(): void }) => void) | null = null;
    onmessageerror: (() => void) | null = null;
    terminated = false;
    private readonly collect: (message: PieceMessage) => void;
    constructor() {
      started.push(this);
      // Requests come in pieces, as the worker takes them.
      this.collect = pieceCollector((request) => queueMicrotask(() => behave(request as BackupWorkRequest, this)));
    }
    postMessage(message: PieceMessage) {
      // A file goes by reference, as a Blob does to a real worker; the rest is copied.
      const parse = "skeleton" in message && (message.skeleton as { kind?: string }).kind === "parse";
      this.collect(parse ? message : structuredClone(message));
    }
    answer(response: BackupWorkResponse) {
      void postInPieces((message) => this.onmessage?.({ data: structuredClone(message) }), response.id, response);
    }
    fail() {
      this.onerror?.({ preventDefault() {} });
    }
    terminate() {
      this.terminated = true;
    }
  }
  vi.stubGlobal("Worker", FakeWorker);
  return started;
}

/** The module afresh, so each test decides whether a worker exists. */
async function load() {
  vi.resetModules();
  return import("./backupWork");
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("backup work", () => {
  const rules: MergeRule[] = ["current", "backup", "both"];

  it.each([
    { name: "no worker", setup: () => undefined },
    {
      name: "a worker that fails to start",
      setup: () => stubWorker((_request, worker) => worker.fail()),
    },
    {
      name: "a worker that cannot answer",
      setup: () => stubWorker((request, worker) => worker.answer({ id: request.id, ok: false })),
    },
  ])("answers as the pure functions do with $name", async ({ setup }) => {
    setup();
    const work = await load();
    for (const text of [backupText, "{ not json"]) {
      await expect(work.parseBackupFile(new Blob([text]))).resolves.toEqual(parseBackup(text));
      await expect(work.parseBackupFile({ text: async () => text })).resolves.toEqual(parseBackup(text));
    }
    await expect(work.findConflicts(current, backup)).resolves.toEqual(findMergeConflicts(current, backup));
    for (const rule of rules) {
      await expect(work.mergeBackupData(current, backup, rule, T1)).resolves.toEqual(
        mergeWorkspace(current, backup, rule, T1),
      );
    }
  });

  it("takes the worker's answers; the file goes as it is and each workspace only once", async () => {
    const requests: BackupWorkRequest[] = [];
    const started = stubWorker(async (request, worker) => {
      requests.push(request);
      const value = request.kind === "parse" ? parseBackup(await request.file.text()) : `answer ${request.id}`;
      worker.answer({ id: request.id, ok: true, value });
    });
    const work = await load();
    const file = new Blob([backupText]);
    const parsed = await work.parseBackupFile(file);
    expect(parsed).toEqual(parseBackup(backupText));
    if (!parsed.ok) throw new Error("the backup did not parse");
    await expect(work.findConflicts(current, parsed.backup.data)).resolves.toBe("answer 4");
    await expect(work.mergeBackupData(current, parsed.backup.data, "both", T1)).resolves.toBe("answer 5");
    expect(started).toHaveLength(1);
    expect(requests).toEqual([
      { kind: "parse", file, dataId: 1, id: 2 },
      { kind: "conflicts", current: { id: 3, data: current }, backup: { ref: 1 }, id: 4 },
      { kind: "merge", current: { ref: 3 }, backup: { ref: 1 }, rule: "both", time: T1.getTime(), id: 5 },
    ]);
  });

  it("sends and takes workspaces larger than one piece whole", async () => {
    const many = (count: number, text: string): WorkspaceData => ({
      ...createDefaultWorkspace(T0),
      dailyNotes: Object.fromEntries(
        Array.from({ length: count }, (_, day) => [
          new Date(T0.getTime() + day * 86_400_000).toISOString().slice(0, 10),
          text,
        ]),
      ),
      tasks: Array.from({ length: count }, (_, index) => task(`t${index}`, `${text} ${index}`)),
    });
    const mine = many(1200, "mine");
    const theirs = many(1300, "theirs");
    const received: BackupWorkRequest[] = [];
    stubWorker((request, worker) => {
      received.push(request);
      if (request.kind !== "merge" || !("data" in request.current) || !("data" in request.backup)) return;
      const value = mergeWorkspace(request.current.data, request.backup.data, request.rule, new Date(request.time));
      worker.answer({ id: request.id, ok: true, value });
    });
    const work = await load();
    const merged = await work.mergeBackupData(mine, theirs, "both", T1);
    expect(merged).toEqual(mergeWorkspace(mine, theirs, "both", T1));
    expect(received).toEqual([
      {
        kind: "merge",
        current: { id: 1, data: mine },
        backup: { id: 2, data: theirs },
        rule: "both",
        time: T1.getTime(),
        id: 3,
      },
    ]);
  });

  it("gives up a worker that fails: what it owed and what comes later run on the page", async () => {
    let failing = false;
    const started = stubWorker((request, worker) => {
      if (failing) worker.fail();
      else worker.answer({ id: request.id, ok: true, value: "from the worker" });
    });
    const work = await load();
    await expect(work.findConflicts(current, backup)).resolves.toBe("from the worker");
    failing = true;
    await expect(work.findConflicts(current, backup)).resolves.toEqual(findMergeConflicts(current, backup));
    expect(started[0].terminated).toBe(true);
    failing = false;
    await expect(work.findConflicts(current, backup)).resolves.toEqual(findMergeConflicts(current, backup));
    expect(started).toHaveLength(1);
  });
});
