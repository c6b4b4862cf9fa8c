import { afterEach, describe, expect, it } from "vitest";
import {
  type DesktopBridge,
  type KivoShell,
  createDesktopBridge,
  desktopBridge,
  isDesktopShell,
} from "./desktopBridge";
import { createDefaultWorkspace } from "../domain/snapshot";
import { WorkspaceFailure } from "../core/failure";

const data = createDefaultWorkspace(new Date("2025-01-01T00:00:00.000Z"));

// Every command answers null, the start-up load an empty Workspace's reply.
const EMPTY_START = { snapshot: null, files: [], directories: [], skipped: [] };
function recordingShell(
  reply: (name: string) => Promise<unknown> = (name) =>
    Promise.resolve(name === "load_workspace_start" ? EMPTY_START : null),
) {
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  const shell: KivoShell = {
    invoke: (name, args) => {
      calls.push({ name, args });
      return reply(name);
    },
    listen: async () => () => undefined,
  };
  return { calls, shell };
}

describe("desktopBridge", () => {
  it.each<[string, (bridge: DesktopBridge) => Promise<unknown>, string, Record<string, unknown>]>([
    ["bootstrap", (b) => b.bootstrap(), "bootstrap_workspace", {}],
    ["inspect", (b) => b.inspect("/p"), "inspect_workspace_candidate", { path: "/p" }],
    ["chooseFolder", (b) => b.chooseFolder(), "choose_workspace_folder", {}],
    ["activate", (b) => b.activate("/p", true), "activate_workspace", { path: "/p", allowNonEmpty: true }],
    ["returnToDefault", (b) => b.returnToDefault(false), "return_to_default_workspace", { allowNonEmpty: false }],
    ["openFolder", (b) => b.openFolder(), "open_workspace_folder", {}],
    ["loadSnapshot", (b) => b.loadSnapshot(), "load_workspace_snapshot", {}],
    ["loadWorkspaceStart", (b) => b.loadWorkspaceStart(), "load_workspace_start", {}],
    ["readDaily", (b) => b.readDaily("2025-01-01"), "read_daily_note", { date: "2025-01-01" }],
    [
      "saveDaily without force",
      (b) => b.saveDaily("2025-01-01", "t", null),
      "save_daily_note",
      { date: "2025-01-01", content: "t", expectedRevision: null, force: false, withEntry: true },
    ],
    [
      "saveDaily with force",
      (b) => b.saveDaily("2025-01-01", "t", "r", true),
      "save_daily_note",
      { date: "2025-01-01", content: "t", expectedRevision: "r", force: true, withEntry: true },
    ],
    [
      "saveDailyCopy",
      (b) => b.saveDailyCopy("2025-01-01", "t"),
      "save_daily_copy",
      { date: "2025-01-01", content: "t", withEntry: true },
    ],
    ["listFiles", (b) => b.listFiles(), "list_workspace_files", {}],
    ["listDirectories", (b) => b.listDirectories(), "list_workspace_directories", {}],
    ["readFile", (b) => b.readFile("a.md"), "read_workspace_file", { relativePath: "a.md" }],
    ["searchFiles", (b) => b.searchFiles("Ärger"), "search_workspace_files", { query: "Ärger" }],
    ["cancelSearch", (b) => b.cancelSearch(), "cancel_workspace_search", {}],
    [
      "saveFile",
      (b) => b.saveFile("a.md", "t", "r"),
      "save_workspace_file",
      { relativePath: "a.md", content: "t", expectedRevision: "r", force: false, withEntry: true },
    ],
    [
      "renameFile",
      (b) => b.renameFile("a.md", "b.md"),
      "rename_workspace_file",
      { from: "a.md", to: "b.md", withEntry: true },
    ],
    [
      "describePaths",
      (b) => b.describePaths(["a.md", "Notes"]),
      "describe_workspace_paths",
      { paths: ["a.md", "Notes"] },
    ],
    [
      "saveFileCopy",
      (b) => b.saveFileCopy("a.md", "t"),
      "save_workspace_file_copy",
      { relativePath: "a.md", content: "t", withEntry: true },
    ],
    ["deleteFile", (b) => b.deleteFile("a.md"), "delete_workspace_file", { relativePath: "a.md" }],
    [
      "previewFileImport",
      (b) => b.previewFileImport({ "a.md": "x" }),
      "preview_workspace_file_import",
      { files: { "a.md": "x" } },
    ],
    [
      "importFileBundle",
      (b) => b.importFileBundle({ "a.md": "x" }, "both"),
      "import_workspace_file_bundle",
      { files: { "a.md": "x" }, choice: "both", replace: false },
    ],
    ["saveBoard", (b) => b.saveBoard([]), "save_board_tasks", { tasks: [] }],
    [
      "saveSettings",
      (b) => b.saveSettings({ workspaceName: "W", theme: "light" }),
      "save_native_settings",
      { workspaceName: "W", theme: "light" },
    ],
    [
      "saveSettings (the theme only)",
      (b) => b.saveSettings({ theme: "dark" }),
      "save_native_settings",
      { theme: "dark" },
    ],
    ["replaceSnapshot", (b) => b.replaceSnapshot(data), "replace_workspace_snapshot", { data, replace: true }],
    ["previewMigration", (b) => b.previewMigration(data), "preview_browser_migration", { data }],
    ["migrate", (b) => b.migrate(data, "current"), "migrate_browser_workspace", { data, choice: "current" }],
  ])("%s sends %s", async (_name, call, command, args) => {
    const { calls, shell } = recordingShell();
    await call(createDesktopBridge(() => shell));
    expect(calls).toEqual([{ name: command, args }]);
  });

  it("reads the start-up load's file rows into list entries", async () => {
    const reply = {
      ...EMPTY_START,
      files: [
        ["Notes/a.MD", 4, 1000],
        ["b.txt", 0, null, { conflictOf: "c.txt" }],
      ],
    };
    const { shell } = recordingShell(() => Promise.resolve(reply));
    const start = await createDesktopBridge(() => shell).loadWorkspaceStart();
    expect(start.files).toEqual([
      { relativePath: "Notes/a.MD", name: "a.MD", extension: "md", size: 4, modifiedAtMs: 1000 },
      { relativePath: "b.txt", name: "b.txt", extension: "txt", size: 0, modifiedAtMs: null, conflictOf: "c.txt" },
    ]);
  });

  it("passes replies through and rejects with a back-end failure carrying the text unchanged", async () => {
    const coded = "EXTERNAL_CHANGE|This file changed outside Kivo Daily.";
    const { shell } = recordingShell((name) =>
      name === "list_workspace_directories" ? Promise.resolve(["Notes"]) : Promise.reject(coded),
    );
    const bridge = createDesktopBridge(() => shell);
    expect(await bridge.listDirectories()).toEqual(["Notes"]);
    const failure = await bridge.saveFile("a.md", "x", null).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(WorkspaceFailure);
    expect(failure).toMatchObject({ message: coded, origin: "backend" });
  });

  it("turns an error object from the shell into its message", async () => {
    const { shell } = recordingShell(() => Promise.reject(new Error("channel closed")));
    await expect(createDesktopBridge(() => shell).bootstrap()).rejects.toMatchObject({
      message: "channel closed",
      origin: "backend",
    });
  });

  it("delivers change events and unsubscribes", async () => {
    let delivered: unknown = null;
    let stopped = false;
    const shell: KivoShell = {
      invoke: () => Promise.resolve(null),
      listen: async (eventName, handler) => {
        expect(eventName).toBe("workspace-file-change");
        handler({ kind: "modified", relativePath: "Notes/a.md" });
        return () => {
          stopped = true;
        };
      },
    };
    const unsubscribe = await createDesktopBridge(() => shell).onChange((event) => {
      delivered = event;
    });
    expect(delivered).toEqual({ kind: "modified", relativePath: "Notes/a.md" });
    unsubscribe();
    expect(stopped).toBe(true);
  });
});

describe("isDesktopShell", () => {
  const global = globalThis as { window?: { __KIVO_SHELL__?: KivoShell } };
  afterEach(() => {
    delete global.window;
  });

  it("is false without a window or without the shell object, true with it", async () => {
    expect(isDesktopShell()).toBe(false);
    global.window = {};
    expect(isDesktopShell()).toBe(false);
    await expect(desktopBridge.bootstrap()).rejects.toMatchObject({ origin: "interface" });
    const { shell, calls } = recordingShell();
    global.window = { __KIVO_SHELL__: shell };
    expect(isDesktopShell()).toBe(true);
    await desktopBridge.bootstrap();
    expect(calls.map((c) => c.name)).toEqual(["bootstrap_workspace"]);
  });
});
