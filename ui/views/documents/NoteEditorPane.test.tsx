import { act, fireEvent, render, screen } from "@testing-library/react";
import { createRef } from "react";
import { describe, expect, it, vi } from "vitest";
import type { TextEditorHandle } from "../../shared/textEditorHandle";
import { NoteEditorPane } from "./NoteEditorPane";
import type { NoteEditorTab } from "./noteEditor";
import { noteEditorView, noteText, replaceText, selectRange, selectedText } from "../../shared/testing/noteEditorTools";

const tab = (path: string, text: string, extra: Partial<NoteEditorTab> = {}): NoteEditorTab => ({
  path,
  text,
  readOnly: false,
  cursorStart: 0,
  cursorEnd: 0,
  scrollTop: 0,
  ...extra,
});

function setup(first: NoteEditorTab) {
  const callbacks = { onChange: vi.fn(), onRemember: vi.fn(), onUndo: vi.fn(), onRedo: vi.fn() };
  const handle = createRef<TextEditorHandle>();
  const draw = (shown: NoteEditorTab, paths = [shown.path]) => (
    <NoteEditorPane
      tab={shown}
      openPaths={paths}
      focusMode={false}
      label="Note text"
      callbacks={callbacks}
      handle={handle}
    />
  );
  const view = render(draw(first));
  const textbox = () => screen.getByRole("textbox", { name: "Note text" });
  return {
    callbacks,
    handle,
    textbox,
    show: (shown: NoteEditorTab, paths?: string[]) => view.rerender(draw(shown, paths)),
  };
}

describe("NoteEditorPane", () => {
  it("is a spell-checked text box named for the note, showing the tab's text and selection", () => {
    const { textbox } = setup(tab("a.md", "hello world", { cursorStart: 6, cursorEnd: 11 }));
    expect(textbox()).toHaveAttribute("spellcheck", "true");
    expect(textbox()).toHaveAttribute("aria-multiline", "true");
    expect(noteText(textbox())).toBe("hello world");
    expect(selectedText(textbox())).toBe("world");
  });

  it("hands every change on as the whole new text, but not a text brought in from the tab", () => {
    const { callbacks, textbox, show } = setup(tab("a.md", "one"));
    act(() => replaceText(textbox(), "one two"));
    expect(callbacks.onChange).toHaveBeenLastCalledWith("a.md", "one two", { start: 7, end: 7 }, false);
    callbacks.onChange.mockClear();
    show(tab("a.md", "one two three"));
    expect(noteText(textbox())).toBe("one two three");
    expect(callbacks.onChange).not.toHaveBeenCalled();
  });

  it("keeps each tab's own text and selection across switches and drops closed tabs", () => {
    const { textbox, show } = setup(tab("a.md", "alpha text"));
    act(() => selectRange(textbox(), 0, 5));
    show(tab("b.md", "beta"), ["a.md", "b.md"]);
    expect(noteText(textbox())).toBe("beta");
    // The first tab comes back as it was left, even though the remembered numbers say otherwise.
    show(tab("a.md", "alpha text", { cursorStart: 9, cursorEnd: 9 }), ["a.md", "b.md"]);
    expect(selectedText(textbox())).toBe("alpha");
    // A tab whose text changed while hidden shows the new text.
    show(tab("b.md", "beta changed"), ["a.md", "b.md"]);
    expect(noteText(textbox())).toBe("beta changed");
  });

  it("hands on the exact text after every kind of edit, also across a pause, and says when it is blank", () => {
    vi.useFakeTimers();
    try {
      const { callbacks, textbox } = setup(tab("a.md", "  one\ntwo"));
      const view = noteEditorView(textbox());
      const edits: { changes: { from: number; to?: number; insert?: string }; pause?: boolean }[] = [
        { changes: { from: 9, insert: "!" } }, // at the end
        { changes: { from: 0, insert: "# " } }, // at the start
        { changes: { from: 5, to: 7, insert: "ON" } }, // a replacement in the middle
        { changes: { from: 3, to: 4 } }, // a deletion
        { changes: { from: 0, insert: "x" }, pause: true }, // after typing paused
        { changes: { from: 11, insert: "\nthree" } },
        { changes: { from: 0, to: -1, insert: " \n\t" } }, // everything but white space gone
      ];
      for (const { changes, pause } of edits) {
        if (pause) act(() => vi.advanceTimersByTime(1000));
        const to = changes.to === -1 ? view.state.doc.length : changes.to;
        act(() => view.dispatch({ changes: { ...changes, to }, userEvent: "input.type" }));
        const [, text, , blank] = callbacks.onChange.mock.lastCall!;
        expect(text).toBe(view.state.doc.toString());
        expect(blank).toBe(!/\S/.test(text));
      }
      expect(callbacks.onChange.mock.lastCall![3]).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it("reads CR LF notes as lines and hands edits on with line feeds", () => {
    const { callbacks, textbox } = setup(tab("a.md", "a\r\nb"));
    expect(noteText(textbox())).toBe("a\nb");
    act(() => noteEditorView(textbox()).dispatch({ changes: { from: 3, insert: "!" }, userEvent: "input.type" }));
    expect(callbacks.onChange).toHaveBeenLastCalledWith("a.md", "a\nb!", { start: 0, end: 0 }, false);
  });

  it("refuses typing while read-only", () => {
    const { callbacks, textbox, show } = setup(tab("a.md", "fixed", { readOnly: true }));
    expect(textbox()).toHaveAttribute("aria-readonly", "true");
    show(tab("a.md", "fixed", { readOnly: false }));
    expect(textbox()).not.toHaveAttribute("aria-readonly");
    expect(callbacks.onChange).not.toHaveBeenCalled();
  });

  it.each([
    [{ key: "z", keyCode: 90, ctrlKey: true }, "onUndo"],
    [{ key: "y", keyCode: 89, ctrlKey: true }, "onRedo"],
    [{ key: "Z", keyCode: 90, ctrlKey: true, shiftKey: true }, "onRedo"],
  ] as const)("%o asks the tab history", (keys, expected) => {
    const { callbacks, textbox } = setup(tab("a.md", "text"));
    fireEvent.keyDown(textbox(), keys);
    expect(callbacks[expected]).toHaveBeenCalledWith("a.md");
    expect(callbacks.onUndo.mock.calls.length + callbacks.onRedo.mock.calls.length).toBe(1);
    expect(noteText(textbox())).toBe("text");
  });

  it("the handle reads the live selection and selects with focus", () => {
    const { handle, textbox } = setup(tab("a.md", "a cat sat"));
    act(() => selectRange(textbox(), 2, 5));
    expect(handle.current!.selection()).toEqual({ start: 2, end: 5 });
    act(() => handle.current!.select(4, 99));
    expect(handle.current!.selection()).toEqual({ start: 4, end: 9 });
    expect(textbox()).toHaveFocus();
  });
});
