import { describe, expect, it, vi } from "vitest";
import { MAX_BACKUP_BYTES, buildBackup, serializeBackup } from "../../state/backup/backupFormat";
import { createDefaultWorkspace } from "../../state/domain/snapshot";
import type { Task, WorkspaceCandidate, WorkspaceData, WorkspaceStatus } from "../../state/domain/types";
import {
  chooseDefaultWorkspace,
  chooseWorkspace,
  downloadBackup,
  importBrowserData,
  inspectPath,
  readBackupFile,
  requestPersistence,
  resolveConflicts,
  saveWorkspaceName,
  selectTheme,
  useTypedPath,
  type FlowContext,
  type PendingMerge,
} from "./settingsFlows";
import type { SettingsOperations } from "./types";
import { makeTask } from "../../state/testing/tasks";
import { backendFailure, interfaceFailure } from "../../state/core/failure";

const NOW = new Date("2025-03-14T09:26:53.589Z");

const task = (id: string, title = `Task ${id}`): Task => makeTask(id, { title });

function snapshot(dailyNotes: Record<string, string> = {}, tasks: Task[] = []): WorkspaceData {
  return { ...createDefaultWorkspace(new Date("2025-01-01T00:00:00.000Z")), dailyNotes, tasks };
}

function candidate(path: string, changes: Partial<WorkspaceCandidate> = {}): WorkspaceCandidate {
  return {
    path,
    classification: "empty-folder",
    exists: true,
    nonEmpty: false,
    validWorkspace: false,
    requiresConfirmation: false,
    message: "This folder is empty.",
    ...changes,
  };
}

const READY: WorkspaceStatus = {
  state: "ready",
  path: "/w/new",
  defaultPath: "/home/Documents/Kivo Daily",
  isDefault: false,
  message: null,
};

type Event = [string, ...unknown[]];

/** Operations that succeed by default, a view that records what the flow did, and the questions asked. */
function setup(
  options: { native?: boolean; data?: WorkspaceData; status?: WorkspaceStatus | null; answers?: boolean[] } = {},
) {
  const events: Event[] = [];
  const questions: string[] = [];
  const answers = [...(options.answers ?? [])];
  const ops = {
    onSetWorkspaceName: vi.fn(async (): Promise<void> => undefined),
    onSetTheme: vi.fn(async (): Promise<void> => undefined),
    onRestore: vi.fn(async (): Promise<void> => undefined),
    onBackupCreated: vi.fn(async (): Promise<void> => undefined),
    onRequestPersistence: vi.fn(async () => "granted"),
    onChooseWorkspace: vi.fn(async (): Promise<WorkspaceCandidate | null> => null),
    onInspectWorkspace: vi.fn(async (path: string) => candidate(path)),
    onActivateWorkspace: vi.fn(async (path: string): Promise<WorkspaceStatus> => ({ ...READY, path })),
    onReturnToDefaultWorkspace: vi.fn(async (): Promise<WorkspaceStatus> => ({ ...READY, isDefault: true })),
    onOpenWorkspaceFolder: vi.fn(async () => null),
    onPreviewMigration: vi.fn(async () => ({
      conflictCount: 0,
      noteConflicts: [] as string[],
      boardConflict: false,
      alreadyCompleted: false,
    })),
    onMigrateData: vi.fn(async () => ({
      importedNotes: 0,
      skippedNotes: 0,
      copiedNotes: 0,
      boardAction: "imported",
      alreadyCompleted: false,
    })),
    onImportBrowserData: vi.fn(async () => ({
      source: snapshot({ "2025-01-01": "browser" }),
      preview: { conflictCount: 0, noteConflicts: [] as string[], boardConflict: false, alreadyCompleted: false },
    })),
    onCollectBackupFiles: vi.fn(async () => ({ "Notes/a.md": "A" })),
    onCollectBackupData: vi.fn(async () => options.data ?? snapshot()),
    onPreviewBackupFiles: vi.fn(async () => ({ conflictCount: 0, conflicts: [] as string[] })),
    onImportBackupFiles: vi.fn(async () => ({ imported: 0, skipped: 0, copied: 0 })),
  } satisfies SettingsOperations;
  const downloads: [string, string, string][] = [];
  const ctx: FlowContext = {
    ops,
    native: options.native ?? true,
    view: {
      show: (text, failure = false) => events.push(["show", text, failure]),
      notice: (text) => events.push(["notice", text]),
      clearMessage: () => events.push(["clear"]),
      openConflicts: (pending) => events.push(["conflicts", pending.conflicts]),
      closeConflicts: () => events.push(["close-conflicts"]),
      setPathField: (text) => events.push(["path", text]),
      setInspected: (c) => events.push(["inspected", c?.path ?? null]),
      resetNameField: () => events.push(["reset-name"]),
    },
    currentData: () => options.data ?? snapshot(),
    currentStatus: () => (options.status === undefined ? READY : options.status),
    confirm: (message) => {
      questions.push(message);
      return Promise.resolve(answers.shift() ?? true);
    },
    download: (name, text, type) => downloads.push([name, text, type]),
    now: () => NOW,
  };
  return { ctx, ops, events, questions, downloads };
}

