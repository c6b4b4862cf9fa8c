/**
 * Workspace search: path matches at once, content matches from a scan that starts after a pause in
 * typing. A newer query or file list cancels the running scan and drops its result; until a scan
 * completes, the matches of the previous one still count.
 */

const CONTENT_SCAN_DELAY_MS = 250;
const NO_MATCHES: readonly string[] = [];
const MAX_READERS = 12;

export function normalizeQuery(text: string): string {
  return text.trim().toLowerCase();
}

// What filtering keeps per file list while the list lives: the lower-cased paths, each path's
// place, and the last query with the places of the paths holding it. Filtering runs on every key
// press; a query that holds the previous one can only narrow its matches, so only those are checked.
interface FilterMemo {
  lowered: string[];
  indexOf: Map<string, number>;
  lastQuery: string;
  lastMatches: number[];
}
const filterMemos = new WeakMap<readonly { relativePath: string }[], FilterMemo>();

function filterMemo(files: readonly { relativePath: string }[]): FilterMemo {
  let memo = filterMemos.get(files);
  if (!memo) {
    const lowered = files.map((file) => file.relativePath.toLowerCase());
    memo = {
      lowered,
      indexOf: new Map(files.map((file, i) => [file.relativePath, i])),
      lastQuery: "",
      lastMatches: lowered.map((_, i) => i),
    };
    filterMemos.set(files, memo);
  }
  return memo;
}

/** The places, in list order, of the files whose lower-cased path contains `query`. */
function pathMatches(memo: FilterMemo, query: string): number[] {
  const candidates = query.includes(memo.lastQuery) ? memo.lastMatches : memo.lowered.map((_, i) => i);
  const found = candidates.filter((i) => memo.lowered[i].includes(query));
  memo.lastQuery = query;
  memo.lastMatches = found;
  return found;
}

/** The paths whose content matched: the back end's reply as it came, or the reader scan's set. */
export type ContentMatches = Iterable<string>;

/**
 * The files whose lower-cased path contains `query` or whose content matched, in list order. The
 * content matches are marked by place and collected in one pass over the list: thousands of them
 * need no set of their own and no sort.
 */
export function searchResults<T extends { relativePath: string }>(
  files: readonly T[],
  query: string,
  contentMatches: ContentMatches,
): T[] {
  if (query === "") return [];
  const memo = filterMemo(files);
  const places = pathMatches(memo, query);
  let marks: Uint8Array | null = null;
  let added = false;
  for (const path of contentMatches) {
    const place = memo.indexOf.get(path);
    if (place === undefined) continue;
    if (marks === null) {
      marks = new Uint8Array(files.length);
      for (const i of places) marks[i] = 1;
    }
    if (marks[place] === 0) {
      marks[place] = 1;
      added = true;
    }
  }
  if (marks === null || !added) return places.map((i) => files[i]);
  const results: T[] = [];
  for (let i = 0; i < marks.length; i += 1) if (marks[i] === 1) results.push(files[i]);
  return results;
}

/** The text of a document read, or null when the answer holds none. */
function contentOf(read: unknown): string | null {
  if (typeof read === "string") return read;
  if (typeof read === "object" && read !== null && typeof (read as { content?: unknown }).content === "string") {
    return (read as { content: string }).content;
  }
  return null;
}

/**
 * The reference scan: up to 12 readers take the next path in order, read it and keep it when its
 * lower-cased text contains `query`; a file that cannot be read is skipped. Answers null when
 * `cancelled()` turned true (the readers stop taking files).
 */
export async function scanWithReaders(
  paths: readonly string[],
  query: string,
  read: (path: string) => Promise<unknown>,
  cancelled: () => boolean,
): Promise<Set<string> | null> {
  const matches = new Set<string>();
  let next = 0;
  const reader = async () => {
    while (!cancelled() && next < paths.length) {
      const path = paths[next++];
      try {
        const text = contentOf(await read(path));
        if (text !== null && text.toLowerCase().includes(query)) matches.add(path);
      } catch {
        // unreadable: skipped
      }
    }
  };
  const readers = Math.min(MAX_READERS, paths.length);
  await Promise.all(Array.from({ length: readers }, reader));
  return cancelled() ? null : matches;
}

/** Where the content scan reads from. */
export interface ContentSource {
  native: boolean;
  /** The back end's search (matching paths, or null when a newer search replaced it). */
  searchContent?: (query: string) => Promise<readonly string[] | null>;
  cancelContentSearch?: () => void;
  /** One document read, for the reader scan. */
  inspectFile(relativePath: string): Promise<unknown>;
}

export interface ScanTimers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realTimers: ScanTimers = {
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/**
 * Runs the content scans for a search field. `update` on every change of the query or the file
 * list; `onMatches` receives each completed scan's matches (and none at once for an
 * empty query or in the browser).
 */
export class ContentScanner {
  private generation = 0;
  private timer: unknown = null;
  private backendRunning = false;

  constructor(
    private readonly onMatches: (matches: ContentMatches) => void,
    private readonly timers: ScanTimers = realTimers,
  ) {}

  update(query: string, paths: readonly string[], source: ContentSource): void {
    const generation = this.invalidate(source);
    if (query === "" || !source.native) {
      this.onMatches(NO_MATCHES);
      return;
    }
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      void this.scan(generation, query, paths, source);
    }, CONTENT_SCAN_DELAY_MS);
  }

  dispose(source?: ContentSource): void {
    this.invalidate(source);
  }

  private invalidate(source: ContentSource | undefined): number {
    this.generation += 1;
    if (this.timer !== null) {
      this.timers.clearTimeout(this.timer);
      this.timer = null;
    }
    if (this.backendRunning) {
      this.backendRunning = false;
      source?.cancelContentSearch?.();
    }
    return this.generation;
  }

  private async scan(
    generation: number,
    query: string,
    paths: readonly string[],
    source: ContentSource,
  ): Promise<void> {
    const stale = () => generation !== this.generation;
    if (source.searchContent) {
      this.backendRunning = true;
      try {
        const found = await source.searchContent(query);
        if (stale()) return;
        this.backendRunning = false;
        // The reply itself: searchResults looks its paths up once, so no set is made of them here.
        if (found !== null) this.onMatches(found);
        return;
      } catch {
        if (stale()) return;
        this.backendRunning = false;
        // The back end's search failed: read the documents one by one instead.
      }
    }
    const matches = await scanWithReaders(paths, query, (path) => source.inspectFile(path), stale);
    if (matches !== null && !stale()) this.onMatches(matches);
  }
}
