import { ensureSyntaxTree } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { highlightTree } from "@lezer/highlight";
import { describe, expect, it } from "vitest";
import { findAndReplace, MATCH_COLOURS } from "./findBar";
import {
  CODE_BACKGROUND,
  MARKDOWN_COLOURS,
  NOTE_BACKGROUNDS,
  contrastRatio,
  markdownHighlight,
  markdownStyling,
} from "./markdownStyle";

/** The styled pieces of `text`: each piece's text with the classes the highlight style gives it. */
function styledPieces(text: string): { text: string; classes: string }[] {
  const state = EditorState.create({ doc: text, extensions: [markdownStyling(), findAndReplace()] });
  const tree = ensureSyntaxTree(state, state.doc.length, 5000)!;
  const pieces: { text: string; classes: string }[] = [];
  highlightTree(tree, markdownHighlight, (from, to, classes) => pieces.push({ text: text.slice(from, to), classes }));
  return pieces;
}

/** The rule text behind the classes of the piece `piece` of `text`. */
function ruleOf(text: string, piece: string): string {
  const found = styledPieces(text).find((candidate) => candidate.text.trim() === piece);
  if (!found) throw new Error(`${JSON.stringify(piece)} is not styled in ${JSON.stringify(text)}`);
  const rules = markdownHighlight.module?.getRules() ?? "";
  return found.classes
    .split(" ")
    .map((name) => rules.split("\n").find((rule) => rule.includes(`.${name}`)) ?? "")
    .join(" ");
}

describe("Markdown shown as Markdown", () => {
  it.each([
    ["a level 1 heading is larger and bold", "# Title", "Title", /font-weight: 700.*font-size: 1\.45em/],
    ["a level 2 heading is larger and bold", "## Part", "Part", /font-weight: 700.*font-size: 1\.3em/],
    ["the heading mark is coloured", "## Part", "##", /var\(--kd-md-mark\)/],
    ["strong text is bold", "a **big** b", "big", /font-weight: 700/],
    ["emphasis is italic", "a *soft* b", "soft", /font-style: italic/],
    ["inline code is coloured on a tint", "run `ls -l` now", "ls -l", /var\(--kd-md-code\).*var\(--kd-md-code-bg\)/],
    ["fenced code is coloured", "```\nlet x = 1;\n```", "let x = 1;", /var\(--kd-md-code\)/],
    ["a link is underlined", "see [the site](https://example.org)", "the site", /var\(--kd-md-link\).*underline/],
    ["a wiki link is its own colour", "see [[Plan]] today", "[[Plan]]", /var\(--kd-md-wikiLink\).*underline/],
    ["a list marker is coloured", "- milk", "-", /var\(--kd-md-mark\)/],
    ["a checklist box is coloured", "- [ ] call", "[ ]", /var\(--kd-md-task\)/],
    ["a ticked box is coloured", "- [x] called", "[x]", /var\(--kd-md-task\)/],
    ["a quote is italic and muted", "> wise words", "wise words", /var\(--kd-md-quote\).*italic/],
  ])("%s", (_name, text, piece, rule) => {
    expect(ruleOf(text, piece)).toMatch(rule);
  });

  it.each([
    ["[[]] is no wiki link", "[[]]"],
    ["a line feed ends a wiki link", "[[Pl\nan]]"],
    ["a single bracket is no wiki link", "[Plan]"],
  ])("%s", (_name, text) => {
    expect(styledPieces(text).some((piece) => /kd-md-wikiLink/.test(ruleOf(text, piece.text)))).toBe(false);
  });

  it("keeps every character: the parse covers the text and adds nothing to it", () => {
    const text = "# T\n\n- [ ] a **b** `c` [[D]] [e](https://f)\n> g\n";
    const state = EditorState.create({ doc: text, extensions: markdownStyling() });
    expect(ensureSyntaxTree(state, text.length, 5000)!.length).toBe(text.length);
    expect(state.doc.toString()).toBe(text);
  });
});

describe("the colours read well", () => {
  const cases = (["light", "dark"] as const).flatMap((mode) => [
    ...Object.entries(MARKDOWN_COLOURS).flatMap(([name, pair]) =>
      NOTE_BACKGROUNDS[mode].map((background) => [`${mode} ${name} on ${background}`, pair[mode], background] as const),
    ),
    [`${mode} code on its tint`, MARKDOWN_COLOURS.code[mode], CODE_BACKGROUND[mode]] as const,
    ...Object.entries(MATCH_COLOURS).map(
      ([name, pair]) =>
        [`${mode} text on the ${name} mark`, mode === "light" ? "#0f172a" : "#f1f5f9", pair[mode]] as const,
    ),
  ]);
  it.each(cases)("%s: at least 4.5:1", (_name, foreground, background) => {
    expect(contrastRatio(foreground, background)).toBeGreaterThanOrEqual(4.5);
  });

  it.each([
    ["#000000", "#ffffff", 21],
    ["#ffffff", "#ffffff", 1],
    ["#767676", "#ffffff", 4.54],
  ])("contrast of %s on %s is %d", (foreground, background, ratio) => {
    expect(contrastRatio(foreground, background)).toBeCloseTo(ratio, 1);
  });
});