const NON_EMPTY_QUESTION =
  "This is a non-empty unrelated folder. Add the Kivo Daily Workspace structure without overwriting or resetting its existing files?";

describe("name, theme and persistence flows", () => {
  type Ops = ReturnType<typeof setup>["ops"];
  const failing = (op: keyof Ops, failure: Error) => (ops: Ops) => {
    (ops[op] as ReturnType<typeof vi.fn>).mockRejectedValue(failure);
  };
  it.each<[string, (ctx: FlowContext) => Promise<void>, ((ops: Ops) => void) | null, Event[]]>([
    ["name saved", (ctx) => saveWorkspaceName(ctx, "Garden"), null, [["show", "Workspace name saved.", false]]],
    [
      "name refused",
      (ctx) => saveWorkspaceName(ctx, "Garden"),
      failing("onSetWorkspaceName", backendFailure("Disk full.")),
      [["show", "Disk full.", true]],
    ],
    ["light theme", (ctx) => selectTheme(ctx, "light"), null, [["show", "Light theme selected.", false]]],
    ["dark theme", (ctx) => selectTheme(ctx, "dark"), null, [["show", "Dark theme selected.", false]]],
    [
      "theme refused",
      (ctx) => selectTheme(ctx, "dark"),
      failing("onSetTheme", interfaceFailure("IndexedDB storage is not available.")),
      [["show", "IndexedDB storage is not available.", true]],
    ],
    ["persistence kept", (ctx) => requestPersistence(ctx), null, [["show", "granted", false]]],
    [
      "persistence refused",
      (ctx) => requestPersistence(ctx),
      failing("onRequestPersistence", interfaceFailure("The browser did not grant persistent storage.")),
      [["show", "The browser did not grant persistent storage.", true]],
    ],
  ])("%s", async (_name, flow, arrange, expected) => {
    const { ctx, ops, events } = setup();
    arrange?.(ops);
    await flow(ctx);
    expect(events).toEqual(expected);
  });
});

