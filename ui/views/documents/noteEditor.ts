import {
  Annotation,
  ChangeSet,
  Compartment,
  EditorSelection,
  EditorState,
  type Extension,
  type StateEffect,
  type Text,
} from "@codemirror/state";
import { EditorView, keymap, type KeyBinding } from "@codemirror/view";
import {
  cursorPageDown,
  cursorPageUp,
  deleteCharBackwardStrict,
  insertNewline,
  selectPageDown,
  selectPageUp,
  standardKeymap,
} from "@codemirror/commands";
import type { TextEditorHandle } from "../../shared/textEditorHandle";
import { quickLineStartTyping } from "./lineStartTyping";
import { typingScroll } from "./typingScroll";
import { findAndReplace, openFind } from "./findBar";
import { markdownStyling } from "./markdownStyle";
import { drawnMarkdownStyling } from "./sliceStyling";

/**
 * The note editor: a CodeMirror view that draws only the lines in sight, so a 1 MiB note types as
 * fast as a short one. Plain text, with its Markdown coloured in place (nothing hidden or replaced),
 * wrapped lines, spell checking on, the keys of a text field, and a find bar.
 * One editor state per tab, so switching tabs swaps states instead of laying out the text again.
 * The edit path stays the documents view's: every change is handed on as the tab's new text, and
 * Undo/Redo (Ctrl+Z, Ctrl+Y, Ctrl+Shift+Z) ask the tab's own history.
 */

/** A replacement of `previous` by `next` as one change: the differing middle, or null when equal. */
export function textChange(previous: string, next: string): { from: number; to: number; insert: string } | null {
  if (previous === next) return null;
  const shorter = Math.min(previous.length, next.length);
  let start = 0;
  while (start < shorter && previous.charCodeAt(start) === next.charCodeAt(start)) start += 1;
  let end = 0;
  while (
    end < shorter - start &&
    previous.charCodeAt(previous.length - 1 - end) === next.charCodeAt(next.length - 1 - end)
  )
    end += 1;
  // Never split a surrogate pair: widen the change by one unit where a boundary would cut one.
  if (start > 0 && isHighSurrogate(previous.charCodeAt(start - 1))) start -= 1;
  if (end > 0 && isLowSurrogate(previous.charCodeAt(previous.length - end))) end -= 1;
  return { from: start, to: previous.length - end, insert: next.slice(start, next.length - end) };
}

/**
 * `text` with `changes` applied, built from slices of `text` (the engine joins them without copying
 * the whole note, so a key press in a long note costs no full copy of it).
 */
export function applyChanges(text: string, changes: ChangeSet): string {
  let result = "";
  let position = 0;
  changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    result += text.slice(position, fromA) + inserted.toString();
    position = toA;
  });
  return result + text.slice(position);
}

/** Whether the document holds nothing but white space; reads lines only up to the first that has more. */
function isBlankDocument(doc: Text): boolean {
  for (const iterator = doc.iterLines(); !iterator.next().done;) if (/\S/.test(iterator.value)) return false;
  return true;
}

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;
const isLowSurrogate = (code: number) => code >= 0xdc00 && code <= 0xdfff;

/** `text` as the editor holds it: every line break (CR LF, CR) a line feed, as a text area does. */
export function editorText(text: string): string {
  return text.includes("\r") ? text.replace(/\r\n?/g, "\n") : text;
}

/** A selection held within a text of `length` units, start at most end. */
export function clampSelection(start: number, end: number, length: number): { start: number; end: number } {
  const clamp = (value: number) => (Number.isFinite(value) ? Math.min(Math.max(Math.trunc(value), 0), length) : 0);
  const [a, b] = [clamp(start), clamp(end)];
  return { start: Math.min(a, b), end: Math.max(a, b) };
}

/** The editor's own keys: Undo and Redo ask the tab's history (the editor keeps none). */
export const EDITOR_KEYS: readonly { key: string; action: "undo" | "redo" }[] = [
  { key: "Mod-z", action: "undo" },
  { key: "Mod-y", action: "redo" },
  { key: "Mod-Shift-z", action: "redo" },
];

