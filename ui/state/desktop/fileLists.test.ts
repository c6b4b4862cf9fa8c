import { spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, rm, unlink, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  afterDescriptions,
  afterRemoval,
  afterWrite,
  comparePaths,
  parentFolders,
  type FileLists,
  type PathDescription,
} from "./fileLists";
import type { PathWithEntry, SaveFileResult, WorkspaceFileEntry } from "../domain/types";

const entry = (relativePath: string, size = 1): WorkspaceFileEntry => {
  const name = relativePath.split("/").pop()!;
  return { relativePath, name, extension: name.split(".").pop()!.toLowerCase(), size, modifiedAtMs: 1 };
};

describe("patching the lists", () => {
  it.each<[string, string, number]>([
    ["a", "b", -1],
    ["a", "a/b", -1],
    ["a b", "a/b", -1], // space before slash, as bytes
    ["Z", "a", -1], // upper case first, as bytes
    ["\u{e000}", "\u{1f600}", -1], // a code point above U+FFFF after U+E000 (UTF-16 alone says otherwise)
    ["\u{1f600}", "\u{ffff}", 1],
    ["é", "z", 1],
    ["same", "same", 0],
  ])("orders %j against %j as the listing does (%d)", (a, b, sign) => {
    expect(Math.sign(comparePaths(a, b))).toBe(sign);
    // The listing's order is the order of the UTF-8 bytes.
    const bytes = Buffer.compare(Buffer.from(a), Buffer.from(b));
    expect(bytes).toBe(sign);
  });

  it("adds a written file and the folders it made, in order, and keeps the lists when nothing changed", () => {
    const lists: FileLists = { files: [entry("Notes/a.md"), entry("Notes/c.md")], directories: ["Notes"] };
    const written = afterWrite(lists, entry("Notes/New/Deep/b.md"), "Notes/New/Deep/b.md");
    expect(written.files.map((file) => file.relativePath)).toEqual(["Notes/New/Deep/b.md", "Notes/a.md", "Notes/c.md"]);
    expect(written.directories).toEqual(["Notes", "Notes/New", "Notes/New/Deep"]);
    expect(afterWrite(written, entry("Notes/a.md"), "Notes/a.md")).toBe(written);
    expect(afterWrite(written, entry("Notes/a.md", 9), "Notes/a.md").files[1].size).toBe(9);
    // No entry: the file is not listed (a blank daily note that was not written).
    expect(afterWrite(written, null, "Notes/a.md").files.map((file) => file.relativePath)).not.toContain("Notes/a.md");
    expect(afterRemoval(written, "Notes/missing.md")).toBe(written);
    expect(parentFolders("a/b/c.md")).toEqual(["a", "a/b"]);
  });

  it("follows outside changes, and asks for a whole listing when an unknown folder appears", () => {
    const lists: FileLists = { files: [entry("A/x.md"), entry("A/y.md"), entry("B/z.md")], directories: ["A", "B"] };
    const described = (relativePath: string, found: WorkspaceFileEntry | null, folder = false): PathDescription => ({
      relativePath,
      entry: found,
      folder,
    });
    const next = afterDescriptions(lists, [
      described("A/x.md", entry("A/x.md", 5)),
      described("B/new.md", entry("B/new.md")),
      described("A", null), // the folder went, and everything in it
    ]);
    expect(next).toEqual({ files: [entry("B/new.md"), entry("B/z.md")], directories: ["B"] });
    expect(afterDescriptions(lists, [described("C", null, true)])).toBeNull();
    expect(afterDescriptions(lists, [described("C/new.md", entry("C/new.md"))])).toBeNull();
    expect(afterDescriptions(lists, [described("A", null, true), described("B/photo.png", null)])).toBe(lists);
  });
});

// The same patches against the real back end: after every operation and outside change, the
// patched lists equal a fresh listing byte for byte.
const bridgeBinary = [process.env.KIVO_BRIDGE, "build/kivo-daily-bridge"].find(
  (file): file is string => !!file && existsSync(file),
);

