import { RangeSetBuilder, StateEffect, type Extension, type Range, type Text } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { highlightTree } from "@lezer/highlight";
import { markdownColours, markdownHighlight, markdownParser } from "./markdownStyle";

/**
 * Markdown styling of a large note that parses only what is drawn. The full incremental parse takes
 * a changed block up again from its start, so a key press inside a long list or paragraph of a large
 * note would wait for hundreds of kilobytes to be parsed. Here each drawn range of the view is widened
 * back to a block start (the nearest blank line above it, looked for within `BLOCK_REACH` characters,
 * else the start of its first line) and forward to the end of its last line; each such slice is
 * parsed on its own with the same parser and coloured with the same highlight style. A construct
 * opened above its slice (a fenced code block begun far above) is styled as the slice reads alone.
 * A key press parses only the lines it changed (from a blank line within `EDIT_REACH` above them);
 * the whole drawn part is parsed again once changes pause for `RESTYLE_PAUSE_MS`.
 */

/** How far above a drawn range a blank line is looked for, in characters. */
export const BLOCK_REACH = 2048;

interface Slice {
  from: number;
  to: number;
}

/** Whether a line holds nothing but white space (a block boundary in Markdown). */
const isBlank = (text: string) => !/\S/.test(text);

/**
 * The slices of `doc` to parse for the drawn `ranges`: each range from the nearest blank line above
 * it within `reach` characters of its first line's start (else from that line's start) to the end of
 * its last line; slices that meet are joined, in document order.
 */
export function styledSlices(doc: Text, ranges: readonly Slice[], reach = BLOCK_REACH): Slice[] {
  const slices: Slice[] = [];
  for (const range of ranges) {
    const first = doc.lineAt(Math.min(Math.max(range.from, 0), doc.length));
    let from = first.from;
    for (let number = first.number - 1; number >= 1; number -= 1) {
      const line = doc.line(number);
      if (first.from - line.from > reach) break;
      if (isBlank(line.text)) {
        from = line.from;
        break;
      }
      if (number === 1) from = 0;
    }
    const to = doc.lineAt(Math.min(Math.max(range.to, from), doc.length)).to;
    slices.push({ from, to });
  }
  slices.sort((a, b) => a.from - b.from);
  const joined: Slice[] = [];
  for (const slice of slices) {
    const last = joined[joined.length - 1];
    if (last && slice.from <= last.to + 1) last.to = Math.max(last.to, slice.to);
    else joined.push({ ...slice });
  }
  return joined;
}

const marks = new Map<string, Decoration>();
const markOf = (classes: string) => {
  let mark = marks.get(classes);
  if (!mark) marks.set(classes, (mark = Decoration.mark({ class: classes })));
  return mark;
};

/**
 * The highlighted pieces of the slices of `doc`, each slice parsed on its own: `add` is called with
 * each piece's place in `doc` and its highlight style classes, in document order.
 */
export function sliceHighlights(
  doc: Text,
  slices: readonly Slice[],
  add: (from: number, to: number, classes: string) => void,
): void {
  for (const { from, to } of slices) {
    const tree = markdownParser.parse(doc.sliceString(from, to));
    highlightTree(tree, markdownHighlight, (start, end, classes) => add(from + start, from + end, classes));
  }
}

/** The number of characters parsed by the last styling of each view (read by the tests). */
export const parsedLength = new WeakMap<EditorView, number>();

/** How far above a changed line a key press looks for a blank line, in characters. */
export const EDIT_REACH = 256;
/** Milliseconds without changes after which the whole drawn part is styled again. */
const RESTYLE_PAUSE_MS = 300;

const restyleDrawn = StateEffect.define<null>();
const total = (slices: readonly Slice[]) => slices.reduce((sum, slice) => sum + slice.to - slice.from, 0);
/** Whether every one of `wanted` lies within one of `parsed`. */
const covers = (parsed: readonly Slice[], wanted: readonly Slice[]) =>
  wanted.every((slice) => parsed.some((done) => done.from <= slice.from && slice.to <= done.to));

const drawnSliceStyling = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    /** The slices the decorations were parsed from. */
    parsed: Slice[] = [];
    timer: ReturnType<typeof setTimeout> | undefined;
    constructor(readonly view: EditorView) {
      this.decorations = this.styleDrawn();
    }
    update(update: ViewUpdate) {
      const restyle = update.transactions.some((transaction) =>
        transaction.effects.some((effect) => effect.is(restyleDrawn)),
      );
      if (!restyle && !update.docChanged && !update.viewportChanged) return;
      const { changes, state } = update;
      const parsed = this.parsed.map(({ from, to }) => ({ from: changes.mapPos(from, -1), to: changes.mapPos(to, 1) }));
      const wanted = styledSlices(state.doc, update.view.visibleRanges);
      if (restyle || !covers(parsed, wanted)) {
        this.decorations = this.styleDrawn();
      } else if (update.docChanged) {
        // A key press styles again only the lines it changed, from a block start near above them;
        // the whole drawn part follows once typing pauses (a change may restyle lines below it).
        this.parsed = parsed;
        this.decorations = this.styleChanged(update);
        this.restyleLater();
      }
    }
    styleDrawn(): DecorationSet {
      const slices = styledSlices(this.view.state.doc, this.view.visibleRanges);
      this.parsed = slices;
      parsedLength.set(this.view, total(slices));
      const builder = new RangeSetBuilder<Decoration>();
      sliceHighlights(this.view.state.doc, slices, (from, to, classes) => builder.add(from, to, markOf(classes)));
      return builder.finish();
    }
    styleChanged(update: ViewUpdate): DecorationSet {
      const changed: Slice[] = [];
      update.changes.iterChangedRanges((_fromA, _toA, from, to) => changed.push({ from, to }));
      const slices = styledSlices(update.state.doc, changed, EDIT_REACH);
      parsedLength.set(this.view, total(slices));
      const marks: Range<Decoration>[] = [];
      sliceHighlights(update.state.doc, slices, (from, to, classes) => marks.push(markOf(classes).range(from, to)));
      let decorations = this.decorations.map(update.changes);
      for (const slice of slices)
        decorations = decorations.update({
          filterFrom: slice.from,
          filterTo: slice.to,
          filter: (from, to) => to <= slice.from || from >= slice.to,
        });
      return decorations.update({ add: marks, sort: true });
    }
    restyleLater() {
      if (this.timer !== undefined) clearTimeout(this.timer);
      this.timer = setTimeout(() => {
        this.timer = undefined;
        this.view.dispatch({ effects: restyleDrawn.of(null) });
      }, RESTYLE_PAUSE_MS);
    }
    destroy() {
      if (this.timer !== undefined) clearTimeout(this.timer);
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

/** Markdown styling of a large note: only the drawn part parsed, with the same marks and colours. */
export function drawnMarkdownStyling(): Extension {
  return [drawnSliceStyling, markdownColours()];
}