/**
 * A page up or down that, where less than a page is left, goes on to the start or the end of the
 * note, as a text area does (CodeMirror's own stops on the first or last line at the same column).
 */
function pageToEdge(command: (view: EditorView) => boolean, forward: boolean, extend: boolean) {
  return (view: EditorView): boolean => {
    // A selection is left from its edge on the way, as in a text area.
    const start = view.state.selection.main;
    if (!extend && !start.empty)
      view.dispatch({ selection: EditorSelection.cursor(forward ? start.to : start.from), userEvent: "select" });
    command(view);
    const { state } = view;
    const main = state.selection.main;
    const line = state.doc.lineAt(main.head);
    const edge = forward ? state.doc.length : 0;
    const onEdgeLine = forward ? line.number === state.doc.lines : line.number === 1;
    if (onEdgeLine && main.head !== edge)
      view.dispatch({
        selection: extend ? EditorSelection.range(main.anchor, edge) : EditorSelection.cursor(edge),
        scrollIntoView: true,
        userEvent: "select",
      });
    return true;
  };
}

/**
 * The keys of a text field, on a selection and at the edges of the note: CodeMirror's standard
 * keymap (arrows, Home/End, Ctrl+Home/End, Page Up/Down and Shift with each, Ctrl+A, Backspace,
 * Delete, Ctrl+Backspace/Delete), except that Enter inserts a bare line break, Backspace deletes one
 * character (no indentation) and Page Up/Down reach the edges of the note, as a text area does.
 */
const TEXT_FIELD_KEYS: readonly KeyBinding[] = standardKeymap.map((binding) => {
  if (binding.key === "Enter") return { ...binding, run: insertNewline, shift: insertNewline };
  if (binding.key === "Backspace")
    return { ...binding, run: deleteCharBackwardStrict, shift: deleteCharBackwardStrict };
  if (binding.key === "PageUp")
    return { ...binding, run: pageToEdge(cursorPageUp, false, false), shift: pageToEdge(selectPageUp, false, true) };
  if (binding.key === "PageDown")
    return { ...binding, run: pageToEdge(cursorPageDown, true, false), shift: pageToEdge(selectPageDown, true, true) };
  return binding;
});

export interface NoteEditorTab {
  path: string;
  text: string;
  readOnly: boolean;
  /** The remembered selection and scroll position, used the first time the tab is shown. */
  cursorStart: number;
  cursorEnd: number;
  scrollTop: number;
}

export interface NoteEditorCallbacks {
  /** The user changed the text of the tab at `path` (`blank`: it holds nothing but white space). */
  onChange(path: string, text: string, selection: { start: number; end: number }, blank: boolean): void;
  /** The selection or the scroll position moved (nothing to draw). */
  onRemember(path: string, start: number, end: number, scrollTop: number): void;
  onUndo(path: string): void;
  onRedo(path: string): void;
}

/** Milliseconds without typing after which the typed text is made the base of the next edits. */
const REBASE_PAUSE_MS = 200;

/**
 * Makes the entry's text its base: the text is read once here (which makes the engine store it in
 * one piece), while typing has paused, instead of on the next key press.
 */
function rebase(entry: Entry): void {
  entry.text.charCodeAt(0);
  entry.base = entry.text;
  entry.sinceBase = ChangeSet.empty(entry.text.length);
}

/**
 * Notes up to this many characters are styled from a full incremental parse. The parser takes up a
 * changed block again from its start, so in a larger note a key press inside a long paragraph or
 * list could wait for hundreds of kilobytes to be parsed; larger notes are styled by parsing only the
 * part drawn.
 */
const STYLED_NOTE_LIMIT = 256 * 1024;
const styled = markdownStyling();
const drawnStyled = drawnMarkdownStyling();
const stylingFor = (length: number): Extension => (length <= STYLED_NOTE_LIMIT ? styled : drawnStyled);

