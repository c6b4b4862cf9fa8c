import { IDBFactory } from "fake-indexeddb";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PERSISTENCE_MESSAGES, STORE_MESSAGES, openBrowserWorkspace } from "../browser/browserStore";
import { DAILY_NOTES_STORE } from "../browser/browserDatabase";
import { createDesktopBridge } from "../desktop/desktopBridge";
import { LEGACY_NOTES_KEY, LEGACY_THEME_KEY, MESSAGES } from "../domain/snapshot";
import { FakeBackend, FakeShell, deferred } from "../testing/fakeShell";
import { localDateKey } from "../domain/dailyNotes";
import { memoryStorage, seedDatabase } from "../testing/idbTools";
import { makeTask } from "../testing/tasks";
import type { StorageHealth } from "./workspaceController";
import { CONTROLLER_MESSAGES, DAILY_TEMPLATE, WorkspaceStateController } from "./workspaceController";
import type { WorkspaceChangeEvent } from "../domain/types";
import { WorkspaceFailure, backendFailure, interfaceFailure } from "./failure";

/** What the back end answers when asked about an empty folder picked as a Workspace. */
const EMPTY_FOLDER_CANDIDATE = {
  path: "/picked",
  classification: "empty-folder",
  exists: true,
  nonEmpty: false,
  validWorkspace: false,
  requiresConfirmation: false,
  message: null,
};

const controllers: WorkspaceStateController[] = [];

/** How an operation ended: "resolved", or the message of the `WorkspaceFailure` it rejected with. */
function settled(answer: Promise<unknown>): Promise<string> {
  return answer.then(
    () => "resolved",
    (error: unknown) =>
      error instanceof WorkspaceFailure ? error.message : `not a WorkspaceFailure: ${String(error)}`,
  );
}

afterEach(() => {
  for (const controller of controllers.splice(0)) controller.stop();
});

function desktop(backend = new FakeBackend(), storage = memoryStorage()) {
  const shell = new FakeShell(backend);
  const controller = new WorkspaceStateController({
    native: true,
    bridge: createDesktopBridge(() => shell),
    indexedDB: new IDBFactory(),
    localStorage: storage,
  });
  controllers.push(controller);
  return { shell, backend, controller };
}

function browser(options: { factory?: IDBFactory; storage?: ReturnType<typeof memoryStorage> } = {}) {
  const controller = new WorkspaceStateController({
    native: false,
    indexedDB: options.factory ?? new IDBFactory(),
    localStorage: options.storage ?? memoryStorage(),
  });
  controllers.push(controller);
  return controller;
}

/** Every storageHealth value the controller publishes, in order (repeats collapsed). */
function recordHealth(controller: WorkspaceStateController): StorageHealth[] {
  const seen: StorageHealth[] = [];
  controller.subscribe(() => {
    const health = controller.getSnapshot().storageHealth;
    if (seen[seen.length - 1] !== health) seen.push(health);
  });
  return seen;
}

describe("desktop start-up", () => {
  it("loads a ready Workspace and subscribes to change events", async () => {
    const { shell, backend, controller } = desktop();
    backend.writeOutside("Daily/2025/01/2025-01-02.md", "note");
    backend.writeOutside("Notes/a.md", "doc");
    expect(controller.getSnapshot()).toMatchObject({ ready: false, storageHealth: "migration-required" });

    await controller.start();

    const state = controller.getSnapshot();
    expect(state.ready).toBe(true);
    expect(state.storageHealth).toBe("ready");
    expect(state.lastError).toBeNull();
    expect(state.workspaceStatus).toEqual(backend.status);
    // No note's text is read at start but today's (the first screen shows it; here there is none):
    // the calendar draws from the file list, a note is read when it is opened.
    expect(state.data.dailyNotes).toEqual({});
    expect(state.data.workspace.storageMode).toBe("native");
    expect(state.files.map((f) => f.relativePath)).toEqual(["Daily/2025/01/2025-01-02.md", "Notes/a.md"]);
    expect(state.directories).toEqual(backend.directories);
    expect(shell.names()).toEqual(["bootstrap_workspace", "load_workspace_start", "read_daily_note"]);
    expect(shell.listenerCount("workspace-file-change")).toBe(1);
  });

  it("hands today's note as start-up read it to the view once, and not after an outside change", async () => {
    const backend = new FakeBackend();
    const today = localDateKey();
    backend.writeOutside(backend.dailyPath(today), "written today");
    const { shell, controller } = desktop(backend);
    await controller.start();
    expect(controller.takeStartNote("2000-01-01")).toBeNull(); // another date: and it is spent
    expect(controller.takeStartNote(today)).toBeNull();

    const second = desktop(backend);
    await second.controller.start();
    const file = second.controller.takeStartNote(today);
    expect(file).toMatchObject({ date: today, content: "written today", exists: true });
    expect(second.controller.getSnapshot().data.dailyNotes).toEqual({ [today]: "written today" });
    expect(second.controller.takeStartNote(today)).toBeNull();

    const reread = desktop(backend);
    await reread.controller.start();
    await reread.controller.reloadDaily(today);
    expect(reread.controller.takeStartNote(today)).toBeNull();

    // A note that cannot be read at start fails nothing: the view reads it when it opens.
    const failing = desktop(backend);
    failing.shell.handlers.read_daily_note = () => {
      throw "Input/output error";
    };
    await failing.controller.start();
    expect(failing.controller.getSnapshot()).toMatchObject({ ready: true, storageHealth: "ready", lastError: null });
    expect(failing.controller.getSnapshot().files.length).toBeGreaterThan(0);
    expect(failing.controller.takeStartNote(today)).toBeNull();

    const third = desktop(backend);
    await third.controller.start();
    await third.controller.handleWorkspaceChange({ kind: "modified", relativePath: backend.dailyPath(today) });
    expect(third.controller.takeStartNote(today)).toBeNull();
    expect(shell.names().filter((name) => name === "read_daily_note")).toHaveLength(1);
  });

  it("shows the default snapshot and the status message when the folder is missing", async () => {
    const backend = new FakeBackend();
    backend.status = {
      state: "missing",
      path: "/gone",
      defaultPath: backend.defaultPath,
      isDefault: false,
      message: "The Workspace folder is missing.",
    };
    const { shell, controller } = desktop(backend);
    await controller.start();
    const state = controller.getSnapshot();
    expect(state).toMatchObject({
      ready: true,
      storageHealth: "error",
      lastError: "The Workspace folder is missing.",
      workspaceStatus: backend.status,
      files: [],
    });
    expect(state.data.workspace.storageMode).toBe("native");
    expect(shell.names()).not.toContain("load_workspace_snapshot");
    expect(shell.names()).not.toContain("load_workspace_start");
  });

  it("runs the start-up commands once when started, stopped and started again", async () => {
    const { shell, controller } = desktop();
    const first = controller.start();
    controller.stop();
    const second = controller.start();
    await Promise.all([first, second]);
    expect(shell.names().filter((name) => name === "bootstrap_workspace")).toHaveLength(1);
    expect(shell.names().filter((name) => name === "load_workspace_start")).toHaveLength(1);
    expect(shell.listenerCount("workspace-file-change")).toBe(1);
    expect(controller.getSnapshot().ready).toBe(true);
  });

  it("shows a failed bootstrap's text", async () => {
    const { shell, controller } = desktop();
    shell.handlers.bootstrap_workspace = () => {
      throw "Permission denied";
    };
    await controller.start();
    expect(controller.getSnapshot()).toMatchObject({
      ready: true,
      storageHealth: "error",
      lastError: "Permission denied",
    });
  });
});