describe("Workspace location flows", () => {
  it("use typed path right after inspecting the same path does not inspect again", async () => {
    const { ctx, ops, events } = setup();
    await inspectPath(ctx, "  /w/new ");
    expect(ops.onInspectWorkspace).toHaveBeenCalledWith("/w/new");
    await useTypedPath(ctx, "/w/new ", candidate("/w/new"));
    expect(ops.onInspectWorkspace).toHaveBeenCalledTimes(1);
    expect(ops.onActivateWorkspace).toHaveBeenCalledWith("/w/new", true);
    expect(events).toEqual([
      ["inspected", "/w/new"],
      ["show", "This folder is empty.", false],
      ["path", "/w/new"],
      ["inspected", null],
      ["show", "Workspace initialized. Existing unrelated files were left untouched.", false],
    ]);
  });

  it("use typed path inspects when the kept candidate is for another path", async () => {
    const { ctx, ops, events } = setup();
    ops.onInspectWorkspace.mockResolvedValueOnce(
      candidate("/w/other", { validWorkspace: true, classification: "valid-workspace" }),
    );
    await useTypedPath(ctx, "/w/other", candidate("/w/new"));
    expect(ops.onInspectWorkspace).toHaveBeenCalledWith("/w/other");
    expect(events.at(-1)).toEqual(["show", "Existing Kivo Daily Workspace opened without reset or migration.", false]);
  });

  const devRepo = candidate("/src/repo", {
    classification: "development-repository",
    message: "This folder is a development repository.",
  });

  it.each([
    ["inspect", (ctx: FlowContext) => inspectPath(ctx, "/src/repo")],
    ["use typed path", (ctx: FlowContext) => useTypedPath(ctx, "/src/repo", null)],
    ["choose", (ctx: FlowContext) => chooseWorkspace(ctx)],
  ])("%s of a development repository shows its message as a failure and activates nothing", async (_name, flow) => {
    const { ctx, ops, events } = setup();
    ops.onInspectWorkspace.mockResolvedValue(devRepo);
    ops.onChooseWorkspace.mockResolvedValue(devRepo);
    await flow(ctx);
    expect(ops.onActivateWorkspace).not.toHaveBeenCalled();
    expect(events.at(-1)).toEqual(["show", "This folder is a development repository.", true]);
  });

  it("a development repository without a message fails with the fixed text", async () => {
    const { ctx, ops, events } = setup();
    ops.onChooseWorkspace.mockResolvedValue({ ...devRepo, message: null });
    await chooseWorkspace(ctx);
    expect(events.at(-1)).toEqual(["show", "Development repositories cannot be used as note storage.", true]);
  });

  it.each([
    ["choose", (ctx: FlowContext) => chooseWorkspace(ctx)],
    ["use typed path", (ctx: FlowContext) => useTypedPath(ctx, "/w/full", null)],
  ])("%s: declining the non-empty question stops silently", async (_name, flow) => {
    const full = candidate("/w/full", {
      classification: "non-empty-unrelated",
      requiresConfirmation: true,
      nonEmpty: true,
    });
    const { ctx, ops, events, questions } = setup({ answers: [false] });
    ops.onChooseWorkspace.mockResolvedValue(full);
    ops.onInspectWorkspace.mockResolvedValue(full);
    await flow(ctx);
    expect(questions).toEqual([NON_EMPTY_QUESTION]);
    expect(ops.onActivateWorkspace).not.toHaveBeenCalled();
    expect(events.filter(([kind]) => kind === "show" || kind === "clear" || kind === "notice")).toEqual([]);
  });

  it("choose: a picked folder is activated and the name field follows the new Workspace", async () => {
    const { ctx, ops, events } = setup();
    ops.onChooseWorkspace.mockResolvedValue(candidate("/w/picked"));
    await chooseWorkspace(ctx);
    expect(ops.onActivateWorkspace).toHaveBeenCalledWith("/w/picked", true);
    expect(events).toEqual([
      ["inspected", "/w/picked"],
      ["path", "/w/picked"],
      ["reset-name"],
      ["show", "Workspace changed. The previous Workspace remains intact.", false],
    ]);
  });

  it("choose: a cancelled picker does nothing; a refused activation is a failure, not a change", async () => {
    const cancelled = setup();
    await chooseWorkspace(cancelled.ctx);
    expect(cancelled.events).toEqual([]);

    const refused = setup();
    refused.ops.onChooseWorkspace.mockResolvedValue(candidate("/w/x"));
    refused.ops.onActivateWorkspace.mockResolvedValue({ ...READY, state: "missing", message: null });
    await chooseWorkspace(refused.ctx);
    expect(refused.events.at(-1)).toEqual(["show", "The Workspace could not be changed.", true]);
  });

  it("use typed path: a status other than ready fails with its message", async () => {
    const { ctx, ops, events } = setup();
    ops.onActivateWorkspace.mockResolvedValue({ ...READY, state: "config-error", message: "Config is broken." });
    await useTypedPath(ctx, "/w/new", null);
    expect(events.at(-1)).toEqual(["show", "Config is broken.", true]);
  });

  it("inspect failure clears the kept candidate and shows the back end's text", async () => {
    const { ctx, ops, events } = setup();
    ops.onInspectWorkspace.mockRejectedValue("Path must be absolute.");
    await inspectPath(ctx, "relative");
    expect(events).toEqual([
      ["inspected", null],
      ["show", "Path must be absolute.", true],
    ]);
  });

  it.each([
    {
      name: "already the default: no first question",
      status: { ...READY, isDefault: true },
      first: READY,
      answers: [],
      questions: [],
      calls: [[false]],
      last: ["show", "Default Workspace opened. The previous Workspace remains intact.", false],
    },
    {
      name: "declining the first question stops silently",
      status: READY,
      first: READY,
      answers: [false],
      questions: ["Switch to Documents/Kivo Daily? The current Workspace will not be moved or deleted."],
      calls: [],
      last: undefined,
    },
    {
      name: "a non-empty default asks its own question, then allows it",
      status: READY,
      first: { ...READY, state: "needs-confirmation", message: "Use the non-empty folder?" },
      answers: [true, true],
      questions: [
        "Switch to Documents/Kivo Daily? The current Workspace will not be moved or deleted.",
        "Use the non-empty folder?",
      ],
      calls: [[false], [true]],
      last: ["show", "Default Workspace opened. The previous Workspace remains intact.", false],
    },
    {
      name: "the second question without a message uses the fixed one; declining stops",
      status: null,
      first: { ...READY, state: "needs-confirmation", message: null },
      answers: [false],
      questions: ["Initialize the non-empty default folder as an Kivo Daily Workspace?"],
      calls: [[false]],
      last: undefined,
    },
    {
      name: "a default that cannot be opened is a failure",
      status: { ...READY, isDefault: true },
      first: { ...READY, state: "config-error", message: null },
      answers: [],
      questions: [],
      calls: [[false]],
      last: ["show", "The default Workspace could not be opened.", true],
    },
  ])("default Workspace: $name", async ({ status, first, answers, questions, calls, last }) => {
    const flow = setup({ status: status as WorkspaceStatus | null, answers });
    flow.ops.onReturnToDefaultWorkspace.mockResolvedValueOnce(first as WorkspaceStatus);
    await chooseDefaultWorkspace(flow.ctx);
    expect(flow.questions).toEqual(questions);
    expect(flow.ops.onReturnToDefaultWorkspace.mock.calls).toEqual(calls);
    expect(flow.events.at(-1)).toEqual(last);
  });
});

