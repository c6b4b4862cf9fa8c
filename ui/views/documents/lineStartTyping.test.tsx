import { EditorSelection, EditorState, type SelectionRange } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { lineStartInsertion, quickLineStartTyping } from "./lineStartTyping";

const DOC = "first\n\nthird\n";

function state(selection: EditorSelection | SelectionRange, readOnly = false): EditorState {
  return EditorState.create({
    doc: DOC,
    selection,
    extensions: [EditorState.allowMultipleSelections.of(true), EditorState.readOnly.of(readOnly)],
  });
}

describe("lineStartInsertion", () => {
  const atEmptyLine = EditorSelection.cursor(6);
  it.each([
    ["a letter on an empty line", state(atEmptyLine), "insertText", "a", false, { at: 6, text: "a" }],
    [
      "on the empty last line",
      state(EditorSelection.cursor(DOC.length)),
      "insertText",
      "é",
      false,
      { at: 13, text: "é" },
    ],
    ["at the start of a line that holds text", state(EditorSelection.cursor(0)), "insertText", "a", false, { at: 0, text: "a" }],
    ["at the start of the line after an empty one", state(EditorSelection.cursor(7)), "insertText", "b", false, { at: 7, text: "b" }],
    ["a letter inside a line", state(EditorSelection.cursor(2)), "insertText", "a", false, null],
    ["at the end of a line that holds text", state(EditorSelection.cursor(5)), "insertText", "a", false, null],
    ["a selection, not a caret", state(EditorSelection.single(6, 8)), "insertText", "a", false, null],
    [
      "two carets",
      state(EditorSelection.create([EditorSelection.cursor(6), EditorSelection.cursor(13)])),
      "insertText",
      "a",
      false,
      null,
    ],
    ["a read-only note", state(atEmptyLine, true), "insertText", "a", false, null],
    ["while composing", state(atEmptyLine), "insertText", "a", true, null],
    ["a pasted line break", state(atEmptyLine), "insertText", "a\nb", false, null],
    ["no text", state(atEmptyLine), "insertText", null, false, null],
    ["a deletion", state(atEmptyLine), "deleteContentBackward", null, false, null],
    ["a paste", state(atEmptyLine), "insertFromPaste", "a", false, null],
  ])("%s", (_name, editorState, inputType, data, composing, expected) => {
    expect(lineStartInsertion(editorState, inputType, data, composing)).toEqual(expected);
  });
});

describe("quickLineStartTyping", () => {
  let view: EditorView | null = null;
  afterEach(() => view?.destroy());

  it("types the first character of a line itself, with the caret after it, and leaves other keys to the page", () => {
    view = new EditorView({
      parent: document.body,
      state: EditorState.create({
        doc: DOC,
        selection: EditorSelection.cursor(6),
        extensions: [quickLineStartTyping()],
      }),
    });
    const typed = new InputEvent("beforeinput", {
      inputType: "insertText",
      data: "x",
      bubbles: true,
      cancelable: true,
    });
    view.contentDOM.dispatchEvent(typed);
    expect(typed.defaultPrevented).toBe(true);
    expect(view.state.doc.toString()).toBe("first\nx\nthird\n");
    expect(view.state.selection.main.head).toBe(7);

    const next = new InputEvent("beforeinput", { inputType: "insertText", data: "y", bubbles: true, cancelable: true });
    view.contentDOM.dispatchEvent(next);
    expect(next.defaultPrevented).toBe(false);
    expect(view.state.doc.toString()).toBe("first\nx\nthird\n");
  });
});
