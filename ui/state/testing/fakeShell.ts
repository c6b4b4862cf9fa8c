// A stand-in for the shell object the desktop window injects, with a small in-memory back end behind
// it. Tests replace single commands (`shell.handlers[name] = …`) to fail them or hold their replies.

import type { KivoShell } from "../desktop/desktopBridge";
import { namesOfPath, startFileRow } from "../desktop/startFiles";
import { createDefaultWorkspace } from "../domain/snapshot";
import type { WorkspaceData, WorkspaceFileEntry, WorkspaceStatus } from "../domain/types";

interface Call {
  name: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export function fileEntry(relativePath: string): WorkspaceFileEntry {
  return { relativePath, ...namesOfPath(relativePath), size: 0, modifiedAtMs: null };
}

export class FakeBackend {
  root = "/home/user/Documents/Kivo Daily";
  defaultPath = "/home/user/Documents/Kivo Daily";
  status: WorkspaceStatus = {
    state: "ready",
    path: this.root,
    defaultPath: this.defaultPath,
    isDefault: true,
    message: null,
  };
  data: WorkspaceData = { ...createDefaultWorkspace(new Date("2025-01-01T00:00:00.000Z")), updatedAt: "1735689600" };
  /** Documents and daily notes by relative path. */
  files = new Map<string, string>();
  directories = ["Areas", "Daily", "Notes", "Templates"];
  private counter = 0;
  private revisions = new Map<string, string>();

  dailyPath(date: string): string {
    return `Daily/${date.slice(0, 4)}/${date.slice(5, 7)}/${date}.md`;
  }

  private write(path: string, content: string): string {
    for (let slash = path.indexOf("/"); slash !== -1; slash = path.indexOf("/", slash + 1)) {
      const folder = path.slice(0, slash);
      if (!this.directories.includes(folder)) this.directories = [...this.directories, folder].sort();
    }
    this.counter += 1;
    const revision = `rev-${this.counter}`;
    this.files.set(path, content);
    this.revisions.set(path, revision);
    return revision;
  }

  /** An edit made by another program. */
  writeOutside(path: string, content: string): string {
    return this.write(path, content);
  }

  revisionOf(path: string): string | null {
    return this.revisions.get(path) ?? null;
  }

  private checkRevision(path: string, expected: unknown, force: unknown): void {
    const current = this.revisions.get(path) ?? null;
    if (!force && current !== null && expected !== null && expected !== undefined && expected !== current) {
      throw "EXTERNAL_CHANGE|This file changed outside Kivo Daily.";
    }
  }

  private withEntry<T extends object>(reply: T, path: string, withEntry: unknown): T {
    return withEntry ? { ...reply, entry: this.files.has(path) ? fileEntry(path) : null } : reply;
  }