describe("browser data import", () => {
  it.each([
    [false, "Browser data imported and verified. The original browser data was left untouched."],
    [true, "This browser data was already imported."],
  ])("without conflicts migrates with rule current (already imported: %s)", async (already, message) => {
    const { ctx, ops, events } = setup();
    ops.onMigrateData.mockResolvedValue({
      importedNotes: 1,
      skippedNotes: 0,
      copiedNotes: 0,
      boardAction: "imported",
      alreadyCompleted: already,
    });
    await importBrowserData(ctx);
    expect(ops.onMigrateData).toHaveBeenCalledWith(snapshot({ "2025-01-01": "browser" }), "current");
    expect(events).toEqual([["show", message, false]]);
  });

  it("with conflicts opens the conflict panel and only sets the notice text", async () => {
    const { ctx, ops, events } = setup();
    ops.onImportBrowserData.mockResolvedValue({
      source: snapshot(),
      preview: {
        conflictCount: 3,
        noteConflicts: ["2025-01-01", "2025-01-02"],
        boardConflict: true,
        alreadyCompleted: false,
      },
    });
    await importBrowserData(ctx);
    expect(ops.onMigrateData).not.toHaveBeenCalled();
    expect(events).toEqual([
      ["conflicts", { count: 3, noteDates: ["2025-01-01", "2025-01-02"], taskIds: ["native-board"] }],
      ["notice", "Browser data was found. Choose how to handle conflicts before importing."],
    ]);
  });
});

/** A chosen file as the file input gives it. */
function file(text: string, size = new TextEncoder().encode(text).length) {
  return { size, text: vi.fn(async () => text) };
}

