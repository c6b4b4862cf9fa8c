// Test tools for the note editor: its text and selection, and edits made as a user's would be.
import { EditorView } from "@codemirror/view";

/** The CodeMirror view behind the editor's text box (the element named "Note text"). */
export function noteEditorView(textbox: HTMLElement): EditorView {
  const view = EditorView.findFromDOM(textbox);
  if (!view) throw new Error("not a note editor");
  return view;
}

export const noteText = (textbox: HTMLElement): string => noteEditorView(textbox).state.doc.toString();

/** The selected part of the text. */
export function selectedText(textbox: HTMLElement): string {
  const { state } = noteEditorView(textbox);
  return state.sliceDoc(state.selection.main.from, state.selection.main.to);
}

/** Replaces the whole text as typing does (the caret ends after it). */
export function replaceText(textbox: HTMLElement, text: string): void {
  const view = noteEditorView(textbox);
  view.dispatch({
    changes: { from: 0, to: view.state.doc.length, insert: text },
    selection: { anchor: text.length },
    userEvent: "input.type",
  });
}

/** Selects from `start` to `end` as a user's mouse or keys would. */
export function selectRange(textbox: HTMLElement, start: number, end: number): void {
  noteEditorView(textbox).dispatch({ selection: { anchor: start, head: end }, userEvent: "select" });
}
