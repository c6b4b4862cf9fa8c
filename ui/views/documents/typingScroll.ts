import { EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";

/** The share of the visible height kept free below the caret when typing scrolls the note on. */
export const TYPING_SCROLL_ROOM = 0.4;

/**
 * Where the note should scroll when typing has carried the caret (`caretBottom`, in the same
 * coordinates as `visibleBottom`) to the bottom edge of the visible text or just past it: far enough
 * that a share of the view is free below the caret, so the next lines are typed without scrolling.
 * The browser may already have scrolled a new line into view by itself, so a caret on the last
 * visible line counts as well. Null when the caret is higher up, or further below than a typed line
 * would take it (a jump the editor scrolls to in its own way).
 */
export function typingScrollTop(
  caretBottom: number,
  lineHeight: number,
  visibleBottom: number,
  visibleHeight: number,
  scrollTop: number,
  margin: number,
): number | null {
  const overshoot = caretBottom + margin - visibleBottom;
  if (overshoot <= -lineHeight / 2 || overshoot > 2 * lineHeight + margin) return null;
  const room = Math.max(0, Math.floor(visibleHeight * TYPING_SCROLL_ROOM) - margin);
  return scrollTop + overshoot + room;
}

/**
 * Remembers whether the last update that asked to scroll came from typing, and keeps room below the
 * last line of a note taller than its view, so that typing at the end can scroll on by a share of
 * the view too. A note that fits its view gets no room (and no scroll bar).
 */
const typingPlugin = ViewPlugin.fromClass(
  class {
    typed = false;
    gone = false;
    room = 0;
    attrs: Record<string, string> | null = null;
    constructor(readonly view: EditorView) {
      this.measure();
    }
    update(update: ViewUpdate) {
      if (update.transactions.some((transaction) => transaction.scrollIntoView))
        this.typed = update.transactions.some(
          (transaction) => transaction.scrollIntoView && transaction.docChanged && transaction.isUserEvent("input"),
        );
      if (update.heightChanged || update.geometryChanged) this.measure();
    }
    measure() {
      this.view.requestMeasure({
        key: this,
        read: (view) => ({ content: view.contentHeight - this.room, visible: view.scrollDOM.clientHeight }),
        write: ({ content, visible }, view) => {
          const room = content > visible ? Math.round(visible * TYPING_SCROLL_ROOM) : 0;
          if (room === this.room) return;
          this.room = room;
          this.attrs = room > 0 ? { style: `padding-bottom: ${room}px` } : null;
          // The attributes are read on the next update; none may start while the view measures.
          queueMicrotask(() => {
            if (!this.gone) view.dispatch({});
          });
        },
      });
    }
    destroy() {
      this.gone = true;
    }
  },
);

/**
 * Typing at the bottom of the visible text scrolls the note on by a share of the view instead of by
 * one line on every new line: a software-drawn window paints the whole view on each scroll, which
 * took a frame or two on every Enter there. Moving the caret by keys or clicks scrolls as before.
 */
export function typingScroll() {
  return [
    typingPlugin,
    EditorView.contentAttributes.of((view) => view.plugin(typingPlugin)?.attrs ?? null),
    EditorView.scrollHandler.of((view, range, options) => {
      if (!range.empty || options.y !== "nearest" || !view.plugin(typingPlugin)?.typed) return false;
      // Read from the line heights the editor keeps (the scroll runs while it measures).
      const caretBottom = view.documentTop + view.lineBlockAt(range.head).bottom;
      const scroller = view.scrollDOM;
      const visibleBottom = scroller.getBoundingClientRect().top + scroller.clientHeight;
      const top = typingScrollTop(
        caretBottom,
        view.defaultLineHeight,
        visibleBottom,
        scroller.clientHeight,
        scroller.scrollTop,
        options.yMargin,
      );
      if (top === null) return false;
      scroller.scrollTop = top;
      return true;
    }),
  ];
}
