import { describe, expect, it } from "vitest";
import { TYPING_SCROLL_ROOM, typingScrollTop } from "./typingScroll";

describe("typingScrollTop", () => {
  // A view 500 px high whose visible text ends at 600 in page coordinates, lines 20 px, margin 5 px.
  const LINE = 20;
  const BOTTOM = 600;
  const HEIGHT = 500;
  const MARGIN = 5;
  const room = Math.floor(HEIGHT * TYPING_SCROLL_ROOM) - MARGIN;
  it.each([
    ["the caret well inside the view", 400, null],
    ["the caret a line above the bottom", BOTTOM - MARGIN - LINE, null],
    ["the caret on the last visible line (the browser scrolled it in)", BOTTOM - MARGIN, 1000 + room],
    ["a new line just past the bottom", BOTTOM + LINE - MARGIN, 1000 + LINE + room],
    ["a line and a half past", BOTTOM + 1.5 * LINE, 1000 + 1.5 * LINE + MARGIN + room],
    ["a jump far below (Ctrl+End, a paste)", BOTTOM + 10 * LINE, null],
  ])("%s", (_name, caretBottom, expected) => {
    expect(typingScrollTop(caretBottom, LINE, BOTTOM, HEIGHT, 1000, MARGIN)).toBe(expected);
  });
});