/** Marks a transaction that brings in a text set elsewhere (Undo, the toolbar, a reload). */
const fromOutside = Annotation.define<boolean>();

const baseTheme = EditorView.theme({
  // The view fills its box: a long note scrolls inside it.
  "&": { flex: "1 1 0", minHeight: "0", backgroundColor: "transparent", color: "inherit" },
  "&.cm-focused": { outline: "none" },
  ".cm-scroller": { fontFamily: "inherit", lineHeight: "inherit", overflowX: "hidden" },
  ".cm-content": { caretColor: "currentColor", padding: "2px 0" },
  ".cm-line": { padding: "0 2px" },
});
// Written more specifically than the base theme: the order of the two in the page is not fixed.
const focusLayout = EditorView.theme({ "&.cm-editor .cm-content": { padding: "56px 40px 2px" } });
const normalLayout: Extension = [];

interface Entry {
  state: EditorState;
  /** The text the state holds (line breaks as line feeds, as the editor keeps them). */
  text: string;
  /**
   * `text` is built from pieces of `base` (a flat string) with `sinceBase` applied, so a key press
   * never copies the whole note: the engine joins the pieces without reading them. Once typing
   * pauses the current text becomes the new base.
   */
  base: string;
  sinceBase: ChangeSet;
  /** The tab text it was last brought in line with (compared by identity first). */
  source: string;
  /** Where the tab was scrolled when it was last left. */
  scroll: StateEffect<unknown> | null;
}

