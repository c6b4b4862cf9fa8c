import { describe, expect, it } from "vitest";
import {
  ContentScanner,
  normalizeQuery,
  scanWithReaders,
  searchResults,
  type ContentSource,
  type ScanTimers,
} from "./search";

const files = ["Notes/Plan.md", "Notes/ärger.md", "Areas/Zürich trip.md", "Daily/2024/01/2024-01-02.md"].map(
  (relativePath) => ({ relativePath }),
);

describe("searchResults", () => {
  it.each([
    ["  PLAN ", ["Notes/Plan.md"], []],
    ["ÄRGER", ["Notes/ärger.md"], []],
    ["zürich", ["Areas/Zürich trip.md"], []],
    ["notes/", ["Notes/Plan.md", "Notes/ärger.md"], []],
    ["nothing", [], []],
    ["", [], ["Notes/Plan.md"]],
    [
      "budget",
      ["Notes/Plan.md", "Daily/2024/01/2024-01-02.md"],
      ["Daily/2024/01/2024-01-02.md", "Notes/Plan.md", "Gone.md"],
    ],
  ])("%j finds %j (content matches %j), in list order", (text, expected, content) => {
    expect(searchResults(files, normalizeQuery(text), new Set(content)).map((file) => file.relativePath)).toEqual(
      expected,
    );
  });
});

describe("searchResults over the back end's reply as it came (an array)", () => {
  it.each([
    [
      "budget",
      ["Daily/2024/01/2024-01-02.md", "Notes/Plan.md", "Gone.md"],
      ["Notes/Plan.md", "Daily/2024/01/2024-01-02.md"],
    ],
    ["budget", ["Notes/Plan.md", "Notes/Plan.md", "Notes/Plan.md"], ["Notes/Plan.md"]],
    ["plan", ["Notes/Plan.md"], ["Notes/Plan.md"]],
    ["plan", ["Areas/Zürich trip.md", "Notes/Plan.md"], ["Notes/Plan.md", "Areas/Zürich trip.md"]],
    ["notes/", ["Daily/2024/01/2024-01-02.md"], ["Notes/Plan.md", "Notes/ärger.md", "Daily/2024/01/2024-01-02.md"]],
    ["nothing", ["Gone.md", "Also gone.md"], []],
    ["nothing", [], []],
  ])("%j with content matches %j finds %j, in list order, each once", (query, content, expected) => {
    expect(searchResults(files, query, content).map((file) => file.relativePath)).toEqual(expected);
  });

  it("answers the same as over a set for thousands of matches", () => {
    const many = Array.from({ length: 5000 }, (_, i) => ({ relativePath: `Notes/Folder ${i % 50}/Note ${i}.md` }));
    const content = many.filter((_, i) => i % 3 !== 1).map((file) => file.relativePath);
    const expected = many.filter((file, i) => i % 3 !== 1 || file.relativePath.toLowerCase().includes("folder 7/"));
    expect(searchResults(many, "folder 7/", content)).toEqual(expected);
    expect(searchResults(many, "folder 7/", new Set(content))).toEqual(expected);
  });
});

describe("searchResults while typing", () => {
  it("answers what a full pass answers for every query of a sequence that narrows, widens and jumps", () => {
    const many = Array.from({ length: 300 }, (_, i) => ({
      relativePath: `${["Notes", "Areas", "Daily"][i % 3]}/Folder ${i % 17}/Note ${i}.md`,
    }));
    const fullPass = (query: string, content: ReadonlySet<string>) =>
      many.filter((file) => file.relativePath.toLowerCase().includes(query) || content.has(file.relativePath));
    const content = new Set(["Daily/Folder 2/Note 2.md", "Notes/Folder 0/Note 0.md"]);
    const sequence = ["n", "no", "not", "note 1", "note 12", "note 1", "o", "folder 1/", "zzz", "a", "areas/folder 3"];
    for (const query of sequence) {
      for (const matches of [new Set<string>(), content]) {
        expect(searchResults(many, query, matches), `${query} with ${matches.size} content matches`).toEqual(
          fullPass(query, matches),
        );
      }
    }
  });
});

