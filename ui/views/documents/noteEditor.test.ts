import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { EDITOR_KEYS, applyChanges, clampSelection, editorText, textChange } from "./noteEditor";

describe("textChange", () => {
  it.each([
    ["equal texts", "abc", "abc", null],
    ["typing at the end", "abc", "abcd", { from: 3, to: 3, insert: "d" }],
    ["typing at the start", "abc", "xabc", { from: 0, to: 0, insert: "x" }],
    ["a deletion in the middle", "abcde", "abde", { from: 2, to: 3, insert: "" }],
    ["a word wrapped", "a cat sat", "a **cat** sat", { from: 2, to: 5, insert: "**cat**" }],
    ["repeated letters", "aaa", "aaaa", { from: 3, to: 3, insert: "a" }],
    ["everything replaced", "abc", "xyz", { from: 0, to: 3, insert: "xyz" }],
    ["emptied", "abc", "", { from: 0, to: 3, insert: "" }],
    ["from empty", "", "abc", { from: 0, to: 0, insert: "abc" }],
    // The same high surrogate starts both emoji: the change must not cut the pair apart.
    ["a surrogate pair kept whole", "x😀y", "x😃y", { from: 1, to: 3, insert: "😃" }],
  ])("%s", (_name, previous, next, expected) => {
    const change = textChange(previous, next);
    expect(change).toEqual(expected);
    if (change) expect(previous.slice(0, change.from) + change.insert + previous.slice(change.to)).toBe(next);
  });
});

describe("applyChanges", () => {
  it.each([
    ["one key at the end", "abc", [{ from: 3, insert: "d" }]],
    ["a deletion", "abcdef", [{ from: 1, to: 3 }]],
    [
      "several changes at once",
      "one two three",
      [
        { from: 0, to: 3, insert: "1" },
        { from: 8, insert: "+" },
      ],
    ],
    ["a new line", "ab", [{ from: 1, insert: "\n" }]],
    ["everything replaced", "old text", [{ from: 0, to: 8, insert: "new\ntext" }]],
  ])("%s gives the editor's own text", (_name, text, changes) => {
    const state = EditorState.create({ doc: text });
    const update = state.update({ changes });
    expect(applyChanges(text, update.changes)).toBe(update.state.doc.toString());
  });
});

describe("editorText", () => {
  it.each([
    ["a\nb", "a\nb"],
    ["a\r\nb\r\n", "a\nb\n"],
    ["a\rb", "a\nb"],
    ["a\r\r\nb", "a\n\nb"],
  ])("%j is held as %j, as the editor splits lines", (text, expected) => {
    expect(editorText(text)).toBe(expected);
    expect(EditorState.create({ doc: text }).doc.toString()).toBe(expected);
  });
});

describe("clampSelection", () => {
  it.each([
    [2, 5, 10, { start: 2, end: 5 }],
    [5, 2, 10, { start: 2, end: 5 }],
    [-3, 40, 10, { start: 0, end: 10 }],
    [Number.NaN, 4, 10, { start: 0, end: 4 }],
    [12, 12, 0, { start: 0, end: 0 }],
  ])("(%d, %d) within %d", (start, end, length, expected) => {
    expect(clampSelection(start, end, length)).toEqual(expected);
  });
});

describe("the editor's keys", () => {
  it("Ctrl+Z undoes, Ctrl+Y and Ctrl+Shift+Z redo", () => {
    expect(Object.fromEntries(EDITOR_KEYS.map(({ key, action }) => [key, action]))).toEqual({
      "Mod-z": "undo",
      "Mod-y": "redo",
      "Mod-Shift-z": "redo",
    });
  });
});
