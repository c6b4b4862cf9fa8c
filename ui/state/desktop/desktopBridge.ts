// The only code that names a back-end command. Every call goes through the shell object that the
// desktop window (or the loopback test bridge) injects as `window.__KIVO_SHELL__`.

import type {
  DailyFile,
  FileImportPreview,
  FileImportResult,
  MigrationChoice,
  MigrationPreview,
  MigrationResult,
  NativeSnapshot,
  PathWithEntry,
  SaveFileResult,
  Task,
  Theme,
  WorkspaceCandidate,
  WorkspaceChangeEvent,
  WorkspaceData,
  WorkspaceFileEntry,
  WorkspaceStart,
  WorkspaceStatus,
  WorkspaceTextFile,
} from "../domain/types";
import { readWorkspaceStart, type WorkspaceStartReply } from "./startFiles";
import { backendFailure, interfaceFailure } from "../core/failure";
import type { PathDescription } from "./fileLists";

/**
 * What the desktop shell injects into the page. `invoke` resolves with the command's JSON reply or
 * rejects with the back end's error text (a plain string; the bridge wraps it in a `WorkspaceFailure`). `listen` subscribes to a back-end event and
 * resolves to a function that ends the subscription.
 */
export interface KivoShell {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  listen(eventName: string, handler: (payload: unknown) => void): Promise<() => void>;
  /**
   * The desktop window's close request: the handler answers (a promise of) true when the window may
   * close. Answers the function that removes the handler. Shells without a window lack it.
   */
  onCloseRequest?(handler: () => Promise<boolean> | boolean): () => void;
}

declare global {
  interface Window {
    __KIVO_SHELL__?: KivoShell;
  }
}

const WORKSPACE_CHANGE_EVENT = "workspace-file-change";

export interface DesktopBridge {
  bootstrap(): Promise<WorkspaceStatus>;
  inspect(path: string): Promise<WorkspaceCandidate>;
  chooseFolder(): Promise<string | null>;
  activate(path: string, allowNonEmpty: boolean): Promise<WorkspaceStatus>;
  returnToDefault(allowNonEmpty: boolean): Promise<WorkspaceStatus>;
  openFolder(): Promise<null>;
  loadSnapshot(): Promise<NativeSnapshot>;
  loadWorkspaceStart(): Promise<WorkspaceStart>;
  readDaily(date: string): Promise<DailyFile>;
  saveDaily(date: string, content: string, expectedRevision: string | null, force?: boolean): Promise<SaveFileResult>;
  saveDailyCopy(date: string, content: string): Promise<SaveFileResult>;
  listFiles(): Promise<WorkspaceFileEntry[]>;
  listDirectories(): Promise<string[]>;
  readFile(relativePath: string): Promise<WorkspaceTextFile>;
  /** Paths of the documents whose lower-cased text contains the lower-cased query, in listing order; null when a newer search replaced this one. */
  searchFiles(query: string): Promise<string[] | null>;
  /** Stops the running content search, which then answers null. */
  cancelSearch(): Promise<null>;
  saveFile(
    relativePath: string,
    content: string,
    expectedRevision: string | null,
    force?: boolean,
  ): Promise<SaveFileResult>;
  renameFile(from: string, to: string): Promise<PathWithEntry>;
  saveFileCopy(relativePath: string, content: string): Promise<PathWithEntry>;
  /** What the lists need to know of `paths` after outside changes. */
  describePaths(paths: readonly string[]): Promise<PathDescription[]>;
  deleteFile(relativePath: string): Promise<string>;
  previewFileImport(files: Record<string, string>): Promise<FileImportPreview>;
  importFileBundle(
    files: Record<string, string>,
    choice: MigrationChoice,
    replace?: boolean,
  ): Promise<FileImportResult>;
  saveBoard(tasks: Task[]): Promise<null>;
  /** Saves the fields given; a field left out keeps what settings.json holds now. */
  saveSettings(fields: { workspaceName?: string; theme?: Theme }): Promise<null>;
  replaceSnapshot(data: WorkspaceData): Promise<null>;
  previewMigration(data: WorkspaceData): Promise<MigrationPreview>;
  migrate(data: WorkspaceData, choice: MigrationChoice): Promise<MigrationResult>;
  onChange(handler: (event: WorkspaceChangeEvent) => void): Promise<() => void>;
  /** Asks `handler` before the window closes; answers the function that removes it. */
  onCloseRequest(handler: () => Promise<boolean>): () => void;
}

/** Turns anything a shell rejected with into a back-end failure carrying its text unchanged. */
function rejection(reason: unknown) {
  if (typeof reason === "string") return backendFailure(reason);
  if (reason instanceof Error) return backendFailure(reason.message);
  return backendFailure(String(reason));
}

const NO_SHELL = "The desktop app is not available in this browser.";

/** One command as the benchmarks see it: its name, arguments, answer and page times. */
interface TracedCommand {
  name: string;
  args: Record<string, unknown>;
  start: number;
  end?: number;
  value?: unknown;
}