describe("the queue", () => {
  it("runs rapid calls strictly in order, each from the result before, past a failure in the middle", async () => {
    const { shell, backend, controller } = desktop();
    await controller.start();
    const health = recordHealth(controller);
    const held = deferred<unknown>();
    const settingsHandler = shell.handlers.save_native_settings;
    let settingsCalls = 0;
    shell.handlers.save_native_settings = (args) => {
      settingsCalls += 1;
      // Hold the first reply, so every later call is requested while it is still running.
      return settingsCalls === 1 ? held.promise.then(() => settingsHandler(args)) : settingsHandler(args);
    };
    shell.handlers.save_daily_note = () => {
      throw "EXTERNAL_CHANGE|This file changed outside Kivo Daily.";
    };
    const started = shell.calls.length;

    const answers = [
      controller.setTheme("light"),
      controller.saveNote("2025-01-03", "lost"),
      controller.setWorkspaceName("  Garden  "),
      controller.addTask("Water", "col_todo"),
    ];
    expect(controller.getSnapshot().storageHealth).toBe("saving");
    // Nothing after the first command is sent while its reply is held.
    await Promise.resolve();
    expect(shell.names().slice(started)).toEqual(["save_native_settings"]);
    held.resolve(null);

    expect(await Promise.all(answers.map(settled))).toEqual([
      "resolved",
      "EXTERNAL_CHANGE|This file changed outside Kivo Daily.",
      "resolved",
      "resolved",
    ]);
    expect(shell.names().slice(started)).toEqual([
      "save_native_settings",
      "save_daily_note",
      "save_native_settings",
      "save_board_tasks",
    ]);
    // Each save sends only its own field (the back end keeps the other as stored); the rename
    // still started from the theme change, so the snapshot holds both.
    expect(shell.calls.filter((c) => c.name === "save_native_settings").map((c) => c.args)).toEqual([
      { theme: "light" },
      { workspaceName: "Garden" },
    ]);
    expect(backend.data.settings.theme).toBe("light");
    expect(backend.data.workspace.name).toBe("Garden");
    const state = controller.getSnapshot();
    expect(state.data.settings.theme).toBe("light");
    expect(state.data.workspace.name).toBe("Garden");
    expect(state.data.dailyNotes).toEqual({});
    expect(state.data.tasks.map((t) => t.title)).toEqual(["Water"]);
    expect(backend.data.tasks.map((t) => t.title)).toEqual(["Water"]);
    expect(state.storageHealth).toBe("ready");
    expect(health).toEqual(["saving", "error", "saving", "ready"]);
  });

  it("keeps the snapshot and reports the error when an operation fails", async () => {
    const { shell, controller } = desktop();
    await controller.start();
    const before = controller.getSnapshot().data;
    shell.handlers.save_board_tasks = () => {
      throw "Board tasks are invalid.";
    };
    await expect(controller.addTask("x", "col_todo")).rejects.toMatchObject({ message: "Board tasks are invalid." });
    expect(controller.getSnapshot()).toMatchObject({
      data: before,
      lastError: "Board tasks are invalid.",
      storageHealth: "error",
    });
  });

  it("sends the recorded daily revision and removes a note saved blank", async () => {
    const { shell, backend, controller } = desktop();
    backend.writeOutside("Daily/2025/01/2025-01-02.md", "first");
    await controller.start();
    // The revision comes with the note when it is opened.
    expect((await controller.reloadDaily("2025-01-02")).content).toBe("first");
    await expect(controller.saveNote("2025-01-02", "second")).resolves.toBeUndefined();
    const sent = shell.calls.filter((c) => c.name === "save_daily_note").map((c) => c.args.expectedRevision);
    await expect(controller.saveNote("2025-01-02", "   ")).resolves.toBeUndefined();
    const revisions = shell.calls.filter((c) => c.name === "save_daily_note").map((c) => c.args.expectedRevision);
    expect(sent).toEqual(["rev-1"]);
    expect(revisions).toEqual(["rev-1", "rev-2"]);
    expect(controller.getSnapshot().data.dailyNotes).toEqual({});
  });

  it("restores a snapshot as native and takes the reloaded Workspace", async () => {
    const { shell, controller } = desktop();
    await controller.start();
    const restored = { ...controller.getSnapshot().data, dailyNotes: { "2024-12-24": "eve" } };
    restored.workspace = { name: "Restored", storageMode: "browser" };
    await expect(controller.restoreData(restored)).resolves.toBeUndefined();
    const call = shell.calls.find((c) => c.name === "replace_workspace_snapshot")!;
    expect(call.args.replace).toBe(true);
    expect((call.args.data as typeof restored).workspace.storageMode).toBe("native");
    expect(controller.getSnapshot().data.workspace.name).toBe("Restored");
    // The restored notes are on disk; the page reads each one when it is opened.
    expect(controller.getSnapshot().data.dailyNotes).toEqual({});
    expect((await controller.reloadDaily("2024-12-24")).content).toBe("eve");
    expect(controller.getSnapshot().data.dailyNotes).toEqual({ "2024-12-24": "eve" });
  });

  it("holds only the notes it opened, and reads them again with their revisions when it reloads", async () => {
    const { shell, backend, controller } = desktop();
    for (let day = 1; day <= 9; day += 1) backend.writeOutside(`Daily/2025/01/2025-01-0${day}.md`, `day ${day}`);
    await controller.start();
    expect(controller.getSnapshot().data.dailyNotes).toEqual({});
    expect(controller.getSnapshot().files).toHaveLength(9);
    await controller.reloadDaily("2025-01-03");
    await controller.reloadDaily("2025-01-31"); // opened, no file yet
    // Another program changes an opened note, then the board: the reload reads the opened notes
    // again (and today's, read at start) and no other.
    backend.writeOutside("Daily/2025/01/2025-01-03.md", "changed outside");
    shell.calls.length = 0;
    await controller.handleWorkspaceChange({ kind: "modified", relativePath: ".kivo-daily/board.json" });
    expect(shell.names().sort()).toEqual([
      "load_workspace_start",
      "read_daily_note",
      "read_daily_note",
      "read_daily_note",
    ]);
    expect(controller.getSnapshot().data.dailyNotes).toEqual({ "2025-01-03": "changed outside" });
    // The revision read with it goes with the next save: no conflict.
    await expect(controller.saveNote("2025-01-03", "mine")).resolves.toBeUndefined();
    expect(backend.files.get("Daily/2025/01/2025-01-03.md")).toBe("mine");
  });

  it("reads every note when a backup is made, taking the text it holds for an opened note", async () => {
    const { shell, backend, controller } = desktop();
    backend.writeOutside("Daily/2025/01/2025-01-01.md", "one");
    backend.writeOutside("Daily/2025/01/2025-01-02.md", "two");
    await controller.start();
    await controller.reloadDaily("2025-01-02");
    await expect(controller.saveNote("2025-01-02", "two, edited")).resolves.toBeUndefined();
    shell.calls.length = 0;
    const data = await controller.collectBackupData();
    expect(shell.names()).toEqual(["load_workspace_snapshot"]);
    expect(data.dailyNotes).toEqual({ "2025-01-01": "one", "2025-01-02": "two, edited" });
    // Nothing of it stays in the page.
    expect(controller.getSnapshot().data.dailyNotes).toEqual({ "2025-01-02": "two, edited" });
  });
});

