import {
  SearchQuery,
  closeSearchPanel,
  findNext,
  findPrevious,
  getSearchQuery,
  openSearchPanel,
  replaceAll,
  replaceNext,
  search,
  setSearchQuery,
} from "@codemirror/search";
import { EditorSelection, type EditorState, type Extension, type Text } from "@codemirror/state";
import { EditorView, keymap, type Panel, type ViewUpdate } from "@codemirror/view";

/**
 * Find and replace in the note: CodeMirror's search state and commands with a bar of our own above
 * the text. The bar is plain DOM owned by the editor (no React state changes while the user types),
 * the matches on screen are marked by the search extension, and the count is kept here.
 */

const FIND_TEXTS = {
  bar: "Find and replace",
  find: "Find in note",
  previous: "Previous match",
  next: "Next match",
  matchCase: "Match case",
  replaceWith: "Replace with",
  replace: "Replace",
  replaceAll: "Replace all",
  close: "Close find",
  none: "No matches",
} as const;

/** The count beside the field: "2 of 5", "No matches", or nothing while the field is empty. */
export function countText(query: string, current: number, total: number): string {
  if (query === "") return "";
  if (total === 0) return FIND_TEXTS.none;
  return `${current} of ${total}`;
}

/** A note's text and its lower-case form (null where lower-casing changes its length), once per version. */
const noteStrings = new WeakMap<Text, { text: string; lower: string | null }>();

function stringsOf(doc: Text): { text: string; lower: string | null } {
  let strings = noteStrings.get(doc);
  if (!strings) {
    const text = doc.toString();
    const lower = text.toLowerCase();
    strings = { text, lower: lower.length === text.length ? lower : null };
    noteStrings.set(doc, strings);
  }
  return strings;
}

/**
 * The starts of a literal query's matches by a plain scan of the note's text (the search extension's
 * cursor folds case character by character: a tenth of a second and more on a 1 MiB note, on every key
 * typed into the field). Null where the scan would not find what the cursor finds: a query that is not
 * plain literal text, or a lower-casing that changes a length.
 */
function scannedStarts(state: EditorState, query: SearchQuery): number[] | null {
  if (query.regexp || query.wholeWord || !query.literal || query.search === "") return null;
  const needle = query.caseSensitive ? query.search : query.search.toLowerCase();
  if (needle.length !== query.search.length) return null;
  const strings = stringsOf(state.doc);
  const haystack = query.caseSensitive ? strings.text : strings.lower;
  if (haystack === null) return null;
  const starts: number[] = [];
  for (let at = haystack.indexOf(needle); at !== -1; at = haystack.indexOf(needle, at + needle.length)) starts.push(at);
  return starts;
}

/** The start of every match of `query` in `state`, in order. */
export function matchStarts(state: EditorState, query: SearchQuery): number[] {
  if (!query.valid) return [];
  const scanned = scannedStarts(state, query);
  if (scanned) return scanned;
  const starts: number[] = [];
  const cursor = query.getCursor(state);
  for (let next = cursor.next(); !next.done; next = cursor.next()) starts.push(next.value.from);
  return starts;
}

/**
 * The 1-based number of the match the selection is on, or of the first one after it (wrapping to
 * the first); 0 without matches.
 */
export function currentMatch(starts: readonly number[], selectionFrom: number): number {
  if (starts.length === 0) return 0;
  let low = 0;
  let high = starts.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (starts[middle] < selectionFrom) low = middle + 1;
    else high = middle;
  }
  return low === starts.length ? 1 : low + 1;
}

/** A query for `text` as typed: literal (no escapes), case as chosen, the replacement kept. */
export function findQuery(text: string, caseSensitive: boolean, replace: string): SearchQuery {
  return new SearchQuery({ search: text, caseSensitive, literal: true, replace });
}

/** The first match at or after `from`, wrapping to the start of the note; null without one. */
export function matchFrom(state: EditorState, query: SearchQuery, from: number): { from: number; to: number } | null {
  if (!query.valid) return null;
  const scanned = scannedStarts(state, query);
  if (scanned) {
    if (scanned.length === 0) return null;
    const start = scanned[currentMatch(scanned, from) - 1];
    return { from: start, to: start + query.search.length };
  }
  for (const start of [from, 0]) {
    const next = query.getCursor(state, start).next();
    if (!next.done) return next.value;
  }
  return null;
}

// A recount after an edit of the note waits until typing pauses: no scan of the note per key.
const RECOUNT_DELAY_MS = 200;