/** Owns the CodeMirror view of the documents view and one editor state per open tab. */
export class NoteEditor implements TextEditorHandle {
  readonly view: EditorView;
  private path: string | null = null;
  private readonly entries = new Map<string, Entry>();
  private readonly readOnly = new Compartment();
  private readonly layout = new Compartment();
  private readonly styling = new Compartment();
  private focusMode = false;
  private readonly extensions: Extension;
  private rebaseTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    parent: HTMLElement,
    label: string,
    private readonly callbacks: NoteEditorCallbacks,
  ) {
    const run = (action: (typeof EDITOR_KEYS)[number]["action"]) => () => {
      if (this.path !== null) {
        if (action === "undo") this.callbacks.onUndo(this.path);
        else this.callbacks.onRedo(this.path);
      }
      return true;
    };
    this.extensions = [
      baseTheme,
      EditorView.lineWrapping,
      EditorView.contentAttributes.of({ "aria-label": label, spellcheck: "true", autocorrect: "off" }),
      keymap.of(EDITOR_KEYS.map(({ key, action }) => ({ key, run: run(action), preventDefault: true }))),
      findAndReplace(),
      keymap.of(TEXT_FIELD_KEYS),
      quickLineStartTyping(),
      typingScroll(),
      EditorView.updateListener.of((update) => {
        const path = this.path;
        if (path === null) return;
        const main = update.state.selection.main;
        const outside = update.transactions.some((transaction) => transaction.annotation(fromOutside));
        if (update.docChanged && !outside) {
          const entry = this.entries.get(path);
          let text: string;
          if (entry) {
            entry.sinceBase = entry.sinceBase.compose(update.changes);
            text = entry.text = entry.source = applyChanges(entry.base, entry.sinceBase);
            this.rebaseLater(entry);
          } else {
            text = update.state.doc.toString();
          }
          this.callbacks.onChange(path, text, { start: main.from, end: main.to }, isBlankDocument(update.state.doc));
        } else if (update.selectionSet) {
          this.callbacks.onRemember(path, main.from, main.to, update.view.scrollDOM.scrollTop);
        }
      }),
      EditorView.domEventObservers({
        scroll: (_event, view) => {
          const main = view.state.selection.main;
          if (this.path !== null) this.callbacks.onRemember(this.path, main.from, main.to, view.scrollDOM.scrollTop);
        },
      }),
    ];
    this.view = new EditorView({ parent, state: EditorState.create({ extensions: this.stateExtensions(true) }) });
  }

  private stateExtensions(readOnly: boolean, length = 0): Extension {
    return [
      this.extensions,
      this.readOnly.of(EditorState.readOnly.of(readOnly)),
      this.layout.of(this.focusMode ? focusLayout : normalLayout),
      this.styling.of(stylingFor(length)),
    ];
  }

  /** Shows `tab`: its own editor state, brought up to date with its text, read-only flag and layout. */
  show(tab: NoteEditorTab, focusMode: boolean): void {
    const view = this.view;
    if (tab.path !== this.path) {
      if (this.path !== null) {
        const leaving = this.entries.get(this.path);
        if (leaving) {
          leaving.state = view.state;
          leaving.scroll = view.scrollSnapshot();
        }
      }
      this.path = tab.path;
      let entry = this.entries.get(tab.path);
      if (!entry) {
        const selection = clampSelection(tab.cursorStart, tab.cursorEnd, tab.text.length);
        this.focusMode = focusMode;
        entry = {
          state: EditorState.create({
            doc: tab.text,
            selection: { anchor: selection.start, head: selection.end },
            extensions: this.stateExtensions(tab.readOnly, tab.text.length),
          }),
          text: editorText(tab.text),
          source: tab.text,
          base: "",
          sinceBase: ChangeSet.empty(0),
          scroll: null,
        };
        rebase(entry);
        this.entries.set(tab.path, entry);
        view.setState(entry.state);
        view.scrollDOM.scrollTop = tab.scrollTop;
      } else {
        view.setState(entry.state);
        if (entry.scroll) view.dispatch({ effects: entry.scroll, annotations: fromOutside.of(true) });
      }
    }
    this.update(tab, focusMode);
  }

  private update(tab: NoteEditorTab, focusMode: boolean): void {
    const view = this.view;
    const entry = this.entries.get(tab.path)!;
    const effects: StateEffect<unknown>[] = [];
    if (view.state.readOnly !== tab.readOnly)
      effects.push(this.readOnly.reconfigure(EditorState.readOnly.of(tab.readOnly)));
    const layout = focusMode ? focusLayout : normalLayout;
    if (this.layout.get(view.state) !== layout) effects.push(this.layout.reconfigure(layout));
    this.focusMode = focusMode;
    let change = null;
    if (entry.source !== tab.text) {
      const text = editorText(tab.text);
      change = textChange(entry.text, text);
      entry.text = text;
      entry.source = tab.text;
      rebase(entry);
      const styling = stylingFor(text.length);
      if (this.styling.get(view.state) !== styling) effects.push(this.styling.reconfigure(styling));
    }
    if (change || effects.length > 0)
      view.dispatch({ ...(change ? { changes: change } : {}), effects, annotations: fromOutside.of(true) });
  }

  /** Once typing pauses, the typed text becomes the base of the next key presses. */
  private rebaseLater(entry: Entry): void {
    if (this.rebaseTimer !== undefined) clearTimeout(this.rebaseTimer);
    this.rebaseTimer = setTimeout(() => {
      this.rebaseTimer = undefined;
      rebase(entry);
    }, REBASE_PAUSE_MS);
  }

  /** Drops the states of tabs that are no longer open. */
  keepOnly(paths: ReadonlySet<string>): void {
    for (const path of this.entries.keys()) if (!paths.has(path) && path !== this.path) this.entries.delete(path);
  }

  selection(): { start: number; end: number } {
    const main = this.view.state.selection.main;
    return { start: main.from, end: main.to };
  }

  select(start: number, end: number): void {
    const selection = clampSelection(start, end, this.view.state.doc.length);
    this.view.focus();
    this.view.dispatch({
      selection: { anchor: selection.start, head: selection.end },
      scrollIntoView: true,
      userEvent: "select",
    });
  }

  focus(): void {
    this.view.focus();
  }

  /** Opens the find bar of the tab shown (Ctrl+F outside the text does the same). */
  openFind(): void {
    openFind(this.view);
  }

  destroy(): void {
    if (this.rebaseTimer !== undefined) clearTimeout(this.rebaseTimer);
    this.view.destroy();
    this.entries.clear();
  }
}