describe("browser mode", () => {
  it("makes a backup of the notes it holds, reading nothing", async () => {
    const controller = browser();
    await controller.start();
    await controller.saveNote("2025-01-01", "held");
    const data = await controller.collectBackupData();
    expect(data).toBe(controller.getSnapshot().data);
    expect(data.dailyNotes).toEqual({ "2025-01-01": "held" });
  });

  it("recommends a backup after the first task, and not after a backup was recorded", async () => {
    const controller = browser();
    await controller.start();
    expect(controller.getSnapshot()).toMatchObject({ ready: true, storageHealth: "ready", native: false });
    await expect(controller.addTask("First", "col_todo")).resolves.toBeUndefined();
    expect(controller.getSnapshot().storageHealth).toBe("backup-recommended");
    await expect(controller.markBackupCreated()).resolves.toBeUndefined();
    expect(controller.getSnapshot().lastBackupAt).not.toBeNull();
    await expect(controller.saveNote("2025-01-01", "after backup")).resolves.toBeUndefined();
    expect(controller.getSnapshot().storageHealth).toBe("ready");
  });

  it("keeps edits across a restart of the page", async () => {
    const factory = new IDBFactory();
    const first = browser({ factory });
    await first.start();
    await first.setTheme("light");
    await first.setWorkspaceName("   ");
    await first.saveNote("2025-01-01", "kept");
    first.stop();
    const second = browser({ factory });
    await second.start();
    const data = second.getSnapshot().data;
    expect(data.settings.theme).toBe("light");
    expect(data.workspace.name).toBe("Kivo Daily Workspace");
    expect(data.dailyNotes).toEqual({ "2025-01-01": "kept" });
  });

  it("shows the message of a corrupt database and refuses every later save", async () => {
    const factory = new IDBFactory();
    await seedDatabase(factory, { [DAILY_NOTES_STORE]: [{ date: "2025-01-01", content: "x", updatedAt: "u" }] });
    const controller = browser({ factory, storage: memoryStorage({ [LEGACY_THEME_KEY]: "light" }) });
    await controller.start();
    const state = controller.getSnapshot();
    expect(state).toMatchObject({ ready: true, storageHealth: "error", lastError: STORE_MESSAGES.corruptRecords });
    // The page still shows what localStorage holds.
    expect(state.data.settings.theme).toBe("light");
    await expect(controller.setTheme("dark")).rejects.toMatchObject({ message: CONTROLLER_MESSAGES.storeUnavailable });
    expect(controller.getSnapshot().lastError).toBe(CONTROLLER_MESSAGES.storeUnavailable);
  });

  it("reports the copy and its warnings to the second of two quick start-up runs", async () => {
    const factory = new IDBFactory();
    const controller = browser({
      factory,
      storage: memoryStorage({ [LEGACY_THEME_KEY]: "light", [LEGACY_NOTES_KEY]: "{" }),
    });
    const first = controller.start();
    controller.stop();
    await Promise.all([first, controller.start()]);
    expect(controller.getSnapshot()).toMatchObject({
      ready: true,
      storageHealth: "migration-completed",
      warnings: [MESSAGES.legacyNotesCorrupt],
    });
    await expect(controller.setTheme("dark")).resolves.toBeUndefined();
  });

  it("closes the database when a start-up run is stopped and none follows", async () => {
    const factory = new IDBFactory();
    const controller = browser({ factory });
    const run = controller.start();
    controller.stop();
    await run;
    expect(controller.getSnapshot().ready).toBe(false);
    // Deleting is blocked while any connection stays open.
    const outcome = await new Promise<string>((resolve) => {
      const request = factory.deleteDatabase("kivo-daily");
      request.onblocked = () => resolve("blocked");
      request.onsuccess = () => resolve("deleted");
    });
    expect(outcome).toBe("deleted");
  });

  it("fails start-up without IndexedDB", async () => {
    const controller = new WorkspaceStateController({ native: false, indexedDB: null, localStorage: memoryStorage() });
    controllers.push(controller);
    await controller.start();
    expect(controller.getSnapshot()).toMatchObject({
      ready: true,
      storageHealth: "error",
      lastError: CONTROLLER_MESSAGES.noIndexedDb,
    });
  });

  it("refuses document operations with fixed messages", async () => {
    const controller = browser();
    await controller.start();
    await expect(controller.saveFile("Notes/a.md", "x")).rejects.toMatchObject({
      message: CONTROLLER_MESSAGES.filesDesktopOnly,
    });
    await expect(controller.documents.saveNoteCopy("2025-01-01", "x")).rejects.toMatchObject({
      message: CONTROLLER_MESSAGES.copyDesktopOnly,
    });
    expect(await controller.reloadDaily("2025-03-05")).toMatchObject({
      relativePath: "Daily/2025/03/2025-03-05.md",
      exists: false,
      revision: null,
    });
  });
});

describe("the desktop-only areas in browser mode", () => {
  const files = CONTROLLER_MESSAGES.filesDesktopOnly;
  const desktopOnly = CONTROLLER_MESSAGES.desktopOnly;
  const refusals: [string, (controller: WorkspaceStateController) => Promise<unknown>, string][] = [
    ["documents.readFile", (c) => c.documents.readFile("Notes/a.md"), files],
    ["documents.inspectFile", (c) => c.documents.inspectFile("Notes/a.md"), files],
    ["documents.searchContents", (c) => c.documents.searchContents("plan"), files],
    ["documents.createFile", (c) => c.documents.createFile("Notes", "a"), files],
    ["documents.renameFile", (c) => c.documents.renameFile("Notes/a.md", "Notes/b.md"), files],
    ["documents.saveFileCopy", (c) => c.documents.saveFileCopy("Notes/a.md", "x"), files],
    ["documents.deleteFile", (c) => c.documents.deleteFile("Notes/a.md"), files],
    ["documents.getDailyTemplate", (c) => c.documents.getDailyTemplate(), files],
    ["documents.collectBackupFiles", (c) => c.documents.collectBackupFiles(), files],
    ["documents.previewBackupFiles", (c) => c.documents.previewBackupFiles({ "a.md": "x" }), desktopOnly],
    ["documents.importBackupFiles", (c) => c.documents.importBackupFiles({ "a.md": "x" }, "both"), desktopOnly],
    ["location.chooseWorkspace", (c) => c.location.chooseWorkspace(), desktopOnly],
    ["location.inspectWorkspace", (c) => c.location.inspectWorkspace("/x"), desktopOnly],
    ["location.activateWorkspace", (c) => c.location.activateWorkspace("/x", false), desktopOnly],
    ["location.returnToDefaultWorkspace", (c) => c.location.returnToDefaultWorkspace(false), desktopOnly],
    ["location.openWorkspaceFolder", (c) => c.location.openWorkspaceFolder(), desktopOnly],
    ["location.previewMigration", (c) => c.location.previewMigration(c.getSnapshot().data), desktopOnly],
    ["location.migrateData", (c) => c.location.migrateData(c.getSnapshot().data, "both"), desktopOnly],
    ["location.importExistingBrowserData", (c) => c.location.importExistingBrowserData(), desktopOnly],
    ["location.reloadWorkspace", (c) => c.location.reloadWorkspace(), desktopOnly],
  ];

  it.each(refusals)("%s rejects with the interface's refusal", async (_, call, message) => {
    const controller = browser();
    await controller.start();
    const before = controller.getSnapshot();
    const answer = call(controller);
    await expect(answer).rejects.toThrow(message);
    await expect(answer).rejects.toMatchObject({ name: "WorkspaceFailure", origin: "interface", message });
    // A refusal changes nothing the views read.
    expect(controller.getSnapshot()).toBe(before);
  });

  it("refuses a daily note's copy, and lists and stops searching without a word", async () => {
    const controller = browser();
    await controller.start();
    await expect(controller.documents.saveNoteCopy("2025-01-01", "x")).rejects.toMatchObject({
      message: CONTROLLER_MESSAGES.copyDesktopOnly,
    });
    await expect(controller.documents.refreshLists()).resolves.toBeUndefined();
    expect(controller.documents.cancelSearch()).toBeUndefined();
    expect(controller.getSnapshot()).toMatchObject({ files: [], directories: [], lastError: null });
  });

  it("gives each controller its own stand-ins", () => {
    const one = browser();
    const two = browser();
    expect(one.documents).not.toBe(two.documents);
    expect(one.location).not.toBe(two.location);
  });
});