describe("backups", () => {
  it("download: names the file by the UTC date, writes the backup with files, records the time", async () => {
    const data = snapshot({ "2025-03-14": "note" });
    const { ctx, downloads, events } = setup({ data });
    await downloadBackup(ctx);
    expect(downloads).toEqual([
      [
        "kivo-daily-backup-2025-03-14.json",
        serializeBackup(buildBackup(data, NOW, { "Notes/a.md": "A" })),
        "application/json",
      ],
    ]);
    expect(events).toEqual([["show", "Backup downloaded.", false]]);
  });

  it("download in desktop mode holds the notes read when the backup is made, not the page's", async () => {
    const { ctx, ops, downloads } = setup({ data: snapshot({}) });
    const stored = snapshot({ "2025-03-13": "read now", "2025-03-14": "and this" });
    ops.onCollectBackupData.mockResolvedValue(stored);
    await downloadBackup(ctx);
    expect(ops.onCollectBackupData).toHaveBeenCalledTimes(1);
    expect(downloads[0][1]).toBe(serializeBackup(buildBackup(stored, NOW, { "Notes/a.md": "A" })));
  });

  it("download in browser mode carries no files; a timestamp failure is reported after the download", async () => {
    const { ctx, ops, downloads, events } = setup({ native: false });
    ops.onBackupCreated.mockRejectedValue(backendFailure("Disk full."));
    await downloadBackup(ctx);
    expect(ops.onCollectBackupFiles).not.toHaveBeenCalled();
    expect(ops.onCollectBackupData).not.toHaveBeenCalled();
    expect(JSON.parse(downloads[0][1])).not.toHaveProperty("files");
    expect(events).toEqual([["show", "Backup downloaded, but its timestamp was not saved: Disk full.", true]]);
  });

  it("download: a failure to collect files downloads nothing", async () => {
    const { ctx, ops, downloads, events } = setup();
    ops.onCollectBackupFiles.mockRejectedValue("Permission denied");
    await downloadBackup(ctx);
    expect(downloads).toEqual([]);
    expect(ops.onBackupCreated).not.toHaveBeenCalled();
    expect(events).toEqual([["show", "Permission denied", true]]);
  });

  const backupText = serializeBackup(buildBackup(snapshot({ "2025-02-02": "b" }), NOW, {}));

  it.each([
    ["a file of exactly 10 MB is read", MAX_BACKUP_BYTES, true],
    ["one byte more is refused", MAX_BACKUP_BYTES + 1, false],
  ])("%s", async (_name, size, read) => {
    const { ctx, ops, events } = setup();
    const chosen = file(backupText, size);
    await readBackupFile(ctx, chosen, "merge");
    expect(chosen.text).toHaveBeenCalledTimes(read ? 1 : 0);
    expect(ops.onPreviewMigration).toHaveBeenCalledTimes(read ? 1 : 0);
    if (!read) expect(events).toEqual([["show", "Backup files must be 10 MB or smaller.", true]]);
  });

  it.each([
    ["not JSON", "{", "This file is not valid JSON."],
    ["foreign JSON", '{"format":"other"}', "This is not a valid Kivo Daily backup."],
    ["impossible date", backupText.replace("2025-02-02", "2025-02-30"), "This is not a valid Kivo Daily backup."],
  ])("%s is refused with the reader's message and nothing is called", async (_name, text, message) => {
    for (const mode of ["merge", "replace"] as const) {
      const { ctx, ops, events, questions } = setup();
      await readBackupFile(ctx, file(text), mode);
      expect(events).toEqual([["show", message, true]]);
      expect(questions).toEqual([]);
      for (const op of Object.values(ops)) expect(op).not.toHaveBeenCalled();
    }
  });

  it("browser mode refuses a backup that carries documents", async () => {
    const { ctx, ops, events } = setup({ native: false });
    await readBackupFile(ctx, file(serializeBackup(buildBackup(snapshot(), NOW, { "Notes/a.md": "A" }))), "merge");
    expect(events).toEqual([
      ["show", "This backup contains native Workspace files. Restore it in the Kivo Daily desktop app.", true],
    ]);
    expect(ops.onRestore).not.toHaveBeenCalled();
  });

  it.each([
    [false, "Backup imported into the Workspace. No conflicts were found."],
    [true, "This backup was already imported."],
  ])(
    "desktop merge without conflicts migrates, then imports the files (already imported: %s)",
    async (already, message) => {
      const { ctx, ops, events } = setup();
      ops.onMigrateData.mockResolvedValue({
        importedNotes: 0,
        skippedNotes: 0,
        copiedNotes: 0,
        boardAction: "x",
        alreadyCompleted: already,
      });
      await readBackupFile(ctx, file(backupText), "merge");
      expect(ops.onMigrateData).toHaveBeenCalledWith(snapshot({ "2025-02-02": "b" }), "current");
      expect(ops.onImportBackupFiles).toHaveBeenCalledWith({}, "current");
      expect(ops.onMigrateData.mock.invocationCallOrder[0]).toBeLessThan(
        ops.onImportBackupFiles.mock.invocationCallOrder[0],
      );
      expect(events).toEqual([["show", message, false]]);
    },
  );

  it("desktop merge with conflicts lists the notes, then the files, then the board", async () => {
    const { ctx, ops, events } = setup();
    ops.onPreviewMigration.mockResolvedValue({
      conflictCount: 2,
      noteConflicts: ["2025-02-02"],
      boardConflict: true,
      alreadyCompleted: false,
    });
    ops.onPreviewBackupFiles.mockResolvedValue({ conflictCount: 1, conflicts: ["Notes/a.md"] });
    // A browser-mode backup: no files key, so the file preview gets an empty map.
    await readBackupFile(ctx, file(serializeBackup(buildBackup(snapshot({ "2025-02-02": "b" }), NOW))), "merge");
    expect(ops.onPreviewBackupFiles).toHaveBeenCalledWith({});
    expect(ops.onMigrateData).not.toHaveBeenCalled();
    expect(events).toEqual([
      ["conflicts", { count: 3, noteDates: ["2025-02-02", "Notes/a.md"], taskIds: ["native-board"] }],
      ["clear"],
    ]);
  });

  it("browser merge: all-new items are merged without a conflict panel", async () => {
    const current = snapshot({ "2025-01-01": "mine" }, [task("a")]);
    const { ctx, ops, events } = setup({ native: false, data: current });
    const incoming = snapshot({ "2025-02-02": "new" }, [task("b")]);
    await readBackupFile(ctx, file(serializeBackup(buildBackup(incoming, NOW))), "merge");
    const merged = (ops.onRestore.mock.calls as unknown as [WorkspaceData][])[0][0];
    expect(merged.dailyNotes).toEqual({ "2025-01-01": "mine", "2025-02-02": "new" });
    expect(merged.tasks.map((t) => t.id)).toEqual(["a", "b"]);
    expect(events).toEqual([["show", "Backup merged. No conflicts were found.", false]]);
  });

  it("browser merge with conflicts opens the panel with them in the backup's order", async () => {
    const current = snapshot({ "2025-01-01": "a", "2025-01-02": "b" }, [task("x"), task("y")]);
    const { ctx, ops, events } = setup({ native: false, data: current });
    const incoming = snapshot({ "2025-01-02": "B", "2025-01-01": "A" }, [task("y", "Y"), task("x", "X")]);
    await readBackupFile(ctx, file(serializeBackup(buildBackup(incoming, NOW))), "merge");
    expect(ops.onRestore).not.toHaveBeenCalled();
    expect(events).toEqual([
      ["conflicts", { count: 4, noteDates: ["2025-01-02", "2025-01-01"], taskIds: ["y", "x"] }],
      ["clear"],
    ]);
  });

  it("replace: declining the question changes nothing and shows nothing", async () => {
    const { ctx, ops, events, questions } = setup({ answers: [false] });
    await readBackupFile(ctx, file(backupText), "replace");
    expect(questions).toEqual([
      "Replace all current Kivo Daily notes, settings, and board tasks with this backup? Legacy TaskBoard keys will remain untouched.",
    ]);
    expect(events).toEqual([]);
    expect(ops.onRestore).not.toHaveBeenCalled();
    expect(ops.onPreviewBackupFiles).not.toHaveBeenCalled();
  });

  it("desktop replace: previews the files, restores, then imports them replacing the rest", async () => {
    const current = { ...snapshot(), migration: { status: "complete" as const, copiedAt: "c", sourceKeys: [] } };
    const { ctx, ops, events } = setup({ data: current });
    const text = serializeBackup(buildBackup(snapshot({ "2025-02-02": "b" }), NOW, { "Notes/a.md": "A" }));
    await readBackupFile(ctx, file(text), "replace");
    expect(ops.onPreviewBackupFiles).toHaveBeenCalledWith({ "Notes/a.md": "A" });
    expect(ops.onRestore).toHaveBeenCalledWith({
      ...snapshot({ "2025-02-02": "b" }),
      migration: current.migration,
      updatedAt: NOW.toISOString(),
    });
    expect(ops.onImportBackupFiles).toHaveBeenCalledWith({ "Notes/a.md": "A" }, "imported", true);
    const order = [ops.onPreviewBackupFiles, ops.onRestore, ops.onImportBackupFiles].map(
      (op) => op.mock.invocationCallOrder[0],
    );
    expect(order).toEqual([...order].sort((a, b) => a - b));
    expect(events).toEqual([["show", "Backup restored.", false]]);
  });

  it("desktop replace: a refused file preview stops before anything is replaced", async () => {
    const { ctx, ops, events } = setup();
    ops.onPreviewBackupFiles.mockRejectedValue("Only .md, .markdown, and .txt files are supported.");
    await readBackupFile(ctx, file(backupText), "replace");
    expect(ops.onRestore).not.toHaveBeenCalled();
    expect(events).toEqual([["show", "Only .md, .markdown, and .txt files are supported.", true]]);
  });

  it("replace: a failed restore shows its error and imports no files", async () => {
    const { ctx, ops, events } = setup();
    ops.onRestore.mockRejectedValue(interfaceFailure("Restored note failed read-back verification."));
    await readBackupFile(ctx, file(backupText), "replace");
    expect(ops.onImportBackupFiles).not.toHaveBeenCalled();
    expect(events).toEqual([["show", "Restored note failed read-back verification.", true]]);
  });
});