  handlers(): Record<string, Handler> {
    return {
      bootstrap_workspace: () => this.status,
      load_workspace_snapshot: () => {
        const dailyNotes: Record<string, string> = {};
        const dailyRevisions: Record<string, string> = {};
        for (const [path, content] of this.files) {
          const match = /^Daily\/\d{4}\/\d{2}\/(\d{4}-\d{2}-\d{2})\.md$/.exec(path);
          if (match) {
            dailyNotes[match[1]] = content;
            dailyRevisions[match[1]] = this.revisions.get(path)!;
          }
        }
        return {
          data: { ...this.data, dailyNotes, workspace: { ...this.data.workspace, storageMode: "native" } },
          workspacePath: this.root,
          defaultPath: this.defaultPath,
          isDefault: this.root === this.defaultPath,
          files: [...this.files.keys()].sort(),
          dailyRevisions,
        };
      },
      load_workspace_start: () => ({
        snapshot: {
          data: { ...this.data, dailyNotes: {}, workspace: { ...this.data.workspace, storageMode: "native" } },
          workspacePath: this.root,
          defaultPath: this.defaultPath,
          isDefault: this.root === this.defaultPath,
          files: [],
          dailyRevisions: {},
        },
        files: [...this.files.keys()].sort().map(fileEntry).map(startFileRow),
        directories: [...this.directories],
        skipped: [],
      }),
      list_workspace_files: () => [...this.files.keys()].sort().map(fileEntry),
      list_workspace_directories: () => [...this.directories],
      read_daily_note: ({ date }) => {
        const path = this.dailyPath(String(date));
        const content = this.files.get(path);
        return {
          date,
          relativePath: path,
          content: content ?? "",
          exists: content !== undefined,
          revision: this.revisions.get(path) ?? null,
          encoding: "utf-8",
          writableAsUtf8: true,
          modifiedAtMs: null,
        };
      },
      save_daily_note: ({ date, content, expectedRevision, force, withEntry }) => {
        const path = this.dailyPath(String(date));
        this.checkRevision(path, expectedRevision, force);
        if (String(content).trim() === "" && !this.files.has(path)) {
          return { relativePath: path, revision: null, recoveryPath: null, deleted: false };
        }
        const revision = this.write(path, String(content));
        return this.withEntry({ relativePath: path, revision, recoveryPath: null, deleted: false }, path, withEntry);
      },
      save_daily_copy: ({ date, content, withEntry }) => {
        const path = this.dailyPath(String(date)).replace(/\.md$/, " (copy).md");
        const revision = this.write(path, String(content));
        return this.withEntry({ relativePath: path, revision, recoveryPath: null, deleted: false }, path, withEntry);
      },
      read_workspace_file: ({ relativePath }) => {
        const path = String(relativePath);
        const content = this.files.get(path);
        if (content === undefined) throw "No such file or directory";
        return {
          relativePath: path,
          content,
          revision: this.revisions.get(path),
          encoding: "utf-8",
          writableAsUtf8: true,
          modifiedAtMs: null,
        };
      },
      save_workspace_file: ({ relativePath, content, expectedRevision, force, withEntry }) => {
        const path = String(relativePath);
        if ((expectedRevision === null || expectedRevision === undefined) && this.files.has(path) && !force) {
          throw "FILE_EXISTS|A note already exists at this path. It was not overwritten.";
        }
        this.checkRevision(path, expectedRevision, force);
        const revision = this.write(path, String(content));
        return this.withEntry({ relativePath: path, revision, recoveryPath: null, deleted: false }, path, withEntry);
      },
      rename_workspace_file: ({ from, to, withEntry }) => {
        const content = this.files.get(String(from));
        if (content === undefined) throw "No such file or directory";
        const revision = this.revisions.get(String(from));
        this.files.delete(String(from));
        this.revisions.delete(String(from));
        this.write(String(to), content);
        // A rename keeps the bytes, so the revision stays.
        if (revision) this.revisions.set(String(to), revision);
        return withEntry ? { relativePath: to, entry: fileEntry(String(to)) } : to;
      },
      save_workspace_file_copy: ({ relativePath, content, withEntry }) => {
        const path = String(relativePath).replace(/(\.[^./]+)?$/, (ending) => ` (copy)${ending}`);
        this.write(path, String(content));
        return withEntry ? { relativePath: path, entry: fileEntry(path) } : path;
      },
      describe_workspace_paths: ({ paths }) =>
        (paths as string[]).map((path) => ({
          relativePath: path,
          entry: this.files.has(path) ? fileEntry(path) : null,
          folder: this.directories.includes(path),
        })),
      delete_workspace_file: ({ relativePath }) => {
        this.files.delete(String(relativePath));
        return `.kivo-daily/recovery/${String(relativePath).split("/").pop()}.removed`;
      },
      save_board_tasks: ({ tasks }) => {
        this.data = { ...this.data, tasks: tasks as WorkspaceData["tasks"] };
        return null;
      },
      // A field left out keeps the stored value, as in the back end.
      save_native_settings: ({ workspaceName, theme }) => {
        this.data = {
          ...this.data,
          settings: theme === undefined ? this.data.settings : { theme: theme as "light" | "dark" },
          workspace:
            workspaceName === undefined ? this.data.workspace : { ...this.data.workspace, name: String(workspaceName) },
        };
        return null;
      },
      replace_workspace_snapshot: ({ data }) => {
        const snapshot = data as WorkspaceData;
        this.data = { ...snapshot };
        for (const [date, content] of Object.entries(snapshot.dailyNotes)) this.write(this.dailyPath(date), content);
        return null;
      },
      activate_workspace: ({ path }) => {
        this.root = String(path);
        this.status = {
          state: "ready",
          path: this.root,
          defaultPath: this.defaultPath,
          isDefault: false,
          message: null,
        };
        return this.status;
      },
      return_to_default_workspace: () => {
        this.root = this.defaultPath;
        this.status = {
          state: "ready",
          path: this.root,
          defaultPath: this.defaultPath,
          isDefault: true,
          message: null,
        };
        return this.status;
      },
    };
  }
}

export class FakeShell implements KivoShell {
  readonly calls: Call[] = [];
  readonly handlers: Record<string, Handler>;
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  unsubscribed = 0;

  constructor(readonly backend: FakeBackend = new FakeBackend()) {
    this.handlers = backend.handlers();
  }

  invoke(name: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ name, args });
    const handler = this.handlers[name];
    if (!handler) return Promise.reject(`Command ${name} not found`);
    try {
      // A JSON round trip, as on the real channel: the page never shares objects with the back end.
      return Promise.resolve(handler(JSON.parse(JSON.stringify(args)) as Record<string, unknown>)).then((value) =>
        value === undefined ? null : (JSON.parse(JSON.stringify(value)) as unknown),
      );
    } catch (error) {
      return Promise.reject(error);
    }
  }

  /** The page's close handler, as the desktop window holds it. */
  closeHandler: (() => Promise<boolean> | boolean) | null = null;

  onCloseRequest(handler: () => Promise<boolean> | boolean): () => void {
    this.closeHandler = handler;
    return () => {
      if (this.closeHandler === handler) this.closeHandler = null;
    };
  }

  /** What the window does when asked to close: true when the page lets it close. */
  async requestClose(): Promise<boolean> {
    return this.closeHandler ? (await this.closeHandler()) === true : true;
  }

  listen(eventName: string, handler: (payload: unknown) => void): Promise<() => void> {
    const set = this.listeners.get(eventName) ?? new Set();
    set.add(handler);
    this.listeners.set(eventName, set);
    return Promise.resolve(() => {
      if (set.delete(handler)) this.unsubscribed += 1;
    });
  }

  listenerCount(eventName: string): number {
    return this.listeners.get(eventName)?.size ?? 0;
  }

  emit(eventName: string, payload: unknown): void {
    for (const handler of [...(this.listeners.get(eventName) ?? [])]) handler(payload);
  }

  names(): string[] {
    return this.calls.map((call) => call.name);
  }
}
