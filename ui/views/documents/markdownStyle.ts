import { parser as commonmarkParser, Strikethrough, TaskList } from "@lezer/markdown";
import {
  defineLanguageFacet,
  HighlightStyle,
  indentNodeProp,
  Language,
  LanguageSupport,
  languageDataProp,
  syntaxHighlighting,
} from "@codemirror/language";
import { EditorView } from "@codemirror/view";
import { tags, type Tag } from "@lezer/highlight";
import type { MarkdownConfig } from "@lezer/markdown";
import type { Extension } from "@codemirror/state";

/**
 * Markdown shown as Markdown while the text stays plain: the incremental Lezer Markdown parser marks
 * headings, emphasis, code, links, wiki links, list markers, checklist boxes and
 * quotes, and the highlight style below colours them. Nothing is hidden or replaced: every character
 * of the note is drawn as it is saved.
 */

/** The tag of a `[[wiki link]]`. */
const wikiLinkTag: Tag = tags.special(tags.link);

/**
 * `[[`, one or more characters that are neither `]` nor a line feed, `]]`: the same rule as the
 * tasks-and-links panel's list of links.
 */
const wikiLinks: MarkdownConfig = {
  defineNodes: [{ name: "WikiLink", style: wikiLinkTag }],
  parseInline: [
    {
      name: "WikiLink",
      before: "Link",
      parse(cx, next, pos) {
        if (next !== 91 || cx.char(pos + 1) !== 91) return -1;
        for (let at = pos + 2; at < cx.end; at += 1) {
          const code = cx.char(at);
          if (code === 10) return -1;
          if (code === 93)
            return at > pos + 2 && cx.char(at + 1) === 93 ? cx.addElement(cx.elt("WikiLink", pos, at + 2)) : -1;
        }
        return -1;
      },
    },
  ],
};

/** Text colours of the Markdown marks: on the light note (white) and the dark one (slate 900/950). */
export const MARKDOWN_COLOURS = {
  mark: { light: "#6d28d9", dark: "#c4b5fd" }, // heading, list, quote and emphasis marks
  code: { light: "#9f1239", dark: "#fda4af" },
  link: { light: "#1d4ed8", dark: "#93c5fd" },
  wikiLink: { light: "#0f766e", dark: "#5eead4" },
  task: { light: "#92400e", dark: "#fcd34d" },
  quote: { light: "#475569", dark: "#cbd5e1" },
} as const;

/** The backgrounds a note is drawn on: the editor's card, and the page in focus mode. */
export const NOTE_BACKGROUNDS = {
  light: ["#ffffff", "#f8fafc"],
  dark: ["#0f172a", "#020617"],
} as const;

/** The tint behind inline code (drawn over the note's background). */
export const CODE_BACKGROUND = { light: "#f1f5f9", dark: "#1e293b" } as const;

type Colour = keyof typeof MARKDOWN_COLOURS;
const colour = (name: Colour) => `var(--kd-md-${name})`;
const variables = (mode: "light" | "dark") =>
  Object.fromEntries([
    ...Object.entries(MARKDOWN_COLOURS).map(([name, pair]) => [`--kd-md-${name}`, pair[mode]]),
    ["--kd-md-code-bg", CODE_BACKGROUND[mode]],
  ]);

export const markdownHighlight = HighlightStyle.define([
  { tag: tags.heading1, fontWeight: "700", fontSize: "1.45em" },
  { tag: tags.heading2, fontWeight: "700", fontSize: "1.3em" },
  { tag: tags.heading3, fontWeight: "700", fontSize: "1.15em" },
  { tag: [tags.heading4, tags.heading5, tags.heading6], fontWeight: "700" },
  { tag: tags.strong, fontWeight: "700" },
  { tag: tags.emphasis, fontStyle: "italic" },
  { tag: tags.strikethrough, textDecoration: "line-through" },
  { tag: tags.monospace, color: colour("code"), backgroundColor: "var(--kd-md-code-bg)", borderRadius: "3px" },
  { tag: [tags.link, tags.url], color: colour("link"), textDecoration: "underline" },
  { tag: wikiLinkTag, color: colour("wikiLink"), textDecoration: "underline" },
  { tag: tags.processingInstruction, color: colour("mark"), fontWeight: "600" },
  { tag: tags.atom, color: colour("task"), fontWeight: "700" },
  { tag: tags.quote, color: colour("quote"), fontStyle: "italic" },
  { tag: tags.labelName, color: colour("mark") },
]);

// The colours follow the page's theme (the "dark" class on the root), not a setting of the editor.
const colourTheme = EditorView.theme({
  "&": variables("light"),
  ".dark &": variables("dark"),
});

/**
 * The note editor's Markdown language: CommonMark with checklists, strikethrough and wiki links.
 * GitHub's other inline extensions (autolinks, tables, emoji, sub- and superscript) cost parsing time
 * on every key press. Built as lang-markdown builds its CommonMark language, without the HTML inside
 * Markdown: loading lang-markdown builds the HTML, CSS and JavaScript grammars for that at once (a
 * good part of the page's start in the window), and a note draws its HTML as plain text anyway.
 * Keys stay those of a text field, pasting stays plain text, no completion pop-ups.
 */
const markdownData = defineLanguageFacet({ commentTokens: { block: { open: "<!--", close: "-->" } } });

/** The parser of the note editor's Markdown language (the one `markdownStyling` parses with). */
export const markdownParser = commonmarkParser.configure([
  TaskList,
  Strikethrough,
  wikiLinks,
  { props: [indentNodeProp.add({ Document: () => null }), languageDataProp.add({ Document: markdownData })] },
]);

const markdownLanguage = new Language(markdownData, markdownParser, [], "markdown");

/** The note editor's Markdown: language (GitHub flavour plus wiki links), highlighting, colours. */
export function markdownStyling(): Extension {
  return [new LanguageSupport(markdownLanguage), syntaxHighlighting(markdownHighlight), colourTheme];
}

/** The colours of the Markdown marks and the rules of the highlight style, without the language. */
export function markdownColours(): Extension {
  return [markdownHighlight.module ? EditorView.styleModule.of(markdownHighlight.module) : [], colourTheme];
}

/** The contrast ratio of two "#rrggbb" colours (1 to 21). */
export function contrastRatio(foreground: string, background: string): number {
  const luminance = (hex: string) => {
    const [r, g, b] = [1, 3, 5].map((at) => {
      const channel = parseInt(hex.slice(at, at + 2), 16) / 255;
      return channel <= 0.04045 ? channel / 12.92 : ((channel + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [high, low] = [luminance(foreground), luminance(background)].sort((a, b) => b - a);
  return (high + 0.05) / (low + 0.05);
}