describe.skipIf(!bridgeBinary)("patched lists against the back end's listing", () => {
  let home: string;
  let root: string;
  let bridge: ChildProcess;
  let base: string;
  let token: string;

  async function invoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
    const response = await fetch(`${base}/invoke/${name}`, {
      method: "POST",
      headers: { "X-Kivo-Token": token, "content-type": "application/json" },
      body: JSON.stringify(args),
    });
    const reply = (await response.json()) as { ok: boolean; value?: T; error?: string };
    if (!reply.ok) throw new Error(`${name}: ${reply.error}`);
    return reply.value as T;
  }

  const listing = async (): Promise<FileLists> => ({
    files: await invoke<WorkspaceFileEntry[]>("list_workspace_files"),
    directories: await invoke<string[]>("list_workspace_directories"),
  });

  beforeAll(async () => {
    home = await mkdtemp(path.join(os.tmpdir(), "kivo-lists-"));
    root = path.join(home, "Workspace");
    await mkdir(root);
    bridge = spawn(path.resolve(bridgeBinary!), ["--port", "0"], {
      env: { PATH: process.env.PATH, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config") },
      stdio: ["ignore", "pipe", "inherit"],
    });
    const url = await new Promise<URL>((resolve, reject) => {
      let output = "";
      bridge.stdout!.on("data", (chunk) => {
        output += chunk;
        const match = /KIVO_BRIDGE_URL=(\S+)/.exec(output);
        if (match) resolve(new URL(match[1]));
      });
      bridge.once("exit", (code) => reject(new Error(`the bridge exited (${code})`)));
    });
    base = url.origin;
    token = url.searchParams.get("token")!;
    const activated = await fetch(`${base}/bridge/activate`, {
      method: "POST",
      headers: { "X-Kivo-Token": token, "content-type": "application/json" },
      body: JSON.stringify({ path: root }),
    });
    expect(activated.ok).toBe(true);
  }, 30_000);

  afterAll(async () => {
    bridge?.kill("SIGTERM");
    await rm(home, { recursive: true, force: true });
  });

  type Step = { name: string; run: (lists: FileLists) => Promise<FileLists | null> };
  const write = async (relative: string, text: string) => {
    await mkdir(path.dirname(path.join(root, relative)), { recursive: true });
    await writeFile(path.join(root, relative), text);
  };
  const describePaths = async (lists: FileLists, paths: string[]) =>
    afterDescriptions(lists, await invoke<PathDescription[]>("describe_workspace_paths", { paths }));
  const steps: Step[] = [
    {
      name: "a new document in new folders",
      run: async (lists) => {
        const saved = await invoke<SaveFileResult>("save_workspace_file", {
          relativePath: "Notes/Projects/2026/Plan.md",
          content: "plan",
          expectedRevision: null,
          force: false,
          withEntry: true,
        });
        return afterWrite(lists, saved.entry, saved.relativePath);
      },
    },
    {
      name: "the same document saved longer",
      run: async (lists) => {
        const read = await invoke<{ revision: string }>("read_workspace_file", { relativePath: "Notes/Projects/2026/Plan.md" });
        const saved = await invoke<SaveFileResult>("save_workspace_file", {
          relativePath: "Notes/Projects/2026/Plan.md",
          content: "a longer plan",
          expectedRevision: read.revision,
          force: false,
          withEntry: true,
        });
        return afterWrite(lists, saved.entry, saved.relativePath);
      },
    },
    {
      name: "names that sort differently as UTF-16 and as bytes",
      run: async (lists) => {
        let next = lists;
        for (const name of ["Notes/\u{e000} private.md", "Notes/\u{1f600} smile.md", "Notes/Zeta.md", "Notes/éclair.md"]) {
          const saved = await invoke<SaveFileResult>("save_workspace_file", {
            relativePath: name,
            content: name,
            expectedRevision: null,
            force: false,
            withEntry: true,
          });
          next = afterWrite(next, saved.entry, saved.relativePath);
        }
        return next;
      },
    },
    {
      name: "a daily note of a new month",
      run: async (lists) => {
        const saved = await invoke<SaveFileResult>("save_daily_note", {
          date: "2031-07-04",
          content: "day",
          expectedRevision: null,
          force: false,
          withEntry: true,
        });
        return afterWrite(lists, saved.entry, saved.relativePath);
      },
    },
    {
      name: "a daily note left blank (nothing written)",
      run: async (lists) => {
        const saved = await invoke<SaveFileResult>("save_daily_note", {
          date: "2031-08-01",
          content: "  ",
          expectedRevision: null,
          force: false,
          withEntry: true,
        });
        return afterWrite(lists, saved.entry, saved.relativePath);
      },
    },
    {
      name: "a daily note's copy",
      run: async (lists) => {
        const saved = await invoke<SaveFileResult>("save_daily_copy", { date: "2031-07-04", content: "mine", withEntry: true });
        return afterWrite(lists, saved.entry, saved.relativePath);
      },
    },
    {
      name: "a document's copy",
      run: async (lists) => {
        const copy = await invoke<PathWithEntry>("save_workspace_file_copy", {
          relativePath: "Notes/Zeta.md",
          content: "mine",
          withEntry: true,
        });
        return afterWrite(lists, copy.entry, copy.relativePath);
      },
    },
    {
      name: "a rename into a new folder",
      run: async (lists) => {
        const renamed = await invoke<PathWithEntry>("rename_workspace_file", {
          from: "Notes/Zeta.md",
          to: "Archive/Old/Zeta.md",
          withEntry: true,
        });
        return afterWrite(afterRemoval(lists, "Notes/Zeta.md"), renamed.entry, renamed.relativePath);
      },
    },
    {
      name: "a removal to recovery",
      run: async (lists) => {
        await invoke<string>("delete_workspace_file", { relativePath: "Notes/éclair.md" });
        return afterRemoval(lists, "Notes/éclair.md");
      },
    },
    {
      name: "outside: a new document, a changed one and an image",
      run: async (lists) => {
        await write("Notes/outside.md", "from elsewhere");
        await write("Notes/Projects/2026/Plan.md", "changed elsewhere, longer than before");
        await write("Notes/photo.png", "png");
        return describePaths(lists, ["Notes/outside.md", "Notes/Projects/2026/Plan.md", "Notes/photo.png"]);
      },
    },
    {
      name: "outside: a document removed",
      run: async (lists) => {
        await unlink(path.join(root, "Notes/outside.md"));
        return describePaths(lists, ["Notes/outside.md"]);
      },
    },
    {
      name: "outside: a folder removed with what it held",
      run: async (lists) => {
        await rm(path.join(root, "Notes/Projects"), { recursive: true });
        return describePaths(lists, ["Notes/Projects"]);
      },
    },
    {
      name: "outside: a folder brought in with documents (a whole listing)",
      run: async (lists) => {
        await write("Imported/Deep/one.md", "1");
        await write("Imported/two.txt", "2");
        const next = await describePaths(lists, ["Imported"]);
        expect(next).toBeNull();
        return listing();
      },
    },
    {
      name: "outside: a file in the internal folder",
      run: async (lists) => {
        await write(".kivo-daily/notes.md", "internal");
        return describePaths(lists, [".kivo-daily/notes.md", ".kivo-daily"]);
      },
    },
  ];

  it("keeps the patched lists equal to a fresh listing after each step", async () => {
    let lists = await listing();
    for (const step of steps) {
      const patched = await step.run(lists);
      const fresh = await listing();
      expect({ step: step.name, lists: JSON.stringify(patched) }).toEqual({ step: step.name, lists: JSON.stringify(fresh) });
      lists = patched!;
    }
  }, 60_000);
});
