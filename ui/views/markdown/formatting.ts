/** The formatting commands of the Markdown toolbar: each inserts or wraps syntax around the selection. */

export type FormatCommand =
  "heading" | "bold" | "italic" | "link" | "bullet" | "numbered" | "checklist" | "code" | "quote";

interface FormatResult {
  text: string;
  selectionStart: number;
  selectionEnd: number;
}

/** The web address prefix a new link starts with, ready for the address to be typed. */
const LINK_ADDRESS_PREFIX = "https://";

type Rule =
  | { kind: "wrap"; prefix: string; suffix: string; placeholder: string }
  | { kind: "lines"; prefix: (lineIndex: number) => string; placeholder: string }
  | { kind: "link"; placeholder: string };

const linePrefix = (prefix: string) => () => prefix;

const RULES: Record<Exclude<FormatCommand, "code">, Rule> = {
  heading: { kind: "lines", prefix: linePrefix("## "), placeholder: "Heading" },
  bold: { kind: "wrap", prefix: "**", suffix: "**", placeholder: "bold text" },
  italic: { kind: "wrap", prefix: "*", suffix: "*", placeholder: "italic text" },
  link: { kind: "link", placeholder: "link text" },
  bullet: { kind: "lines", prefix: linePrefix("- "), placeholder: "List item" },
  numbered: { kind: "lines", prefix: (index) => `${index + 1}. `, placeholder: "List item" },
  checklist: { kind: "lines", prefix: linePrefix("- [ ] "), placeholder: "Task" },
  quote: { kind: "lines", prefix: linePrefix("> "), placeholder: "Quote" },
};

const INLINE_CODE: Rule = { kind: "wrap", prefix: "`", suffix: "`", placeholder: "code" };
const CODE_BLOCK: Rule = { kind: "wrap", prefix: "```\n", suffix: "\n```", placeholder: "code" };

function ruleFor(command: FormatCommand, selected: string): Rule {
  if (command === "code") return selected.includes("\n") ? CODE_BLOCK : INLINE_CODE;
  return RULES[command];
}

/**
 * Applies a command to `text` with the selection from `start` to `end`. Syntax is only ever added:
 * a line that already carries the prefix gets a second one. With nothing selected the command's
 * placeholder is inserted and selected, ready to be typed over.
 */
export function applyFormat(text: string, start: number, end: number, command: FormatCommand): FormatResult {
  const clamp = (offset: number) => Math.min(Math.max(0, Math.trunc(offset) || 0), text.length);
  const from = Math.min(clamp(start), clamp(end));
  const to = Math.max(clamp(start), clamp(end));
  const selected = text.slice(from, to);
  const rule = ruleFor(command, selected);
  const body = selected === "" ? rule.placeholder : selected;

  let replacement: string;
  let innerStart: number;
  let innerEnd: number;
  switch (rule.kind) {
    case "wrap":
      replacement = rule.prefix + body + rule.suffix;
      innerStart = rule.prefix.length;
      innerEnd = innerStart + body.length;
      break;
    case "lines":
      replacement = body
        .split("\n")
        .map((line, index) => rule.prefix(index) + line)
        .join("\n");
      innerStart = 0;
      innerEnd = replacement.length;
      break;
    case "link":
      replacement = `[${body}](${LINK_ADDRESS_PREFIX})`;
      innerStart = 1;
      innerEnd = 1 + body.length;
      break;
  }
  return {
    text: text.slice(0, from) + replacement + text.slice(to),
    selectionStart: from + innerStart,
    selectionEnd: from + innerEnd,
  };
}
