import { describe, expect, it } from "vitest";
import { EDIT_HISTORY_LIMIT, EditHistories } from "./editHistory";

/** Applies edits to a text the way the documents view does, answering the texts seen. */
function typeAll(history: EditHistories, path: string, start: string, texts: string[]): string {
  let current = start;
  for (const text of texts) {
    history.record(path, current, text);
    current = text;
  }
  return current;
}

describe("EditHistories", () => {
  it("steps back one change at a time and forward again", () => {
    const history = new EditHistories();
    let text = typeAll(history, "a.md", "", ["a", "ab", "abc"]);
    const seen: string[] = [];
    for (let step = 0; step < 4; step += 1) {
      const back = history.undo("a.md", text);
      if (back === null) break;
      seen.push(back);
      text = back;
    }
    expect(seen).toEqual(["ab", "a", ""]);
    expect(history.canUndo("a.md")).toBe(false);
    expect(history.undo("a.md", text)).toBeNull();
    expect(history.redo("a.md", text)).toBe("a");
    expect(history.redo("a.md", "a")).toBe("ab");
    expect(history.redo("a.md", "ab")).toBe("abc");
    expect(history.redo("a.md", "abc")).toBeNull();
  });

  it("empties Redo when a new edit follows an Undo", () => {
    const history = new EditHistories();
    const text = typeAll(history, "a.md", "", ["one", "two"]);
    const back = history.undo("a.md", text)!;
    expect(history.canRedo("a.md")).toBe(true);
    history.record("a.md", back, "one!");
    expect(history.canRedo("a.md")).toBe(false);
    expect(history.redo("a.md", "one!")).toBeNull();
    expect(history.undo("a.md", "one!")).toBe("one");
  });

  it("records nothing for an edit that leaves the text unchanged, and keeps Redo", () => {
    const history = new EditHistories();
    typeAll(history, "a.md", "", ["x"]);
    history.undo("a.md", "x");
    history.record("a.md", "", "");
    expect(history.canUndo("a.md")).toBe(false);
    expect(history.canRedo("a.md")).toBe(true);
  });

  it("keeps at most 100 entries: the 101st change drops the oldest", () => {
    const history = new EditHistories();
    const texts = Array.from({ length: EDIT_HISTORY_LIMIT + 1 }, (_, index) => `v${index + 1}`);
    let text = typeAll(history, "a.md", "v0", texts);
    const undone: string[] = [];
    for (let back = history.undo("a.md", text); back !== null; back = history.undo("a.md", text)) {
      undone.push(back);
      text = back;
    }
    expect(EDIT_HISTORY_LIMIT).toBe(100);
    expect(undone).toHaveLength(100);
    expect(undone[0]).toBe("v100");
    expect(undone[99]).toBe("v1"); // v0, the oldest, was dropped
  });

  it("keeps each tab's history apart, moves it with a rename and drops it on close", () => {
    const history = new EditHistories();
    typeAll(history, "Notes/a.md", "", ["a1", "a2"]);
    typeAll(history, "Notes/b.md", "", ["b1"]);
    history.move("Notes/a.md", "Notes/Plan.md");
    expect(history.canUndo("Notes/a.md")).toBe(false);
    expect(history.undo("Notes/Plan.md", "a2")).toBe("a1");
    history.drop("Notes/b.md");
    expect(history.canUndo("Notes/b.md")).toBe(false);
    // A tab opened later at a closed tab's path starts without history.
    typeAll(history, "Notes/b.md", "", ["new"]);
    expect(history.undo("Notes/b.md", "new")).toBe("");
    expect(history.undo("Notes/b.md", "")).toBeNull();
  });

  it("a rename onto a path without history leaves none behind", () => {
    const history = new EditHistories();
    typeAll(history, "untitled:1-a", "", ["draft"]);
    history.move("Notes/none.md", "untitled:1-a");
    expect(history.canUndo("untitled:1-a")).toBe(false);
  });
});
