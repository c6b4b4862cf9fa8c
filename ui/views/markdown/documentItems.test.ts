import { describe, expect, it } from "vitest";
import {
  WIKI_NOTE_MESSAGES,
  checklistItemOnLine,
  parseChecklistItems,
  scanDocument,
  parseWikiLinks,
  resolveWikiLink,
  toggleChecklistItem,
  wikiLinkTargets,
  wikiNoteProblem,
} from "./documentItems";

describe("parseChecklistItems", () => {
  it.each([
    ["- [ ] buy milk", [{ line: 0, checked: false, text: "buy milk" }]],
    ["- [x] done", [{ line: 0, checked: true, text: "done" }]],
    ["- [X] Done", [{ line: 0, checked: true, text: "Done" }]],
    ["  - [ ] indented", [{ line: 0, checked: false, text: "indented" }]],
    ["\t- [x]\tafter a tab", [{ line: 0, checked: true, text: "after a tab" }]],
    ["- [ ]   spaced  ", [{ line: 0, checked: false, text: "spaced  " }]],
    ["- [ ] ", [{ line: 0, checked: false, text: "" }]],
    // Not items: no white space after "]", another mark, no hyphen, text before the hyphen.
    ["- [ ]tight", []],
    ["- [x]tight", []],
    ["- [y] other", []],
    ["* [ ] star", []],
    ["-[ ] no space", []],
    ["text - [ ] inside", []],
    ["- [  ] two spaces", []],
    ["- [ ]", []],
  ])("%j", (text, items) => {
    expect(parseChecklistItems(text)).toEqual(items);
  });

  it("numbers lines across LF and CR LF ends and finds every item", () => {
    const text = "# Plan\r\n- [ ] one\r\ntext - [ ] no\n\n  - [x] two\r\n- [ ]three\n- [X] four";
    expect(parseChecklistItems(text)).toEqual([
      { line: 1, checked: false, text: "one" },
      { line: 4, checked: true, text: "two" },
      { line: 6, checked: true, text: "four" },
    ]);
  });

  it("finds items on consecutive lines and on the first and last line", () => {
    const text = "- [ ] a\n- [ ] b\n- [x] c";
    expect(parseChecklistItems(text).map((item) => item.line)).toEqual([0, 1, 2]);
  });
});

describe("checklistItemOnLine", () => {
  it.each([
    ["a\r\n  - [X] b\nc", 1, { line: 1, checked: true, text: "b" }],
    ["a\n- [ ]b", 1, null],
    ["a", 3, null],
  ])("%j line %i → %j", (text, line, item) => {
    expect(checklistItemOnLine(text, line)).toEqual(item);
  });
});

describe("parseWikiLinks", () => {
  it.each([
    ["[[Plan]] and [[plan]] and [[ Plan ]]", ["Plan", "plan"]],
    ["[[a]] [[b]] [[a]]", ["a", "b"]],
    ["[[ ]] [[]] [[   x ]]", ["x"]],
    ["[[broken\nlink]] [[ok]]", ["ok"]],
    ["[[a]b]] [[c]]", ["c"]],
    ["no links [here] [[unclosed", []],
    ["[[Meeting notes 2026]]", ["Meeting notes 2026"]],
  ])("%j → %j", (text, links) => {
    expect(parseWikiLinks(text)).toEqual(links);
  });
});

describe("toggleChecklistItem", () => {
  it.each([
    ["- [ ] a", 0, "- [x] a"],
    ["- [x] a", 0, "- [ ] a"],
    ["- [X] a", 0, "- [ ] a"],
    ["  - [ ] indented", 0, "  - [x] indented"],
    ["first\n- [ ]  two spaces\nlast", 1, "first\n- [x]  two spaces\nlast"],
    // CR LF comes back as LF.
    ["a\r\n- [ ] b\r\nc", 1, "a\n- [x] b\nc"],
    // A line that is not an item, or no such line: unchanged.
    ["a\n- [ ]b", 1, "a\n- [ ]b"],
    ["a", 5, "a"],
  ])("%j line %i → %j", (text, line, after) => {
    expect(toggleChecklistItem(text, line)).toBe(after);
  });

  it("changes only the ticked line of a long list", () => {
    const lines = Array.from({ length: 50 }, (_, index) => `- [ ] item ${index}`);
    const after = toggleChecklistItem(lines.join("\n"), 17).split("\n");
    expect(after[17]).toBe("- [x] item 17");
    expect(after.filter((line, index) => line !== lines[index])).toHaveLength(1);
  });
});

describe("wiki link targets", () => {
  const files = [
    { relativePath: "Daily/2026/02/2026-02-01.md" },
    { relativePath: "Notes/plan.md" },
    { relativePath: "Archive/Plan.txt" },
    { relativePath: "Notes/Ideas.markdown" },
    { relativePath: "Notes/Report.pdf.md" },
    { relativePath: "Projects\\Roadmap.MD" },
  ];
  const targets = wikiLinkTargets(files);

  it.each([
    ["Plan", "Notes/plan.md"],
    ["plan", "Notes/plan.md"],
    ["PLAN", "Notes/plan.md"],
    ["ideas", "Notes/Ideas.markdown"],
    ["Report.pdf", "Notes/Report.pdf.md"],
    ["roadmap", "Projects\\Roadmap.MD"],
    ["2026-02-01", "Daily/2026/02/2026-02-01.md"],
    ["Plan.md", null],
    ["Notes/plan", null],
    ["Missing", null],
  ])("%j opens %j", (link, path) => {
    expect(resolveWikiLink(link, targets)).toBe(path);
  });
});

describe("wikiNoteProblem", () => {
  it.each([
    ["Plan", null],
    ["Meeting notes 2026", null],
    ["Plan.v2", null],
    ["a/b", WIKI_NOTE_MESSAGES.forbiddenCharacters],
    ["..\\..\\outside", WIKI_NOTE_MESSAGES.forbiddenCharacters],
    ["What?", WIKI_NOTE_MESSAGES.forbiddenCharacters],
    ["a:b", WIKI_NOTE_MESSAGES.forbiddenCharacters],
    ["tab\there", WIKI_NOTE_MESSAGES.forbiddenCharacters],
    ["..", WIKI_NOTE_MESSAGES.forbiddenCharacters],
    ["CON", WIKI_NOTE_MESSAGES.reservedName],
    ["lpt9.notes", WIKI_NOTE_MESSAGES.reservedName],
    ["console", null],
  ])("%j → %j", (link, problem) => {
    expect(wikiNoteProblem(link)).toBe(problem);
  });
});

describe("scanDocument", () => {
  it("answers the items and links of a text, the same answer again for a recent text", () => {
    const first = "- [ ] one\nsee [[Plan]]";
    const scanned = scanDocument(first);
    expect(scanned).toEqual({ items: parseChecklistItems(first), links: ["Plan"] });
    for (let index = 0; index < 3; index += 1) scanDocument(`other ${index} [[X${index}]]`);
    expect(scanDocument(`${first}`)).toBe(scanned);
    // Four newer texts push it out; it is scanned again, with the same result.
    for (let index = 0; index < 4; index += 1) scanDocument(`newer ${index}`);
    const again = scanDocument(first);
    expect(again).not.toBe(scanned);
    expect(again).toEqual(scanned);
  });
});
