import { describe, expect, it } from "vitest";
import { applyFormat, type FormatCommand } from "./formatting";

/** Marks a selection with « and » in a text, so cases read as the user sees them. */
function parse(marked: string): { text: string; start: number; end: number } {
  const start = marked.indexOf("«");
  const end = marked.indexOf("»") - 1;
  return { text: marked.replace("«", "").replace("»", ""), start, end };
}

function show(text: string, start: number, end: number): string {
  return `${text.slice(0, start)}«${text.slice(start, end)}»${text.slice(end)}`;
}

describe("applyFormat", () => {
  it.each<[FormatCommand, string, string]>([
    // Wrap: the body stays selected.
    ["bold", "a «cat» sat", "a **«cat»** sat"],
    ["bold", "a «»sat", "a **«bold text»**sat"],
    ["italic", "«word»", "*«word»*"],
    ["italic", "«»", "*«italic text»*"],
    ["bold", "**«cat»**", "****«cat»****"],
    // Code: inline for one line, a fenced block when the selection holds a line feed.
    ["code", "run «make» now", "run `«make»` now"],
    ["code", "«»", "`«code»`"],
    ["code", "x\n«a\nb»\ny", "x\n```\n«a\nb»\n```\ny"],
    ["code", "«a\n»", "```\n«a\n»\n```"],
    // Link: the label stays selected.
    ["link", "see «site»", "see [«site»](https://)"],
    ["link", "«»", "[«link text»](https://)"],
    // Lines: every line gets the prefix and the whole replacement is selected.
    ["heading", "«Title»", "«## Title»"],
    ["heading", "«## Title»", "«## ## Title»"],
    ["heading", "x «»", "x «## Heading»"],
    ["bullet", "«a\nb»", "«- a\n- b»"],
    ["bullet", "«»", "«- List item»"],
    ["numbered", "«a\nb\nc»", "«1. a\n2. b\n3. c»"],
    ["numbered", "«»", "«1. List item»"],
    ["numbered", "«1. a»", "«1. 1. a»"],
    ["checklist", "«buy milk\n\ncall»", "«- [ ] buy milk\n- [ ] \n- [ ] call»"],
    ["checklist", "«»", "«- [ ] Task»"],
    ["quote", "«said\nthis»", "«> said\n> this»"],
    ["quote", "end«»", "end«> Quote»"],
    // Only the selection changes; a selection in the middle of a line is prefixed where it starts.
    ["bullet", "ab«cd»ef", "ab«- cd»ef"],
  ])("%s: %j → %j", (command, before, after) => {
    const { text, start, end } = parse(before);
    const result = applyFormat(text, start, end, command);
    expect(show(result.text, result.selectionStart, result.selectionEnd)).toBe(after);
  });

  it("selects exactly the nine characters of the bold placeholder", () => {
    const result = applyFormat("", 0, 0, "bold");
    expect(result).toEqual({ text: "**bold text**", selectionStart: 2, selectionEnd: 11 });
  });

  it("keeps CR LF line ends inside lines, splitting only at LF", () => {
    const result = applyFormat("a\r\nb", 0, 4, "quote");
    expect(result.text).toBe("> a\r\n> b");
  });

  it.each([
    [5, 2, "a **cat** sat", 4, 7], // a backwards selection is read from its start
    [-5, 5, "**a cat** sat", 2, 7], // offsets are kept inside the text
    [2, 99, "a **cat sat**", 4, 11],
  ])("reads the selection %i..%i sensibly", (start, end, text, selectionStart, selectionEnd) => {
    expect(applyFormat("a cat sat", start, end, "bold")).toEqual({ text, selectionStart, selectionEnd });
  });
});