const button =
  "rounded-md border border-slate-300 px-2 py-0.5 text-xs font-medium text-slate-700 hover:bg-slate-100 focus-visible:outline-2 focus-visible:outline-offset-1 focus-visible:outline-blue-600 disabled:cursor-not-allowed disabled:opacity-50 dark:border-slate-600 dark:text-slate-200 dark:hover:bg-slate-800 dark:focus-visible:outline-blue-400";
const field =
  "min-w-0 flex-1 basis-40 rounded-md border border-slate-300 bg-white px-2 py-0.5 font-sans text-sm text-slate-900 focus-visible:outline-2 focus-visible:outline-offset-1 focus-visible:outline-blue-600 dark:border-slate-600 dark:bg-slate-950 dark:text-slate-100 dark:focus-visible:outline-blue-400";

function element<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  attributes: Record<string, string>,
  ...children: (Node | string)[]
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  node.append(...children);
  return node;
}

class FindBar implements Panel {
  readonly dom: HTMLElement;
  readonly top = true;
  private readonly findField: HTMLInputElement;
  private readonly replaceField: HTMLInputElement;
  private readonly matchCase: HTMLInputElement;
  private readonly count: HTMLElement;
  private readonly replaceRow: HTMLElement;
  private query: SearchQuery;
  private starts: number[] = [];
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly view: EditorView) {
    this.query = getSearchQuery(view.state);
    this.findField = element("input", {
      type: "text",
      "aria-label": FIND_TEXTS.find,
      placeholder: FIND_TEXTS.find,
      "main-field": "true",
      class: field,
    });
    this.replaceField = element("input", {
      type: "text",
      "aria-label": FIND_TEXTS.replaceWith,
      placeholder: FIND_TEXTS.replaceWith,
      class: field,
    });
    this.matchCase = element("input", { type: "checkbox", class: "h-3.5 w-3.5 accent-blue-600" });
    this.count = element("span", {
      role: "status",
      "aria-live": "polite",
      class: "min-w-[5.5rem] shrink-0 font-sans text-xs text-slate-600 dark:text-slate-300",
    });
    const action = (label: string, run: () => void, text = label) => {
      const node = element("button", { type: "button", class: button, "aria-label": label, title: label }, text);
      node.addEventListener("click", run);
      return node;
    };
    this.replaceRow = element(
      "div",
      { class: "flex flex-wrap items-center gap-2" },
      this.replaceField,
      action(FIND_TEXTS.replace, () => this.replace()),
      action(FIND_TEXTS.replaceAll, () => this.replaceAll()),
    );
    this.dom = element(
      "div",
      {
        role: "search",
        "aria-label": FIND_TEXTS.bar,
        class:
          "kd-find-bar flex flex-col gap-2 border-b border-slate-200 bg-slate-50 px-2 py-2 font-sans dark:border-slate-700 dark:bg-slate-950",
      },
      element(
        "div",
        { class: "flex flex-wrap items-center gap-2" },
        this.findField,
        this.count,
        action(FIND_TEXTS.previous, () => this.step(false), "↑"),
        action(FIND_TEXTS.next, () => this.step(true), "↓"),
        element(
          "label",
          { class: "inline-flex items-center gap-1 text-xs text-slate-700 dark:text-slate-200" },
          this.matchCase,
          FIND_TEXTS.matchCase,
        ),
        action(FIND_TEXTS.close, () => closeSearchPanel(this.view), "✕"),
      ),
      this.replaceRow,
    );
    this.findField.addEventListener("input", () => this.typed());
    this.replaceField.addEventListener("input", () => this.commit(false));
    this.matchCase.addEventListener("change", () => this.typed());
    this.dom.addEventListener("keydown", (event) => this.key(event));
    this.show(this.query);
    this.replaceRow.hidden = view.state.readOnly;
  }

  mount(): void {
    this.findField.focus();
    this.findField.select();
    this.recount();
  }

  update(update: ViewUpdate): void {
    for (const transaction of update.transactions)
      for (const effect of transaction.effects)
        if (effect.is(setSearchQuery) && !effect.value.eq(this.query)) {
          this.query = effect.value;
          this.show(this.query);
          this.recount();
        }
    if (update.startState.readOnly !== update.state.readOnly) this.replaceRow.hidden = update.state.readOnly;
    if (update.docChanged) {
      const replaced = update.transactions.some((transaction) => transaction.isUserEvent("input.replace"));
      if (replaced) this.recount();
      else this.recountSoon();
    } else if (update.selectionSet && this.timer === null) {
      this.showCount();
    }
  }

  destroy(): void {
    if (this.timer !== null) clearTimeout(this.timer);
  }

  private show(query: SearchQuery): void {
    this.findField.value = query.search;
    this.replaceField.value = query.replace;
    this.matchCase.checked = query.caseSensitive;
  }

  /** The query as the fields hold it; answers whether it changed. */
  private commit(moved: boolean): boolean {
    const query = findQuery(this.findField.value, this.matchCase.checked, this.replaceField.value);
    if (query.eq(this.query)) return false;
    const searchChanged = query.search !== this.query.search || query.caseSensitive !== this.query.caseSensitive;
    this.query = query;
    const effects = setSearchQuery.of(query);
    if (moved && searchChanged) {
      // Finding as one types: the first match from where the selection starts.
      const match = matchFrom(this.view.state, query, this.view.state.selection.main.from);
      this.view.dispatch({
        effects: match ? [effects, EditorView.scrollIntoView(match.from, { y: "center" })] : effects,
        ...(match ? { selection: EditorSelection.single(match.from, match.to), userEvent: "select.search" } : {}),
      });
    } else {
      this.view.dispatch({ effects });
    }
    if (searchChanged) this.recount();
    return true;
  }

  private typed(): void {
    this.commit(true);
  }

  private step(forward: boolean): void {
    this.commit(false);
    if (forward) findNext(this.view);
    else findPrevious(this.view);
  }

  private replace(): void {
    this.commit(false);
    replaceNext(this.view);
  }

  private replaceAll(): void {
    this.commit(false);
    replaceAll(this.view);
  }

  private key(event: KeyboardEvent): void {
    const target = event.target;
    if (event.key === "Escape") {
      event.preventDefault();
      closeSearchPanel(this.view);
    } else if (event.key === "F3") {
      event.preventDefault();
      this.step(!event.shiftKey);
    } else if (event.key === "Enter" && target === this.findField) {
      event.preventDefault();
      this.step(!event.shiftKey);
    } else if (event.key === "Enter" && target === this.replaceField) {
      event.preventDefault();
      this.replace();
    }
  }

  private recountSoon(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.recount();
    }, RECOUNT_DELAY_MS);
  }

  private recount(): void {
    if (this.timer !== null) {
      clearTimeout(this.timer);
      this.timer = null;
    }
    this.starts = this.query.search === "" ? [] : matchStarts(this.view.state, this.query);
    this.showCount();
  }

  private showCount(): void {
    const text = countText(
      this.query.search,
      currentMatch(this.starts, this.view.state.selection.main.from),
      this.starts.length,
    );
    if (this.count.textContent !== text) this.count.textContent = text;
  }
}