describe("change events", () => {
  const date = "2025-01-02";
  const notePath = `Daily/2025/01/${date}.md`;

  async function started(setup?: (backend: FakeBackend) => void) {
    const context = desktop();
    setup?.(context.backend);
    await context.controller.start();
    context.shell.calls.length = 0;
    return context;
  }

  it.each<{
    name: string;
    setup?: (backend: FakeBackend) => void;
    event: WorkspaceChangeEvent;
    failRead?: boolean;
    expected: WorkspaceChangeEvent | null;
    commands: string[];
  }>([
    {
      name: "a changed daily note that exists",
      setup: (b) => b.writeOutside(notePath, "x"),
      event: { kind: "modified", relativePath: notePath },
      expected: { kind: "modified", relativePath: notePath },
      commands: ["read_daily_note", "describe_workspace_paths"],
    },
    {
      name: "a changed daily note deleted in the meantime",
      event: { kind: "modified", relativePath: notePath },
      expected: { kind: "removed", relativePath: notePath },
      commands: ["read_daily_note", "describe_workspace_paths"],
    },
    {
      name: "a daily note path with backslashes",
      setup: (b) => b.writeOutside(notePath, "x"),
      event: { kind: "created", relativePath: notePath.replace(/\//g, "\\") },
      expected: { kind: "created", relativePath: notePath },
      commands: ["read_daily_note", "describe_workspace_paths"],
    },
    {
      name: "a daily note whose read fails",
      event: { kind: "changed", relativePath: notePath },
      failRead: true,
      expected: { kind: "changed", relativePath: notePath },
      commands: ["read_daily_note", "describe_workspace_paths"],
    },
    {
      name: "a removed daily note",
      event: { kind: "removed", relativePath: notePath },
      expected: { kind: "removed", relativePath: notePath },
      commands: ["describe_workspace_paths"],
    },
    {
      name: "another file under Daily",
      event: { kind: "modified", relativePath: "Daily/readme.md" },
      expected: { kind: "modified", relativePath: "Daily/readme.md" },
      commands: ["describe_workspace_paths"],
    },
    {
      name: "a document in capitals",
      event: { kind: "modified", relativePath: "Notes/Plan.MD" },
      expected: { kind: "modified", relativePath: "Notes/Plan.MD" },
      commands: ["describe_workspace_paths"],
    },
    {
      name: "an image",
      event: { kind: "created", relativePath: "Notes/photo.png" },
      expected: null,
      commands: ["describe_workspace_paths"],
    },
    {
      name: "the board file",
      event: { kind: "modified", relativePath: ".kivo-daily/board.json" },
      expected: null,
      // The reload reads today's note again, which start-up read.
      commands: ["load_workspace_start", "read_daily_note"],
    },
    {
      name: "the settings file",
      event: { kind: "modified", relativePath: ".kivo-daily/settings.json" },
      expected: null,
      commands: ["load_workspace_start", "read_daily_note"],
    },
  ])("routes $name", async ({ setup, event, failRead, expected, commands }) => {
    const { shell, controller } = await started(setup);
    if (failRead) {
      shell.handlers.read_daily_note = () => {
        throw "Input/output error";
      };
    }
    const heard: WorkspaceChangeEvent[] = [];
    controller.subscribeToChanges((change) => heard.push(change));
    await controller.handleWorkspaceChange(event);
    expect(heard).toEqual(expected ? [expected] : []);
    expect(shell.names()).toEqual(commands);
  });

  it("tells once where a set-aside settings copy went, reading nothing", async () => {
    const { shell, controller } = await started();
    const heard: WorkspaceChangeEvent[] = [];
    controller.subscribeToChanges((change) => heard.push(change));
    const recovered =
      ".kivo-daily/recovery/settings.sync-conflict-20260314-093000-ABCDEFG.json.conflict-copy.1-2-3.bak";
    await controller.handleWorkspaceChange({ kind: "conflict-kept", relativePath: recovered });
    expect(controller.getSnapshot().lastError).toBe(
      `Another device changed the Workspace settings at the same time. The current version was kept; the other version was moved to ${recovered}.`,
    );
    expect(heard).toEqual([]);
    expect(shell.names()).toEqual([]);
  });

  it("delivers every event of a burst, in order, to each subscriber whose filter it passes", async () => {
    const { shell, backend, controller } = await started((b) => b.writeOutside(notePath, "x"));
    const all: string[] = [];
    const daily: string[] = [];
    const removedNotes: string[] = [];
    controller.subscribeToChanges((e) => all.push(`${e.kind} ${e.relativePath}`));
    const stopDaily = controller.subscribeToChanges((e) => daily.push(`${e.kind} ${e.relativePath}`), {
      pathPrefix: "Daily/",
    });
    controller.subscribeToChanges((e) => removedNotes.push(e.relativePath), {
      kinds: ["removed"],
      pathPrefix: "Notes/",
    });
    // Three events before anything could render; the daily note's read is slow.
    const read = deferred<void>();
    const realRead = shell.handlers.read_daily_note;
    shell.handlers.read_daily_note = async (args) => {
      await read.promise;
      return realRead(args);
    };
    shell.emit("workspace-file-change", { kind: "modified", relativePath: notePath });
    shell.emit("workspace-file-change", { kind: "created", relativePath: "Notes/a.md" });
    shell.emit("workspace-file-change", { kind: "removed", relativePath: "Notes/b.md" });
    read.resolve();
    await vi.waitFor(() => expect(all).toHaveLength(3), { timeout: 2000 });
    expect(all).toEqual([`modified ${notePath}`, "created Notes/a.md", "removed Notes/b.md"]);
    expect(daily).toEqual([`modified ${notePath}`]);
    expect(removedNotes).toEqual(["Notes/b.md"]);
    stopDaily();
    backend.writeOutside(notePath, "y");
    await controller.handleWorkspaceChange({ kind: "modified", relativePath: notePath });
    expect(daily).toHaveLength(1);
    expect(all).toHaveLength(4);
  });

  it("asks about a burst of changes in one round, and each answer sees the files of its change", async () => {
    const { shell, backend, controller } = await started();
    const describing = deferred<void>();
    const realDescribe = shell.handlers.describe_workspace_paths;
    shell.handlers.describe_workspace_paths = async (args) => {
      await describing.promise;
      return realDescribe(args);
    };
    const heard: string[] = [];
    controller.subscribeToChanges((change) => heard.push(change.relativePath));
    const answers: Promise<void>[] = [];
    for (let i = 0; i < 20; i++) {
      backend.writeOutside(`Notes/burst ${i}.md`, "x");
      answers.push(controller.handleWorkspaceChange({ kind: "created", relativePath: `Notes/burst ${i}.md` }));
    }
    // Every event is delivered while the first round is still out.
    await vi.waitFor(() => expect(heard).toHaveLength(20), { timeout: 2000 });
    describing.resolve();
    await answers[19];
    const rounds = shell.calls.filter((call) => call.name === "describe_workspace_paths");
    expect(rounds).toHaveLength(1);
    expect(rounds.flatMap((call) => call.args.paths as string[]).sort()).toEqual(
      Array.from({ length: 20 }, (_, i) => `Notes/burst ${i}.md`).sort(),
    );
    expect(shell.names()).not.toContain("list_workspace_files");
    expect(controller.getSnapshot().files.map((file) => file.relativePath)).toContain("Notes/burst 19.md");
    await Promise.all(answers);
  });

  it("arrive through the shell's event subscription and reload an outside board edit", async () => {
    const { shell, backend, controller } = await started();
    backend.data = {
      ...backend.data,
      tasks: [
        {
          id: "outside",
          title: "Edited elsewhere",
          note: "",
          ownerName: "",
          ownerEmail: "",
          status: "todo",
          column: "col_todo",
          sortOrder: 1,
          createdAt: 1,
          updatedAt: 1,
        },
      ],
    };
    shell.emit("workspace-file-change", { kind: "modified", relativePath: ".kivo-daily/board.json" });
    await vi.waitFor(() => expect(controller.getSnapshot().data.tasks.map((t) => t.id)).toEqual(["outside"]), {
      timeout: 2000,
    });
    // A later queued save starts from the reloaded board instead of writing the old one back.
    await controller.addTask("Mine", "col_todo");
    expect(backend.data.tasks.map((t) => t.id)[0]).toBe("outside");
    expect(backend.data.tasks).toHaveLength(2);
  });

  it("stop ends the subscription", async () => {
    const { shell, controller } = await started();
    controller.stop();
    expect(shell.listenerCount("workspace-file-change")).toBe(0);
  });
});

describe("documents", () => {
  it("reloads a daily note into the snapshot", async () => {
    const { backend, controller } = desktop();
    await controller.start();
    backend.writeOutside("Daily/2025/01/2025-01-02.md", "from elsewhere");
    const file = await controller.reloadDaily("2025-01-02");
    expect(file.content).toBe("from elsewhere");
    expect(controller.getSnapshot().data.dailyNotes["2025-01-02"]).toBe("from elsewhere");
    // The reloaded revision is the one the next save expects.
    await expect(controller.saveNote("2025-01-02", "mine")).resolves.toBeUndefined();
  });

  it("saves a document with its last read revision and reports an outside change", async () => {
    const { backend, controller } = desktop();
    backend.writeOutside("Notes/a.md", "one");
    await controller.start();
    await controller.documents.readFile("Notes/a.md");
    await expect(controller.saveFile("Notes/a.md", "two")).resolves.toBeUndefined();
    backend.writeOutside("Notes/a.md", "three");
    await expect(controller.saveFile("Notes/a.md", "four")).rejects.toMatchObject({
      message: "EXTERNAL_CHANGE|This file changed outside Kivo Daily.",
    });
    await expect(controller.saveFile("Notes/a.md", "four", true)).resolves.toBeUndefined();
    expect(backend.files.get("Notes/a.md")).toBe("four");
  });

  it("keeps the file lists' identity when listing finds nothing new", async () => {
    const { backend, controller } = desktop();
    backend.writeOutside("Notes/a.md", "one");
    await controller.start();
    const before = controller.getSnapshot();
    await controller.documents.refreshLists();
    expect(controller.getSnapshot().files).toBe(before.files);
    expect(controller.getSnapshot().directories).toBe(before.directories);
    backend.writeOutside("Notes/b.md", "two");
    await controller.documents.refreshLists();
    expect(controller.getSnapshot().files.map((f) => f.relativePath)).toEqual(["Notes/a.md", "Notes/b.md"]);
    expect(controller.getSnapshot().directories).toBe(before.directories);
  });

  it("a file made while a listing runs stays in the lists the listing brings back", async () => {
    const { shell, controller } = desktop();
    await controller.start();
    // The listing walks the tree now and answers after the file is made.
    const held = deferred<void>();
    for (const name of ["list_workspace_files", "list_workspace_directories"]) {
      const list = shell.handlers[name];
      shell.handlers[name] = async (args) => {
        const answer = list(args);
        await held.promise;
        return answer;
      };
    }
    const listing = controller.documents.refreshLists();
    expect(await controller.documents.createFile("Later", "Plan")).toBe("Later/Plan.md");
    held.resolve();
    await listing;
    expect(controller.getSnapshot().files.map((f) => f.relativePath)).toContain("Later/Plan.md");
    expect(controller.getSnapshot().directories).toContain("Later");
  });

  it("creates files with .md added only when needed", async () => {
    const { controller } = desktop();
    await controller.start();
    expect(await controller.documents.createFile("Notes", "  Plan  ")).toBe("Notes/Plan.md");
    expect(await controller.documents.createFile("Notes", "list.TXT", "a")).toBe("Notes/list.TXT");
    expect(controller.getSnapshot().files.map((f) => f.relativePath)).toEqual(["Notes/Plan.md", "Notes/list.TXT"]);
  });

  it("does not create a template when one is listed in other letter case", async () => {
    const { shell, backend, controller } = desktop();
    backend.writeOutside("templates/daily.md", "lower");
    backend.writeOutside("Templates/Daily.md", "upper");
    await controller.start();
    expect(await controller.documents.getDailyTemplate()).toBe("upper");
    expect(shell.names()).not.toContain("save_workspace_file");
  });

  it("creates the daily template when none is listed", async () => {
    const { backend, controller } = desktop();
    await controller.start();
    expect(await controller.documents.getDailyTemplate()).toBe(DAILY_TEMPLATE);
    expect(backend.files.get("Templates/Daily.md")).toBe("## Focus\n\n## Notes\n\n- [ ] ");
  });

  it("collects every document outside Daily/ for a backup", async () => {
    const { backend, controller } = desktop();
    backend.writeOutside("Daily/2025/01/2025-01-01.md", "daily");
    backend.writeOutside("Notes/Plan (imported).md", "imported");
    await controller.start();
    expect(await controller.documents.collectBackupFiles()).toEqual({ "Notes/Plan (imported).md": "imported" });
  });
});

describe("switching the Workspace", () => {
  it("stops when a view cannot save, before any command is sent", async () => {
    const { shell, controller } = desktop();
    await controller.start();
    const saved: string[] = [];
    controller.registerFlush("first", async () => {
      saved.push("first");
    });
    controller.registerFlush("workspace-tabs", () => Promise.reject(backendFailure("Disk full.")));
    controller.registerFlush("never", async () => {
      saved.push("never");
    });
    shell.calls.length = 0;
    await expect(controller.location.activateWorkspace("/elsewhere", false)).rejects.toThrow(
      "Workspace switch stopped because the current note could not be saved: Disk full.",
    );
    await expect(controller.location.returnToDefaultWorkspace(false)).rejects.toThrow(
      CONTROLLER_MESSAGES.switchStopped,
    );
    expect(shell.calls).toEqual([]);
    expect(saved).toEqual(["first", "first"]);
  });

  it("saves pending edits and waits for the queue before activating", async () => {
    const { shell, backend, controller } = desktop();
    await controller.start();
    const held = deferred<void>();
    const save = shell.handlers.save_daily_note;
    shell.handlers.save_daily_note = (args) => held.promise.then(() => save(args));
    controller.registerFlush("workspace-tabs", async () => {
      void controller.saveNote("2025-01-05", "unsaved text");
    });
    shell.calls.length = 0;
    const switching = controller.location.activateWorkspace("/other", true);
    await Promise.resolve();
    expect(shell.names()).toEqual(["save_daily_note"]);
    held.resolve();
    const status = await switching;
    expect(status).toMatchObject({ state: "ready", path: "/other" });
    // The whole queued save finished before the switch was sent (one command: its answer patches the lists).
    const names = shell.names();
    expect(names.slice(0, names.indexOf("activate_workspace"))).toEqual(["save_daily_note"]);
    expect(backend.files.get("Daily/2025/01/2025-01-05.md")).toBe("unsaved text");
    expect(controller.getSnapshot().workspaceStatus).toMatchObject({ state: "ready", path: "/other" });
  });

  it.each([
    { name: "a live Workspace stays shown", startState: "ready" as const, shown: "ready" },
    { name: "the recovery screen shows the answer", startState: "missing" as const, shown: "needs-confirmation" },
  ])("a switch answered with needs-confirmation: $name", async ({ startState, shown }) => {
    const { shell, backend, controller } = desktop();
    backend.status = { ...backend.status, state: startState, message: startState === "ready" ? null : "Missing." };
    await controller.start();
    const before = controller.getSnapshot();
    const answer = {
      state: "needs-confirmation" as const,
      path: "/home/user/Documents/Kivo Daily",
      defaultPath: "/home/user/Documents/Kivo Daily",
      isDefault: true,
      message: "This folder is not empty. Confirm before creating the Kivo Daily Workspace structure.",
    };
    shell.handlers.return_to_default_workspace = () => answer;
    shell.handlers.activate_workspace = () => answer;
    shell.calls.length = 0;
    expect(await controller.location.returnToDefaultWorkspace(false)).toEqual(answer);
    expect(await controller.location.activateWorkspace("/elsewhere", false)).toEqual(answer);
    // The back end switches only on "ready": nothing is loaded, and a Workspace that was live still is.
    expect(shell.names()).toEqual(["return_to_default_workspace", "activate_workspace"]);
    const after = controller.getSnapshot();
    expect(after.workspaceStatus?.state).toBe(shown);
    if (shown === "ready") expect(after.workspaceStatus).toEqual(before.workspaceStatus);
    else expect(after.workspaceStatus).toEqual(answer);
    expect(after.data).toBe(before.data);
  });

  it("unregisters a flush function through the function its registration answers", async () => {
    const { shell, controller } = desktop();
    await controller.start();
    const first = () => Promise.reject(interfaceFailure("first"));
    const undoFirst = controller.registerFlush("workspace-tabs", first);
    const undoSecond = controller.registerFlush("workspace-tabs", () => Promise.reject(interfaceFailure("second")));
    // A stale undo leaves the newer registration alone.
    undoFirst();
    await expect(controller.location.activateWorkspace("/x", false)).rejects.toThrow(/second$/);
    undoSecond();
    await controller.location.activateWorkspace("/x", false);
    expect(shell.names()).toContain("activate_workspace");
  });

  it("unregisters a flush function when given none", async () => {
    const { shell, controller } = desktop();
    await controller.start();
    controller.registerFlush("workspace-tabs", () => Promise.reject(interfaceFailure("no")));
    controller.registerFlush("workspace-tabs");
    await controller.location.activateWorkspace("/x", false);
    expect(shell.names()).toContain("activate_workspace");
  });

  it("answers the picker's inspection, or null when cancelled", async () => {
    const { shell, controller } = desktop();
    await controller.start();
    shell.handlers.choose_workspace_folder = () => null;
    expect(await controller.location.chooseWorkspace()).toBeNull();
    const candidate = {
      ...EMPTY_FOLDER_CANDIDATE,
      message: "This folder is empty and can be initialized as an Kivo Daily Workspace.",
    };
    shell.handlers.choose_workspace_folder = () => "/picked";
    shell.handlers.inspect_workspace_candidate = ({ path }) => ({ ...candidate, path });
    expect(await controller.location.chooseWorkspace()).toEqual(candidate);
  });
});

describe("importing this web view's browser data", () => {
  it("previews the browser workspace found in localStorage, creating no database", async () => {
    const backend = new FakeBackend();
    const shell = new FakeShell(backend);
    const factory = new IDBFactory();
    const controller = new WorkspaceStateController({
      native: true,
      bridge: createDesktopBridge(() => shell),
      indexedDB: factory,
      localStorage: memoryStorage({ [LEGACY_THEME_KEY]: "light" }),
    });
    controllers.push(controller);
    await controller.start();
    const preview = { conflictCount: 0, noteConflicts: [], boardConflict: false, alreadyCompleted: false };
    shell.handlers.preview_browser_migration = () => preview;
    const found = await controller.location.importExistingBrowserData();
    expect(found.source.settings.theme).toBe("light");
    expect(found.preview).toEqual(preview);
    const sent = shell.calls.find((call) => call.name === "preview_browser_migration");
    expect((sent?.args.data as { settings: { theme: string } }).settings.theme).toBe("light");
    expect((await factory.databases()).map((entry) => entry.name)).not.toContain("kivo-daily");
  });

  it("reads no database when the page offers no IndexedDB", async () => {
    // A workspace in the page's own database must not be found when the controller was given none.
    const opened = await openBrowserWorkspace(memoryStorage(), globalThis.indexedDB);
    opened.store.close();
    try {
      const shell = new FakeShell(new FakeBackend());
      const controller = new WorkspaceStateController({
        native: true,
        bridge: createDesktopBridge(() => shell),
        indexedDB: null,
        localStorage: memoryStorage(),
      });
      controllers.push(controller);
      await controller.start();
      await expect(controller.location.importExistingBrowserData()).rejects.toThrow(CONTROLLER_MESSAGES.noBrowserData);
    } finally {
      await new Promise((resolve) => {
        const request = globalThis.indexedDB.deleteDatabase("kivo-daily");
        request.onsuccess = request.onerror = request.onblocked = resolve;
      });
    }
  });
});

describe("one save route for daily notes and documents", () => {
  const EXTERNAL = "EXTERNAL_CHANGE|This file changed outside Kivo Daily.";

  it.each([
    {
      name: "a daily note",
      path: "Daily/2025/01/2025-01-02.md",
      command: "save_daily_note",
      read: (controller: WorkspaceStateController) => controller.reloadDaily("2025-01-02"),
      save: (controller: WorkspaceStateController, text: string, force?: boolean) =>
        controller.saveDocument({ path: "Daily/2025/01/2025-01-02.md", dailyDate: "2025-01-02" }, text, force),
    },
    {
      name: "a document",
      path: "Notes/a.md",
      command: "save_workspace_file",
      read: (controller: WorkspaceStateController) => controller.documents.readFile("Notes/a.md"),
      save: (controller: WorkspaceStateController, text: string, force?: boolean) =>
        controller.saveDocument({ path: "Notes/a.md", dailyDate: null }, text, force),
    },
  ])(
    "saves $name: one command with the read revision and the entry, refusal on an outside edit, forced save",
    async ({ path, command, read, save }) => {
      const { shell, backend, controller } = desktop();
      backend.writeOutside(path, "one");
      await controller.start();
      const readRevision = backend.revisionOf(path);
      await read(controller);
      const health = recordHealth(controller);
      shell.calls.length = 0;

      await expect(save(controller, "two")).resolves.toBeUndefined();
      expect(shell.calls).toEqual([
        {
          name: command,
          args: expect.objectContaining({ expectedRevision: readRevision, force: false, withEntry: true }),
        },
      ]);
      expect(backend.files.get(path)).toBe("two");
      expect(health).toEqual(["saving", "ready"]);

      // The next save sends the revision the last save answered: no refusal of its own write.
      const written = backend.revisionOf(path);
      await expect(save(controller, "three")).resolves.toBeUndefined();
      expect(shell.calls[1].args.expectedRevision).toBe(written);

      backend.writeOutside(path, "outside");
      await expect(save(controller, "four")).rejects.toMatchObject({ message: EXTERNAL });
      expect(controller.getSnapshot()).toMatchObject({ storageHealth: "error", lastError: EXTERNAL });
      expect(backend.files.get(path)).toBe("outside");

      await expect(save(controller, "four", true)).resolves.toBeUndefined();
      expect(backend.files.get(path)).toBe("four");
      expect(controller.getSnapshot()).toMatchObject({ storageHealth: "ready", lastError: null });
    },
  );

  it.each([
    { name: "a daily note", path: "Daily/2025/02/2025-02-03.md", dailyDate: "2025-02-03" },
    { name: "a document", path: "Projects/new.md", dailyDate: null },
  ])(
    "patches $name's first save into the file lists from the answer, without listing again",
    async ({ path, dailyDate }) => {
      const { shell, controller } = desktop();
      await controller.start();
      shell.calls.length = 0;
      await expect(controller.saveDocument({ path, dailyDate }, "text")).resolves.toBeUndefined();
      const state = controller.getSnapshot();
      expect(state.files.map((file) => file.relativePath)).toContain(path);
      expect(state.directories).toContain(path.slice(0, path.lastIndexOf("/")));
      expect(shell.names().filter((name) => name.startsWith("list_"))).toEqual([]);
      // Only a daily note's text is part of the snapshot.
      expect(Object.keys(state.data.dailyNotes)).toEqual(dailyDate === null ? [] : [dailyDate]);
    },
  );

  it("queues daily notes and documents in one line: a document waits for the daily note before it", async () => {
    const { shell, backend, controller } = desktop();
    backend.writeOutside("Notes/a.md", "one");
    await controller.start();
    await controller.documents.readFile("Notes/a.md");
    const held = deferred<void>();
    const dailyHandler = shell.handlers.save_daily_note;
    shell.handlers.save_daily_note = (args) => held.promise.then(() => dailyHandler(args));
    shell.calls.length = 0;

    const daily = controller.saveNote("2025-01-02", "day");
    const document = controller.saveFile("Notes/a.md", "doc");
    await vi.waitFor(() => expect(shell.names()).toEqual(["save_daily_note"]), { timeout: 2000 });
    await Promise.resolve();
    expect(shell.names()).toEqual(["save_daily_note"]);
    expect(controller.getSnapshot().storageHealth).toBe("saving");

    held.resolve();
    expect(await Promise.all([daily, document])).toEqual([undefined, undefined]);
    expect(shell.names()).toEqual(["save_daily_note", "save_workspace_file"]);
    expect(controller.getSnapshot().storageHealth).toBe("ready");
  });

  it("keeps one record of revisions: a renamed document saves with the revision it moved with", async () => {
    const { shell, backend, controller } = desktop();
    backend.writeOutside("Notes/a.md", "one");
    await controller.start();
    const revision = backend.revisionOf("Notes/a.md");
    await controller.documents.readFile("Notes/a.md");
    expect(await controller.documents.renameFile("Notes/a.md", "Notes/b.md")).toBe("Notes/b.md");
    shell.calls.length = 0;
    await expect(controller.saveFile("Notes/b.md", "two")).resolves.toBeUndefined();
    expect(shell.names()).toEqual(["save_workspace_file"]);
    expect(shell.calls[0].args.expectedRevision).toBe(revision);
    expect(backend.files.get("Notes/b.md")).toBe("two");
  });

  it("refuses a document in browser mode without queueing, and saves a daily note there", async () => {
    const controller = browser();
    await controller.start();
    const health = recordHealth(controller);
    await expect(controller.saveDocument({ path: "Notes/a.md", dailyDate: null }, "x")).rejects.toMatchObject({
      message: CONTROLLER_MESSAGES.filesDesktopOnly,
    });
    expect(health).toEqual([]);
    await expect(
      controller.saveDocument({ path: "Daily/2025/01/2025-01-02.md", dailyDate: "2025-01-02" }, "in the browser"),
    ).resolves.toBeUndefined();
    expect(controller.getSnapshot().data.dailyNotes["2025-01-02"]).toBe("in the browser");
  });
});

describe("how operations answer", () => {
  const FAILURE = "Disk full.";
  const fail = (command: string) => (shell: FakeShell) => {
    shell.handlers[command] = () => {
      throw FAILURE;
    };
  };
  const answering = (command: string, value: unknown) => (shell: FakeShell) => {
    shell.handlers[command] = () => value;
  };
  const candidate = EMPTY_FOLDER_CANDIDATE;
  const preview = { conflictCount: 0, noteConflicts: [], boardConflict: false, alreadyCompleted: false };
  const migration = { importedNotes: 1, skippedNotes: 0, copiedNotes: 0, boardAction: "kept", alreadyCompleted: false };
  const imported = { imported: 1, skipped: 0, copied: 0 };
  const refused = { persisted: async () => false, persist: async () => false };
  const granted = { persisted: async () => false, persist: async () => true };

  interface Row {
    /** The operation as views call it. */
    call(controller: WorkspaceStateController): Promise<unknown>;
    /** What it resolves to. */
    value: unknown;
    /** Makes it fail (a desktop command that throws "Disk full." unless said otherwise); null: it cannot fail. */
    failing: ((shell: FakeShell, controller: WorkspaceStateController) => void) | null;
    /** The text it rejects with, the one views show. */
    message?: string;
    /** Readies the back end for both runs (a command the fake back end does not answer by itself). */
    ready?: (shell: FakeShell) => void;
    /** A queued save: a failure is also shown as `lastError` with "error" health. */
    queued?: boolean;
    /** Runs in browser mode: `setup` makes the controller for a success (false) or a failure (true). */
    browser?: (failing: boolean) => Promise<WorkspaceStateController>;
  }

  async function corruptBrowser(): Promise<WorkspaceStateController> {
    const factory = new IDBFactory();
    await seedDatabase(factory, { [DAILY_NOTES_STORE]: [{ date: "2025-01-01", content: "x", updatedAt: "u" }] });
    return browser({ factory });
  }

  const rows: [string, Row][] = [
    // Queued saves and the board.
    [
      "saveDocument (a note)",
      {
        call: (c) => c.saveDocument({ path: "Daily/2025/01/2025-01-02.md", dailyDate: "2025-01-02" }, "x"),
        value: undefined,
        failing: fail("save_daily_note"),
        queued: true,
      },
    ],
    [
      "saveDocument (a document)",
      {
        call: (c) => c.saveDocument({ path: "Notes/new.md", dailyDate: null }, "x"),
        value: undefined,
        failing: fail("save_workspace_file"),
        queued: true,
      },
    ],
    [
      "saveNote",
      { call: (c) => c.saveNote("2025-01-02", "x"), value: undefined, failing: fail("save_daily_note"), queued: true },
    ],
    [
      "saveFile",
      {
        call: (c) => c.saveFile("Notes/new.md", "x"),
        value: undefined,
        failing: fail("save_workspace_file"),
        queued: true,
      },
    ],
    [
      "setTheme",
      { call: (c) => c.setTheme("dark"), value: undefined, failing: fail("save_native_settings"), queued: true },
    ],
    [
      "setWorkspaceName",
      {
        call: (c) => c.setWorkspaceName("Garden"),
        value: undefined,
        failing: fail("save_native_settings"),
        queued: true,
      },
    ],
    [
      "restoreData",
      {
        call: (c) => c.restoreData(c.getSnapshot().data),
        value: undefined,
        failing: fail("replace_workspace_snapshot"),
        queued: true,
      },
    ],
    [
      "commitTasks",
      {
        call: (c) => c.commitTasks((tasks) => tasks),
        value: undefined,
        failing: fail("save_board_tasks"),
        queued: true,
      },
    ],
    [
      "addTask",
      { call: (c) => c.addTask("New", "col_todo"), value: undefined, failing: fail("save_board_tasks"), queued: true },
    ],
    [
      "updateTask",
      {
        call: (c) => c.updateTask("a", { title: "A2" }),
        value: undefined,
        failing: fail("save_board_tasks"),
        queued: true,
      },
    ],
    [
      "deleteTask",
      { call: (c) => c.deleteTask("a"), value: undefined, failing: fail("save_board_tasks"), queued: true },
    ],
    [
      "cycleStatus",
      { call: (c) => c.cycleStatus("a"), value: undefined, failing: fail("save_board_tasks"), queued: true },
    ],
    [
      "moveTask",
      { call: (c) => c.moveTask("a", "col_done"), value: undefined, failing: fail("save_board_tasks"), queued: true },
    ],
    [
      "reorderWithinColumn",
      {
        call: (c) => c.reorderWithinColumn("col_todo", "b", "a"),
        value: undefined,
        failing: fail("save_board_tasks"),
        queued: true,
      },
    ],
    ["clearDone", { call: (c) => c.clearDone(), value: undefined, failing: fail("save_board_tasks"), queued: true }],
    [
      "markBackupCreated (browser)",
      {
        call: (c) => c.markBackupCreated(),
        value: undefined,
        failing: () => undefined,
        message: CONTROLLER_MESSAGES.storeUnavailable,
        queued: true,
        browser: (failing) => (failing ? corruptBrowser() : Promise.resolve(browser())),
      },
    ],
    [
      "markBackupCreated (desktop: only shown)",
      { call: (c) => c.markBackupCreated(), value: undefined, failing: null },
    ],
    // The rest of the controller.
    [
      "reloadDaily",
      {
        call: (c) => c.reloadDaily("2025-01-02"),
        value: expect.objectContaining({ exists: true, content: "day" }),
        failing: fail("read_daily_note"),
      },
    ],
    [
      "collectBackupData",
      {
        call: (c) => c.collectBackupData(),
        value: expect.objectContaining({ dailyNotes: { "2025-01-02": "day" } }),
        failing: fail("load_workspace_snapshot"),
      },
    ],
    [
      "prepareToClose",
      {
        call: (c) => c.prepareToClose(),
        value: undefined,
        failing: (_shell, c) => {
          c.registerFlush("workspace-tabs", () => Promise.reject(backendFailure(FAILURE)));
        },
        message: CONTROLLER_MESSAGES.switchStopped + FAILURE,
      },
    ],
    [
      "requestPersistentStorage",
      {
        call: (c) => c.requestPersistentStorage(),
        value: PERSISTENCE_MESSAGES.granted,
        failing: () => undefined,
        message: PERSISTENCE_MESSAGES.refused,
        browser: async (failing) =>
          new WorkspaceStateController({
            native: false,
            indexedDB: new IDBFactory(),
            localStorage: memoryStorage(),
            storageManager: failing ? refused : granted,
          }),
      },
    ],
    // The documents area.
    [
      "documents.readFile",
      {
        call: (c) => c.documents.readFile("Notes/a.md"),
        value: expect.objectContaining({ content: "doc" }),
        failing: fail("read_workspace_file"),
      },
    ],
    [
      "documents.inspectFile",
      {
        call: (c) => c.documents.inspectFile("Notes/a.md"),
        value: expect.objectContaining({ content: "doc" }),
        failing: fail("read_workspace_file"),
      },
    ],
    [
      "documents.searchContents",
      {
        call: (c) => c.documents.searchContents("doc"),
        value: ["Notes/a.md"],
        ready: answering("search_workspace_files", ["Notes/a.md"]),
        failing: fail("search_workspace_files"),
      },
    ],
    [
      "documents.createFile",
      { call: (c) => c.documents.createFile("Notes", "b"), value: "Notes/b.md", failing: fail("save_workspace_file") },
    ],
    [
      "documents.renameFile",
      {
        call: (c) => c.documents.renameFile("Notes/a.md", "Notes/c.md"),
        value: "Notes/c.md",
        failing: fail("rename_workspace_file"),
      },
    ],
    [
      "documents.saveFileCopy",
      {
        call: (c) => c.documents.saveFileCopy("Notes/a.md", "x"),
        value: "Notes/a (copy).md",
        failing: fail("save_workspace_file_copy"),
      },
    ],
    [
      "documents.deleteFile",
      {
        call: (c) => c.documents.deleteFile("Notes/a.md"),
        value: ".kivo-daily/recovery/a.md.removed",
        failing: fail("delete_workspace_file"),
      },
    ],
    [
      "documents.saveNoteCopy",
      {
        call: (c) => c.documents.saveNoteCopy("2025-01-02", "x"),
        value: "Daily/2025/01/2025-01-02 (copy).md",
        failing: fail("save_daily_copy"),
      },
    ],
    [
      "documents.getDailyTemplate",
      { call: (c) => c.documents.getDailyTemplate(), value: DAILY_TEMPLATE, failing: fail("save_workspace_file") },
    ],
    [
      "documents.refreshLists",
      { call: (c) => c.documents.refreshLists(), value: undefined, failing: fail("list_workspace_files") },
    ],
    [
      "documents.collectBackupFiles",
      {
        call: (c) => c.documents.collectBackupFiles(),
        value: { "Notes/a.md": "doc" },
        failing: fail("read_workspace_file"),
      },
    ],
    [
      "documents.previewBackupFiles",
      {
        call: (c) => c.documents.previewBackupFiles({ "Notes/x.md": "x" }),
        value: { conflictCount: 0, conflicts: [] },
        ready: answering("preview_workspace_file_import", { conflictCount: 0, conflicts: [] }),
        failing: fail("preview_workspace_file_import"),
      },
    ],
    [
      "documents.importBackupFiles",
      {
        call: (c) => c.documents.importBackupFiles({ "Notes/x.md": "x" }, "current"),
        value: imported,
        ready: answering("import_workspace_file_bundle", imported),
        failing: fail("import_workspace_file_bundle"),
      },
    ],
    // The location area.
    [
      "location.chooseWorkspace",
      {
        call: (c) => c.location.chooseWorkspace(),
        value: candidate,
        ready: (shell) => {
          answering("choose_workspace_folder", "/picked")(shell);
          answering("inspect_workspace_candidate", candidate)(shell);
        },
        failing: fail("choose_workspace_folder"),
      },
    ],
    [
      "location.inspectWorkspace",
      {
        call: (c) => c.location.inspectWorkspace("/picked"),
        value: candidate,
        ready: answering("inspect_workspace_candidate", candidate),
        failing: fail("inspect_workspace_candidate"),
      },
    ],
    [
      "location.activateWorkspace",
      {
        call: (c) => c.location.activateWorkspace("/other", true),
        value: expect.objectContaining({ state: "ready", path: "/other" }),
        failing: fail("activate_workspace"),
      },
    ],
    [
      "location.returnToDefaultWorkspace",
      {
        call: (c) => c.location.returnToDefaultWorkspace(true),
        value: expect.objectContaining({ state: "ready", isDefault: true }),
        failing: fail("return_to_default_workspace"),
      },
    ],
    [
      "location.openWorkspaceFolder",
      {
        call: (c) => c.location.openWorkspaceFolder(),
        value: undefined,
        ready: answering("open_workspace_folder", null),
        failing: fail("open_workspace_folder"),
      },
    ],
    [
      "location.previewMigration",
      {
        call: (c) => c.location.previewMigration(c.getSnapshot().data),
        value: preview,
        ready: answering("preview_browser_migration", preview),
        failing: fail("preview_browser_migration"),
      },
    ],
    [
      "location.migrateData",
      {
        call: (c) => c.location.migrateData(c.getSnapshot().data, "current"),
        value: migration,
        ready: answering("migrate_browser_workspace", migration),
        failing: fail("migrate_browser_workspace"),
      },
    ],
    [
      "location.importExistingBrowserData",
      {
        call: (c) => c.location.importExistingBrowserData(),
        value: expect.objectContaining({ preview }),
        ready: answering("preview_browser_migration", preview),
        failing: fail("preview_browser_migration"),
      },
    ],
    [
      "location.reloadWorkspace",
      {
        call: (c) => c.location.reloadWorkspace(),
        value: expect.objectContaining({ tasks: expect.any(Array) }),
        failing: fail("load_workspace_start"),
      },
    ],
  ];

  async function made(row: Row, failing: boolean): Promise<WorkspaceStateController> {
    if (row.browser) {
      const controller = await row.browser(failing);
      controllers.push(controller);
      await controller.start();
      return controller;
    }
    const backend = new FakeBackend();
    backend.data = { ...backend.data, tasks: [makeTask("a", { status: "done" }), makeTask("b")] };
    backend.writeOutside("Daily/2025/01/2025-01-02.md", "day");
    backend.writeOutside("Notes/a.md", "doc");
    const { shell, controller } = desktop(backend, memoryStorage({ [LEGACY_THEME_KEY]: "light" }));
    await controller.start();
    row.ready?.(shell);
    if (failing) row.failing?.(shell, controller);
    return controller;
  }

  it.each(rows)("%s resolves to its value and rejects with the text views show", async (_name, row) => {
    const succeeding = await made(row, false);
    await expect(row.call(succeeding)).resolves.toEqual(row.value);
    expect(succeeding.getSnapshot().lastError).toBeNull();

    if (row.failing === null) return;
    const message = row.message ?? FAILURE;
    const failing = await made(row, true);
    const answer = row.call(failing);
    await expect(answer).rejects.toBeInstanceOf(WorkspaceFailure);
    await expect(answer).rejects.toMatchObject({ message });
    if (row.queued) expect(failing.getSnapshot()).toMatchObject({ lastError: message, storageHealth: "error" });
  });
});
