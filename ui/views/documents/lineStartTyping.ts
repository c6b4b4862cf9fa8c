import { EditorView } from "@codemirror/view";
import type { EditorState } from "@codemirror/state";

/**
 * The text a typed character should put at the start of a line of `state`, or null when the key is left
 * to the editor's own handling: one plain insertion at a single caret at the start of a line (an empty
 * line, or one that holds text after the caret), in an editable note, outside a composition.
 */
export function lineStartInsertion(
  state: EditorState,
  inputType: string,
  data: string | null,
  composing: boolean,
): { at: number; text: string } | null {
  if (inputType !== "insertText" || !data || /[\r\n]/.test(data) || composing || state.readOnly) return null;
  const { ranges, main } = state.selection;
  if (ranges.length !== 1 || !main.empty) return null;
  if (state.doc.lineAt(main.head).from !== main.head) return null;
  return { at: main.head, text: data };
}

/**
 * The first character typed on a line, inserted by the editor with the page's selection cleared first.
 * An empty line is drawn as a lone line break holding the caret; when the browser types into it the
 * break is taken out from under the live selection, and WebKit then spends a frame or more settling the
 * selection again (about 20 to 60 ms on a software-drawn window, against a few for any other key). A
 * line just split by Enter, with the caret before its text, costs the same. With no selection in the page
 * while the line is redrawn, the editor sets the caret once, afterwards.
 */
export function quickLineStartTyping() {
  return EditorView.domEventHandlers({
    beforeinput(event, view) {
      const insertion = lineStartInsertion(view.state, event.inputType, event.data, view.composing);
      if (!insertion) return false;
      event.preventDefault();
      const selection = (view.root as Document).getSelection?.() ?? null;
      selection?.removeAllRanges();
      const end = insertion.at + insertion.text.length;
      view.dispatch({
        changes: { from: insertion.at, insert: insertion.text },
        selection: { anchor: end },
        scrollIntoView: true,
        userEvent: "input.type",
      });
      // The editor puts the caret back where its state says; should it judge the old place
      // equivalent and leave the page without one, put it there here.
      if (selection && selection.rangeCount === 0) {
        const { node, offset } = view.domAtPos(end);
        selection.collapse(node, offset);
      }
      return true;
    },
  });
}
