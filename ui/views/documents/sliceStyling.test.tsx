import { ensureSyntaxTree } from "@codemirror/language";
import { EditorState, Text } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { highlightTree } from "@lezer/highlight";
import { afterEach, describe, expect, it } from "vitest";
import { markdownHighlight, markdownStyling } from "./markdownStyle";
import { NoteEditor } from "./noteEditor";
import {
  BLOCK_REACH,
  EDIT_REACH,
  drawnMarkdownStyling,
  parsedLength,
  sliceHighlights,
  styledSlices,
} from "./sliceStyling";

const doc = (lines: string[]) => Text.of(lines);
/** The offset of line `number` (1-based) of `text`. */
const lineStart = (text: Text, number: number) => text.line(number).from;

describe("styledSlices", () => {
  const prose = doc(["# Title", "", "one", "two", "three", "", "four", "five"]);
  // 600 list items of about 30 characters: no blank line anywhere.
  const list = doc(Array.from({ length: 600 }, (_, index) => `- [ ] item ${index} of the list`));
  // One line of 4,000 characters: a range inside it starts at the line's start.
  const longLine = doc(["head", "", "x".repeat(4000)]);
  it.each([
    [
      "from the blank line above the drawn line",
      prose,
      [{ from: lineStart(prose, 4), to: lineStart(prose, 4) + 2 }],
      [{ from: 8, to: 16 }],
    ],
    [
      "to the end of the last drawn line",
      prose,
      [{ from: lineStart(prose, 7), to: lineStart(prose, 7) + 1 }],
      [{ from: 23, to: 28 }],
    ],
    ["from the start when no blank line is above", prose, [{ from: 2, to: 3 }], [{ from: 0, to: 7 }]],
    ["the whole of a short note", prose, [{ from: 0, to: prose.length }], [{ from: 0, to: prose.length }]],
    [
      "two drawn ranges that meet are joined",
      prose,
      [
        { from: lineStart(prose, 7), to: lineStart(prose, 8) },
        { from: lineStart(prose, 3), to: lineStart(prose, 5) },
      ],
      [{ from: 8, to: prose.length }],
    ],
    [
      "in a list without blank lines, from the first drawn line",
      list,
      [{ from: lineStart(list, 400) + 5, to: lineStart(list, 420) }],
      [{ from: lineStart(list, 400), to: list.line(420).to }],
    ],
    [
      "near the top of a list, from the start",
      list,
      [{ from: lineStart(list, 20), to: lineStart(list, 21) }],
      [{ from: 0, to: list.line(21).to }],
    ],
    ["inside one long line, from its start", longLine, [{ from: 3000, to: 3100 }], [{ from: 5, to: longLine.length }]],
    ["an empty note", Text.empty, [{ from: 0, to: 0 }], [{ from: 0, to: 0 }]],
  ])("%s", (_name, text, ranges, slices) => {
    expect(styledSlices(text, ranges)).toEqual(slices);
  });

  it("parses at most the reach above the drawn lines, wherever they are in a large note", () => {
    const large = doc(
      Array.from({ length: 40_000 }, (_, index) => (index % 900 === 0 ? "" : `- [ ] item ${index} [[Link ${index}]]`)),
    );
    expect(large.length).toBeGreaterThan(1024 * 1024);
    for (const line of [1, 2, 899, 901, 20_000, 39_990]) {
      const drawn = { from: large.line(line).from, to: large.line(Math.min(line + 60, large.lines)).to };
      const [slice, ...rest] = styledSlices(large, [drawn]);
      expect(rest).toEqual([]);
      expect(slice.from).toBeLessThanOrEqual(drawn.from);
      expect(drawn.from - slice.from).toBeLessThanOrEqual(BLOCK_REACH);
      expect(slice.to).toBe(drawn.to);
    }
  });
});

/** Each styled piece of `text` as "piece:classes", from the full parse of a small note. */
function fullPieces(text: string): string[] {
  const state = EditorState.create({ doc: text, extensions: markdownStyling() });
  const pieces: string[] = [];
  highlightTree(ensureSyntaxTree(state, text.length, 5000)!, markdownHighlight, (from, to, classes) =>
    pieces.push(`${text.slice(from, to)}:${classes}`),
  );
  return pieces;
}

