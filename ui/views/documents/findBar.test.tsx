import { EditorState } from "@codemirror/state";
import { fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { EditHistories } from "../../state/domain/editHistory";
import { countText, currentMatch, findQuery, matchFrom, matchStarts } from "./findBar";
import { NoteEditor, type NoteEditorTab } from "./noteEditor";

describe("the count", () => {
  it.each([
    ["", 0, 0, ""],
    ["cat", 0, 0, "No matches"],
    ["cat", 2, 5, "2 of 5"],
    ["cat", 1, 1, "1 of 1"],
  ])("%j at %d of %d reads %j", (query, current, total, expected) => {
    expect(countText(query, current, total)).toBe(expected);
  });

  it.each([
    [[], 4, 0],
    [[2, 8, 20], 0, 1],
    [[2, 8, 20], 2, 1],
    [[2, 8, 20], 3, 2],
    [[2, 8, 20], 8, 2],
    [[2, 8, 20], 21, 1], // after the last match: the first one is next
  ])("the match at or after the selection among %j from %d is number %d", (starts, from, expected) => {
    expect(currentMatch(starts, from)).toBe(expected);
  });

  it.each([
    ["case ignored by default", "Cat cat CAT", "cat", false, [0, 4, 8]],
    ["case matched when asked", "Cat cat CAT", "cat", true, [4]],
    ["taken literally, no escapes", "a\\nb a\nb", "\\n", false, [1]],
    ["no matches", "dog", "cat", false, []],
    ["matches do not overlap", "aaaa a", "aa", false, [0, 2]],
    ["a query whose lower case is longer", "İstanbul istanbul", "İst", false, [0]],
    ["a note whose lower case is longer", "İ cat Cat", "cat", false, [2, 6]],
    ["letters beyond ASCII", "Ÿes ÿes", "ÿES", false, [0, 4]],
  ])("%s", (_name, text, search, caseSensitive, expected) => {
    const state = EditorState.create({ doc: text });
    const query = findQuery(search, caseSensitive, "");
    expect(matchStarts(state, query)).toEqual(expected);
    // The same places as the search extension's own cursor finds.
    const cursor = query.getCursor(state);
    const found: number[] = [];
    for (let next = cursor.next(); !next.done; next = cursor.next()) found.push(next.value.from);
    expect(found).toEqual(expected);
  });

  it("finds in a note of lines as the search extension does, from any place", () => {
    const text = Array.from({ length: 300 }, (_, i) => `- [ ] Item ${i} with ITEM and item${i % 7}`).join("\n");
    const state = EditorState.create({ doc: text });
    for (const search of ["item 1", "ITEM", "m A", "5\n-", "owl"]) {
      const query = findQuery(search, false, "");
      const cursor = query.getCursor(state);
      const found: number[] = [];
      for (let next = cursor.next(); !next.done; next = cursor.next()) found.push(next.value.from);
      expect(matchStarts(state, query)).toEqual(found);
      for (const from of [0, 1000, text.length]) {
        const first = query.getCursor(state, from).next();
        const wrapped = query.getCursor(state, 0).next();
        const expected = !first.done ? first.value : !wrapped.done ? wrapped.value : null;
        const answer = matchFrom(state, query, from);
        expect(answer && { from: answer.from, to: answer.to }).toEqual(expected && { from: expected.from, to: expected.to });
      }
    }
  });

  it("the first match from a place wraps to the start of the note", () => {
    const state = EditorState.create({ doc: "cat dog cat" });
    expect(matchFrom(state, findQuery("cat", false, ""), 5)).toMatchObject({ from: 8, to: 11 });
    expect(matchFrom(state, findQuery("dog", false, ""), 5)).toMatchObject({ from: 4, to: 7 });
    expect(matchFrom(state, findQuery("owl", false, ""), 0)).toBeNull();
  });
});

/** A note editor in the page whose tab keeps its text and history as the documents view does. */
function editorWith(text: string, readOnly = false) {
  const parent = document.createElement("div");
  document.body.append(parent);
  const history = new EditHistories();
  const tab: NoteEditorTab = { path: "a.md", text, readOnly, cursorStart: 0, cursorEnd: 0, scrollTop: 0 };
  const changes: string[] = [];
  const editor: NoteEditor = new NoteEditor(parent, "Note text", {
    onChange: (_path, next) => {
      history.record(tab.path, tab.text, next);
      tab.text = next;
      changes.push(next);
    },
    onRemember: () => {},
    onUndo: (path) => {
      const previous = history.undo(path, tab.text);
      if (previous === null) return;
      tab.text = previous;
      editor.show({ ...tab }, false);
    },
    onRedo: () => {},
  });
  editor.show({ ...tab }, false);
  const bar = () => screen.getByRole("search", { name: "Find and replace" });
  const findField = () => within(bar()).getByRole("textbox", { name: "Find in note" });
  const count = () => within(bar()).getByRole("status").textContent;
  const press = (target: HTMLElement, key: string, shiftKey = false) =>
    fireEvent.keyDown(target, { key, shiftKey, bubbles: true });
  const selected = () => {
    const main = editor.view.state.selection.main;
    return [main.from, main.to];
  };
  return { editor, tab, changes, bar, findField, count, press, selected, parent };
}

afterEach(() => {
  document.body.innerHTML = "";
});

describe("the find bar", () => {
  // The first editor of the file also loads the Markdown parser: more than the default time on a busy machine.
  it(
    "finds as one types, steps with Enter and Shift+Enter, F3 and Shift+F3, wrapping at both ends",
    { timeout: 30000 },
    () => {
      const { editor, findField, count, press, selected } = editorWith("cat. a cat. the cat.");
      editor.openFind();
      expect(document.activeElement).toBe(findField());
      fireEvent.input(findField(), { target: { value: "cat" } });
      expect(count()).toBe("1 of 3");
      expect(selected()).toEqual([0, 3]);
      const steps: [string, boolean, string, number][] = [
        ["Enter", false, "2 of 3", 7],
        ["Enter", false, "3 of 3", 16],
        ["Enter", false, "1 of 3", 0], // wraps to the first
        ["Enter", true, "3 of 3", 16], // and back to the last
        ["F3", true, "2 of 3", 7],
        ["F3", false, "3 of 3", 16],
      ];
      for (const [key, shift, text, from] of steps) {
        press(findField(), key, shift);
        expect([count(), selected()[0]]).toEqual([text, from]);
      }
      fireEvent.input(findField(), { target: { value: "owl" } });
      expect(count()).toBe("No matches");
    },
  );

  it("names every control as the user reads it", () => {
    const { editor, bar } = editorWith("text");
    editor.openFind();
    const names = Array.from(
      bar().querySelectorAll("input, button"),
      (control) => control.getAttribute("aria-label") ?? control.closest("label")?.textContent,
    );
    expect(names).toEqual([
      "Find in note",
      "Previous match",
      "Next match",
      "Match case",
      "Close find",
      "Replace with",
      "Replace",
      "Replace all",
    ]);
    expect(within(bar()).getByRole("checkbox", { name: "Match case" })).not.toBeChecked();
  });

  it("Match case narrows the matches", () => {
    const { editor, bar, findField, count } = editorWith("Cat cat CAT");
    editor.openFind();
    fireEvent.input(findField(), { target: { value: "cat" } });
    expect(count()).toBe("1 of 3");
    fireEvent.click(within(bar()).getByRole("checkbox", { name: "Match case" }));
    expect(count()).toBe("1 of 1");
  });

  it("Replace all is one change and one Undo step", () => {
    const { editor, tab, changes, bar, findField, count } = editorWith("a cat, a cat, a cat");
    editor.openFind();
    fireEvent.input(findField(), { target: { value: "cat" } });
    fireEvent.input(within(bar()).getByRole("textbox", { name: "Replace with" }), { target: { value: "dog" } });
    fireEvent.click(within(bar()).getByRole("button", { name: "Replace all" }));
    expect(changes).toEqual(["a dog, a dog, a dog"]);
    expect(count()).toBe("No matches");
    fireEvent.keyDown(editor.view.contentDOM, { key: "z", ctrlKey: true });
    expect(tab.text).toBe("a cat, a cat, a cat");
    expect(editor.view.state.doc.toString()).toBe("a cat, a cat, a cat");
  });

  it("Replace changes the current match only, one step each, and moves to the next", () => {
    const { editor, tab, changes, bar, findField, count, press } = editorWith("cat cat cat");
    editor.openFind();
    fireEvent.input(findField(), { target: { value: "cat" } });
    const replaceField = within(bar()).getByRole("textbox", { name: "Replace with" });
    fireEvent.input(replaceField, { target: { value: "owl" } });
    fireEvent.click(within(bar()).getByRole("button", { name: "Replace" }));
    press(replaceField, "Enter");
    expect(changes).toEqual(["owl cat cat", "owl owl cat"]);
    expect(count()).toBe("1 of 1");
    fireEvent.keyDown(editor.view.contentDOM, { key: "z", ctrlKey: true });
    expect(tab.text).toBe("owl cat cat");
  });

  it("a read-only note finds but offers no replacing", () => {
    const { editor, bar, findField, count, changes } = editorWith("cat cat", true);
    editor.openFind();
    fireEvent.input(findField(), { target: { value: "cat" } });
    expect(count()).toBe("1 of 2");
    expect(within(bar()).queryByRole("button", { name: "Replace all" })).toBeNull();
    expect(within(bar()).queryByRole("textbox", { name: "Replace with" })).toBeNull();
    expect(changes).toEqual([]);
  });

  it("Escape and Close find put the focus back in the text at the match", () => {
    const { editor, bar, findField, press, selected } = editorWith("one two three two");
    editor.openFind();
    fireEvent.input(findField(), { target: { value: "two" } });
    press(findField(), "Enter");
    press(findField(), "Escape");
    expect(screen.queryByRole("search")).toBeNull();
    expect(document.activeElement).toBe(editor.view.contentDOM);
    expect(selected()).toEqual([14, 17]);
    editor.openFind();
    fireEvent.click(within(bar()).getByRole("button", { name: "Close find" }));
    expect(screen.queryByRole("search")).toBeNull();
    expect(document.activeElement).toBe(editor.view.contentDOM);
  });
});
