import { RangeSetBuilder, type Extension, type Text } from "@codemirror/state";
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

const drawnSliceStyling = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = this.style(view);
    }
    update(update: ViewUpdate) {
      if (update.docChanged || update.viewportChanged) this.decorations = this.style(update.view);
    }
    style(view: EditorView): DecorationSet {
      const slices = styledSlices(view.state.doc, view.visibleRanges);
      parsedLength.set(
        view,
        slices.reduce((sum, slice) => sum + slice.to - slice.from, 0),
      );
      const builder = new RangeSetBuilder<Decoration>();
      sliceHighlights(view.state.doc, slices, (from, to, classes) => builder.add(from, to, markOf(classes)));
      return builder.finish();
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

/** Markdown styling of a large note: only the drawn part parsed, with the same marks and colours. */
export function drawnMarkdownStyling(): Extension {
  return [drawnSliceStyling, markdownColours()];
}