/** Ctrl+F (Cmd+F on a Mac keyboard), without Shift or Alt. */
export const isFindKey = (event: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "shiftKey" | "altKey">) =>
  event.key.toLowerCase() === "f" && (event.ctrlKey || event.metaKey) && !event.shiftKey && !event.altKey;

/** Marks of the matches: every match, and the current one, in the light and the dark theme. */
export const MATCH_COLOURS = {
  match: { light: "#fde68a", dark: "#854d0e" },
  current: { light: "#fdba74", dark: "#c2410c" },
} as const;

const findTheme = EditorView.theme({
  "&": { "--kd-find-match": MATCH_COLOURS.match.light, "--kd-find-current": MATCH_COLOURS.current.light },
  ".dark &": { "--kd-find-match": MATCH_COLOURS.match.dark, "--kd-find-current": MATCH_COLOURS.current.dark },
  ".cm-panels": { backgroundColor: "transparent", color: "inherit" },
  ".cm-panels.cm-panels-top": { borderBottom: "none" },
  ".cm-searchMatch": { backgroundColor: "var(--kd-find-match)", outline: "none", borderRadius: "2px" },
  ".cm-searchMatch.cm-searchMatch-selected": { backgroundColor: "var(--kd-find-current)" },
});

/** The find bar and its keys: Ctrl+F opens it, F3 and Shift+F3 step through the matches. */
export function findAndReplace(): Extension {
  return [
    findTheme,
    search({ top: true, literal: true, caseSensitive: false, createPanel: (view) => new FindBar(view) }),
    keymap.of([
      { key: "Mod-f", run: openFind, preventDefault: true },
      { key: "F3", run: findNext, shift: findPrevious, preventDefault: true },
    ]),
  ];
}

/** Opens the find bar (or focuses its field), taking a short selection as what to find. */
export function openFind(view: EditorView): boolean {
  return openSearchPanel(view);
}