/** Each styled piece of the slices of `text` as "piece:classes". */
function slicePieces(text: Text, slices: { from: number; to: number }[]): string[] {
  const pieces: string[] = [];
  sliceHighlights(text, slices, (from, to, classes) => pieces.push(`${text.sliceString(from, to)}:${classes}`));
  return pieces;
}

const SAMPLE = [
  "# Plans for the week",
  "",
  "Some **strong** words and `inline code` with [[Wiki Link]].",
  "",
  "- [ ] a task to do",
  "- [x] a task done",
  "",
  "> a quote",
  "",
  "```",
  "let x = 1;",
  "```",
  "",
].join("\n");

describe("sliceHighlights", () => {
  it("gives a slice the same marks as the full parse of the same text", () => {
    const text = Text.of(SAMPLE.split("\n"));
    expect(slicePieces(text, [{ from: 0, to: text.length }])).toEqual(fullPieces(SAMPLE));
  });

  it("places the marks of a slice far into the note at their place in it", () => {
    const filler = "Plain paragraph text of the note.\n".repeat(3000);
    const text = Text.of((filler + "\n" + SAMPLE).split("\n"));
    const start = filler.length;
    const pieces = slicePieces(text, [{ from: start, to: text.length }]);
    expect(pieces).toEqual(fullPieces(SAMPLE));
  });
});

describe("the styling of a large note in the editor", () => {
  let view: EditorView | null = null;
  afterEach(() => {
    view?.destroy();
    view = null;
  });

  // 1 MiB: the sample at the top, then 2,000 checklist items with wiki links, then one long paragraph.
  function largeNote(): string {
    const lines = [SAMPLE];
    for (let index = 0; index < 2000; index += 1)
      lines.push(`- [${index % 3 === 0 ? "x" : " "}] Task ${index} for the week, see [[Topic ${index}]]`);
    let text = lines.join("\n") + "\n";
    const filler = "Plain paragraph text that fills the note up to its size with ordinary words.\n";
    while (text.length < 1024 * 1024) text += filler;
    return text;
  }

  function open(text: string, at = 0): EditorView {
    view = new EditorView({
      parent: document.body,
      state: EditorState.create({ doc: text, selection: { anchor: at }, extensions: drawnMarkdownStyling() }),
    });
    return view;
  }

  /** The styled pieces drawn on the lines of `from`..`to`, as "piece:classes". */
  function drawnPieces(editor: EditorView, from: number, to: number): string[] {
    const pieces: string[] = [];
    for (let at = from; at <= to;) {
      const { node } = editor.domAtPos(at);
      const line = (node instanceof Element ? node : node.parentElement)!.closest(".cm-line")!;
      for (const span of line.querySelectorAll("span[class]")) pieces.push(`${span.textContent}:${span.className}`);
      at = editor.state.doc.lineAt(at).to + 1;
    }
    return pieces;
  }

  it("styles the drawn part with the marks and classes of a small note", () => {
    const editor = open(largeNote());
    expect(editor.visibleRanges[0].from).toBe(0);
    const pieces = drawnPieces(editor, 0, SAMPLE.length);
    expect(pieces).toEqual(fullPieces(SAMPLE));
    // Heading, strong, inline code, wiki link, checklist box: each with its rule's class.
    for (const piece of ["Plans for the week", "strong", "inline code", "[[Wiki Link]]", "[ ]", "[x]", "let x = 1;"])
      expect(pieces.some((entry) => entry.trim().startsWith(`${piece}:`))).toBe(true);
  });

  it("styles again after a change, and parses only around what is drawn", () => {
    const text = largeNote();
    // Far below: inside the long paragraph at the end.
    const at = text.length - 200_000;
    const editor = open(text, at);
    editor.dispatch({ effects: EditorView.scrollIntoView(at, { y: "start" }) });
    const drawn = editor.visibleRanges;
    expect(drawn.length).toBeGreaterThan(0);
    const drawnLength = drawn.reduce((sum, range) => sum + range.to - range.from, 0);
    expect(drawnLength).toBeLessThan(text.length / 4);

    editor.dispatch({ changes: { from: at, insert: "\n\n## New heading **bold**\n\n" } });
    const heading = at + 2;
    expect(drawnPieces(editor, heading, heading + 23)).toEqual(fullPieces("## New heading **bold**"));
    expect(parsedLength.get(editor)).toBeLessThanOrEqual(drawnLength + 2 * BLOCK_REACH + 100);

    editor.dispatch({ changes: { from: heading, to: heading + 3 } });
    expect(drawnPieces(editor, heading, heading + 20)).toEqual(fullPieces("New heading **bold**"));
  });

  it("styles a key press in a long list from its own line, and the whole drawn part once changes pause", async () => {
    const text = largeNote();
    // Far below, inside the checklist (no blank line for hundreds of lines).
    const line = EditorState.create({ doc: text }).doc.lineAt(SAMPLE.length + 60_000);
    const editor = open(text, line.to);
    editor.dispatch({ effects: EditorView.scrollIntoView(line.to, { y: "center" }) });
    const below = editor.state.doc.line(line.number + 1);
    expect(drawnPieces(editor, below.from, below.to).length).toBeGreaterThan(0);

    // A letter typed at the end of the line: that line alone is parsed, and keeps its marks.
    editor.dispatch({ changes: { from: line.to, insert: "a" } });
    expect(parsedLength.get(editor)).toBeLessThanOrEqual(line.length + 1 + EDIT_REACH);
    expect(drawnPieces(editor, line.from, line.from)).toEqual(fullPieces(line.text + "a"));

    // An opening fence on a new line: the lines below it become code once changes pause.
    const fence = line.to + 1;
    editor.dispatch({ changes: { from: fence, insert: "\n```" } });
    const next = editor.state.doc.lineAt(fence + 5);
    const codeClass = fullPieces("```\ncode\n```")
      .find((piece) => piece.startsWith("code:"))!
      .slice(5);
    const isCode = () => drawnPieces(editor, next.from, next.from).join() === `${next.text}:${codeClass}`;
    expect(isCode()).toBe(false);
    const deadline = Date.now() + 5000;
    while (!isCode() && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 20));
    expect(isCode()).toBe(true);
    expect(parsedLength.get(editor)).toBeGreaterThan(EDIT_REACH + line.length);
  });
});