/** The record a benchmark asked for by setting `window.__KIVO_TRACE__` to an array; else none. */
function commandTrace(): TracedCommand[] | undefined {
  const trace = (globalThis as { __KIVO_TRACE__?: unknown }).__KIVO_TRACE__;
  return Array.isArray(trace) ? (trace as TracedCommand[]) : undefined;
}

/**
 * Builds the bridge over a shell. `getShell` is asked on every call, so a shell injected after the
 * module loaded is still found. Every rejection is a `WorkspaceFailure`: origin "backend" with the
 * back end's text unchanged, or origin "interface" when the page has no shell.
 */
export function createDesktopBridge(getShell: () => KivoShell | undefined): DesktopBridge {
  function call<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
    const shell = getShell();
    if (!shell) return Promise.reject(interfaceFailure(NO_SHELL));
    let pending: Promise<unknown>;
    try {
      pending = shell.invoke(name, args);
    } catch (error) {
      return Promise.reject(rejection(error));
    }
    const trace = commandTrace();
    if (trace) {
      const entry: TracedCommand = { name, args, start: performance.now() };
      trace.push(entry);
      pending = pending.then(
        (value) => {
          entry.end = performance.now();
          entry.value = value;
          return value;
        },
        (reason: unknown) => {
          entry.end = performance.now();
          throw reason;
        },
      );
    }
    return pending.then(
      (value) => value as T,
      (reason: unknown) => Promise.reject(rejection(reason)),
    );
  }

  return {
    bootstrap: () => call("bootstrap_workspace"),
    inspect: (path) => call("inspect_workspace_candidate", { path }),
    chooseFolder: () => call("choose_workspace_folder"),
    activate: (path, allowNonEmpty) => call("activate_workspace", { path, allowNonEmpty }),
    returnToDefault: (allowNonEmpty) => call("return_to_default_workspace", { allowNonEmpty }),
    openFolder: () => call("open_workspace_folder"),
    loadSnapshot: () => call("load_workspace_snapshot"),
    loadWorkspaceStart: () => call<WorkspaceStartReply>("load_workspace_start").then(readWorkspaceStart),
    readDaily: (date) => call("read_daily_note", { date }),
    // Saves ask for the file's list entry, so the page patches its lists instead of listing again.
    saveDaily: (date, content, expectedRevision, force = false) =>
      call("save_daily_note", { date, content, expectedRevision, force, withEntry: true }),
    saveDailyCopy: (date, content) => call("save_daily_copy", { date, content, withEntry: true }),
    listFiles: () => call("list_workspace_files"),
    listDirectories: () => call("list_workspace_directories"),
    readFile: (relativePath) => call("read_workspace_file", { relativePath }),
    searchFiles: (query) => call("search_workspace_files", { query }),
    cancelSearch: () => call("cancel_workspace_search"),
    saveFile: (relativePath, content, expectedRevision, force = false) =>
      call("save_workspace_file", { relativePath, content, expectedRevision, force, withEntry: true }),
    renameFile: (from, to) => call("rename_workspace_file", { from, to, withEntry: true }),
    saveFileCopy: (relativePath, content) =>
      call("save_workspace_file_copy", { relativePath, content, withEntry: true }),
    describePaths: (paths) => call("describe_workspace_paths", { paths }),
    deleteFile: (relativePath) => call("delete_workspace_file", { relativePath }),
    previewFileImport: (files) => call("preview_workspace_file_import", { files }),
    importFileBundle: (files, choice, replace = false) =>
      call("import_workspace_file_bundle", { files, choice, replace }),
    saveBoard: (tasks) => call("save_board_tasks", { tasks }),
    saveSettings: (fields) => call("save_native_settings", { ...fields }),
    replaceSnapshot: (data) => call("replace_workspace_snapshot", { data, replace: true }),
    previewMigration: (data) => call("preview_browser_migration", { data }),
    migrate: (data, choice) => call("migrate_browser_workspace", { data, choice }),
    onChange: async (handler) => {
      const shell = getShell();
      if (!shell) throw interfaceFailure(NO_SHELL);
      try {
        return await shell.listen(WORKSPACE_CHANGE_EVENT, (payload) => handler(payload as WorkspaceChangeEvent));
      } catch (error) {
        throw rejection(error);
      }
    },
    onCloseRequest: (handler) => {
      const shell = getShell();
      return shell?.onCloseRequest ? shell.onCloseRequest(handler) : () => undefined;
    },
  };
}

function pageShell(): KivoShell | undefined {
  return typeof window === "undefined" ? undefined : window.__KIVO_SHELL__;
}

/** True when the page runs inside the desktop shell (its command channel is present). */
export function isDesktopShell(): boolean {
  const shell = pageShell();
  return !!shell && typeof shell.invoke === "function" && typeof shell.listen === "function";
}

/** The bridge over the page's own shell. */
export const desktopBridge: DesktopBridge = createDesktopBridge(pageShell);