describe("resolving conflicts", () => {
  const pending = (count: number, files?: Record<string, string>): PendingMerge => ({
    backup: buildBackup(snapshot({ "2025-01-01": "theirs" }, [task("a", "theirs")]), NOW, files),
    conflicts: { count, noteDates: count > 1 ? ["2025-01-01"] : [], taskIds: ["a"] },
  });

  it.each([
    ["current", "current", 1, "Backup imported with 1 conflict resolved."],
    ["backup", "imported", 2, "Backup imported with 2 conflicts resolved."],
    ["both", "both", 2, "Backup imported with 2 conflicts resolved."],
  ] as const)("desktop rule %s is sent as %s", async (rule, choice, count, message) => {
    const { ctx, ops, events } = setup();
    await resolveConflicts(ctx, pending(count), rule);
    expect(ops.onMigrateData).toHaveBeenCalledWith(pending(count).backup.data, choice);
    expect(ops.onImportBackupFiles).toHaveBeenCalledWith({}, choice);
    expect(events).toEqual([["close-conflicts"], ["show", message, false]]);
  });

  it.each([
    [undefined, "This backup was already imported."],
    ["browser-data", "This browser data was already imported."],
  ] as const)("desktop: a snapshot migrated before (%s) is not reported as resolved", async (origin, message) => {
    const { ctx, ops, events } = setup();
    ops.onMigrateData.mockResolvedValue({
      importedNotes: 0,
      skippedNotes: 0,
      copiedNotes: 0,
      boardAction: "already-complete",
      alreadyCompleted: true,
    });
    await resolveConflicts(ctx, { ...pending(2), origin }, "backup");
    expect(ops.onImportBackupFiles).toHaveBeenCalledWith({}, "imported");
    expect(events).toEqual([["close-conflicts"], ["show", message, false]]);
  });

  it("desktop: a failure keeps the panel open", async () => {
    const { ctx, ops, events } = setup();
    ops.onImportBackupFiles.mockRejectedValue("");
    await resolveConflicts(ctx, pending(2, { "Notes/a.md": "A" }), "both");
    expect(events).toEqual([["show", "Backup import failed.", true]]);
  });

  it.each([
    ["current", 1, "Backup merged with 1 conflict resolved.", "mine"],
    ["backup", 2, "Backup merged with 2 conflicts resolved.", "theirs"],
  ] as const)("browser rule %s restores the merge", async (rule, count, message, title) => {
    const { ctx, ops, events } = setup({
      native: false,
      data: snapshot({ "2025-01-01": "mine" }, [task("a", "mine")]),
    });
    await resolveConflicts(ctx, pending(count), rule);
    const merged = (ops.onRestore.mock.calls as unknown as [WorkspaceData][])[0][0];
    expect(merged.tasks.map((t) => t.title)).toEqual([title]);
    expect(events).toEqual([["close-conflicts"], ["show", message, false]]);
  });

  it("browser: a refused restore keeps the panel open", async () => {
    const { ctx, ops, events } = setup({ native: false });
    ops.onRestore.mockRejectedValue(interfaceFailure("Restored workspace could not be verified after read-back."));
    await resolveConflicts(ctx, pending(2), "both");
    expect(events).toEqual([["show", "Restored workspace could not be verified after read-back.", true]]);
  });
});