describe("the note editor styles notes of every size", () => {
  let editor: NoteEditor | null = null;
  afterEach(() => {
    editor?.destroy();
    editor = null;
  });

  const callbacks = { onChange() {}, onRemember() {}, onUndo() {}, onRedo() {} };
  const tab = (text: string) => ({
    path: "note.md",
    text,
    readOnly: false,
    cursorStart: 0,
    cursorEnd: 0,
    scrollTop: 0,
  });
  const head = "# Heading\n\nSome **strong** words and [[Wiki Link]].\n\n- [ ] a task\n\n";

  it.each([
    ["a small note (full parse)", head],
    ["a note of 1 MiB (drawn part parsed)", head + "Plain paragraph text of the note.\n".repeat(32 * 1024)],
  ])("%s: the drawn text carries the marks of the highlight style", (_name, text) => {
    editor = new NoteEditor(document.body, "Note text", callbacks);
    editor.show(tab(text), false);
    const classOf = (piece: string) =>
      [...editor!.view.contentDOM.querySelectorAll("span")].find((span) => span.textContent === piece)?.className;
    for (const [piece, whole] of [
      ["#", "# Heading"],
      ["strong", "a **strong** b"],
      ["[[Wiki Link]]", "[[Wiki Link]]"],
      ["[ ]", "- [ ] a task"],
    ]) {
      const expected = fullPieces(whole).find((entry) => entry.startsWith(`${piece}:`));
      expect(expected).toBeDefined();
      expect(classOf(piece)).toBe(expected!.slice(piece.length + 1));
    }
  });
});
