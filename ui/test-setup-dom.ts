import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

// How long findBy and waitFor wait at most: a deadline, not a speed check, so a loaded machine
// (the test command runs several suites at once) does not fail a view that is only slow to draw.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => {
  cleanup();
  window.localStorage.clear();
});

// jsdom does no layout and gives text ranges no boxes; the note editor (CodeMirror) measures them.
if (typeof Range !== "undefined" && !Range.prototype.getClientRects) {
  const emptyRects = () => Object.assign([] as DOMRect[], { item: () => null }) as unknown as DOMRectList;
  Range.prototype.getClientRects = emptyRects;
  Range.prototype.getBoundingClientRect = () => new DOMRect(0, 0, 0, 0);
}