describe("scanWithReaders", () => {
  it("keeps files whose lower-cased text contains the query, skipping unreadable ones, with at most 12 readers", async () => {
    const texts: Record<string, string> = { a: "Voller ÄRGER", b: "kein ärger", c: "nichts", e: "İstanbul" };
    let running = 0;
    let most = 0;
    const read = async (path: string) => {
      running += 1;
      most = Math.max(most, running);
      await Promise.resolve();
      running -= 1;
      if (!(path in texts)) throw new Error("The note file does not exist.");
      return { content: texts[path] };
    };
    const many = Array.from({ length: 40 }, (_, i) => `x${i}`);
    expect(await scanWithReaders(["a", "b", "c", "d", ...many], "ärger", read, () => false)).toEqual(
      new Set(["a", "b"]),
    );
    expect(most).toBeLessThanOrEqual(12);
    expect(await scanWithReaders(["e"], "i̇", read, () => false)).toEqual(new Set(["e"]));
    expect(await scanWithReaders([], "x", read, () => false)).toEqual(new Set());
  });

  it("stops taking files and answers null once cancelled", async () => {
    const seen: string[] = [];
    let cancel = false;
    const read = async (path: string) => {
      seen.push(path);
      cancel = true;
      return "match";
    };
    const paths = Array.from({ length: 30 }, (_, i) => `f${i}`);
    expect(await scanWithReaders(paths, "match", read, () => cancel)).toBeNull();
    expect(seen.length).toBeLessThanOrEqual(12);
  });
});

/** Timers a test fires by hand. */
function manualTimers() {
  const pending = new Map<number, { run: () => void; ms: number }>();
  let next = 0;
  const timers: ScanTimers = {
    setTimeout: (run, ms) => {
      pending.set(++next, { run, ms });
      return next;
    },
    clearTimeout: (handle) => void pending.delete(handle as number),
  };
  const fire = () => {
    const due = [...pending.entries()];
    pending.clear();
    for (const [, timer] of due) timer.run();
    return due.map(([, timer]) => timer.ms);
  };
  return { timers, pending, fire };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

describe("ContentScanner", () => {
  it("waits 250 ms, asks the back end, and drops a superseded scan", async () => {
    const { timers, fire } = manualTimers();
    const results: string[][] = [];
    const scanner = new ContentScanner((matches) => results.push([...matches]), timers);
    const asked: string[] = [];
    const answers: ReturnType<typeof deferred<readonly string[] | null>>[] = [];
    let cancels = 0;
    const source: ContentSource = {
      native: true,
      searchContent: (query) => {
        asked.push(query);
        const answer = deferred<readonly string[] | null>();
        answers.push(answer);
        return answer.promise;
      },
      cancelContentSearch: () => void (cancels += 1),
      inspectFile: async () => "unused",
    };
    scanner.update("slow", ["a.md"], source);
    expect(fire()).toEqual([250]);
    expect(asked).toEqual(["slow"]);
    scanner.update("fast", ["a.md"], source);
    expect(cancels).toBe(1);
    fire();
    answers[1].resolve(["b.md"]);
    await Promise.resolve();
    await Promise.resolve();
    answers[0].resolve(["a.md"]);
    await Promise.resolve();
    await Promise.resolve();
    expect(results).toEqual([["b.md"]]);
  });

  it("hands the back end's reply on as it came, without a copy", async () => {
    const { timers, fire } = manualTimers();
    const handed: unknown[] = [];
    const scanner = new ContentScanner((matches) => handed.push(matches), timers);
    const reply = ["a.md", "b.md"];
    scanner.update("plan", ["a.md", "b.md"], {
      native: true,
      searchContent: async () => reply,
      inspectFile: async () => "",
    });
    fire();
    for (let i = 0; i < 10 && handed.length === 0; i++) await Promise.resolve();
    expect(handed).toHaveLength(1);
    expect(handed[0]).toBe(reply);
  });

  it("empties the matches at once for an empty query or in the browser, and falls back to reading", async () => {
    const { timers, fire, pending } = manualTimers();
    const results: string[][] = [];
    const scanner = new ContentScanner((matches) => results.push([...matches]), timers);
    scanner.update("", ["a.md"], { native: true, inspectFile: async () => "" });
    scanner.update("plan", ["a.md"], { native: false, inspectFile: async () => "plan" });
    expect(pending.size).toBe(0);
    expect(results).toEqual([[], []]);

    const failing: ContentSource = {
      native: true,
      searchContent: async () => {
        throw new Error("no such command");
      },
      inspectFile: async (path) => ({ content: path === "a.md" ? "A PLAN" : "other" }),
    };
    scanner.update("plan", ["a.md", "b.md"], failing);
    fire();
    for (let i = 0; i < 10 && results.length < 3; i++) await new Promise((resolve) => setTimeout(resolve, 0));
    expect(results[2]).toEqual(["a.md"]);
  });
});
