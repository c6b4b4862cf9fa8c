import { describe, expect, it } from "vitest";
import { BINARY_SAMPLE_LENGTH, IMPORT_MAX_BYTES, importFileProblem, importedText, looksBinary } from "./importCheck";
import { normalizePath, samePath, withoutSupportedEnding } from "./paths";
import { renameTarget } from "./rename";
import {
  activeAfterClose,
  cycledPath,
  downloadBaseName,
  draftPath,
  messageLines,
  newDraftTab,
  tabFromRead,
  tabLabel,
  type DocumentTab,
} from "./tabs";
import { DOCUMENT_TEXTS } from "./texts";

const fileTab = (path: string, dailyDate: string | null = null): DocumentTab =>
  tabFromRead({ relativePath: path, content: "", encoding: "utf-8", writableAsUtf8: true }, dailyDate);

describe("path comparison", () => {
  it.each([
    ["Notes/Plan.md", "notes/plan.MD", true],
    ["\\Notes\\Plan.md\\", "Notes/Plan.md", true],
    ["/Daily/2026/01/2026-01-05.md", "daily/2026/01/2026-01-05.md", true],
    ["Notes/Plan.md", "Notes/Plan.markdown", false],
    ["Notes/Plan.md", "Plan.md", false],
    ["Notes/Ärger.md", "notes/ärger.md", true],
  ])("%s and %s are the same: %s", (a, b, same) => {
    expect(samePath(a, b)).toBe(same);
  });

  it("normalises separators and outer slashes only", () => {
    expect(normalizePath("\\\\a\\b//c.md/")).toBe("a/b//c.md");
  });

  it.each([
    ["Plan.md", "Plan"],
    ["Plan.MARKDOWN", "Plan"],
    ["list.txt", "list"],
    ["archive.tar", "archive.tar"],
    ["Plan.md.md", "Plan.md"],
  ])("%s without its ending is %s", (name, bare) => {
    expect(withoutSupportedEnding(name)).toBe(bare);
  });
});

describe("rename target", () => {
  const listed = ["Notes/Plan.md", "Notes/Ideas.txt", "Projects/Road map.markdown", "README.md"];
  it.each([
    ["draft named Plan, Plan.md listed", null, "Plan", { kind: "refused", error: DOCUMENT_TEXTS.nameTaken }],
    ["draft named PLAN, refused in any case", null, "PLAN", { kind: "refused", error: DOCUMENT_TEXTS.nameTaken }],
    ["draft named Week", null, "  Week ", { kind: "target", target: "Notes/Week.md" }],
    ["draft named with its own .md ending", null, "Week.md", { kind: "target", target: "Notes/Week.md" }],
    ["draft named with a .txt ending", null, "Week.txt", { kind: "target", target: "Notes/Week.txt" }],
    ["draft named Plan.md, taken", null, "Plan.md", { kind: "refused", error: DOCUMENT_TEXTS.nameTaken }],
    ["blank name", null, "   ", { kind: "refused", error: DOCUMENT_TEXTS.enterName }],
    ["a slash", "Notes/Plan.md", "a/b", { kind: "refused", error: DOCUMENT_TEXTS.forbiddenCharacters }],
    ["a colon", "Notes/Plan.md", "a:b", { kind: "refused", error: DOCUMENT_TEXTS.forbiddenCharacters }],
    [
      "a control character",
      "Notes/Plan.md",
      "a\u0007b",
      { kind: "refused", error: DOCUMENT_TEXTS.forbiddenCharacters },
    ],
    ["a question mark", "Notes/Plan.md", "why?", { kind: "refused", error: DOCUMENT_TEXTS.forbiddenCharacters }],
    ["dot dot", "Notes/Plan.md", "..", { kind: "refused", error: DOCUMENT_TEXTS.forbiddenCharacters }],
    ["ending in a full stop", "Notes/Plan.md", "plan.", { kind: "refused", error: DOCUMENT_TEXTS.forbiddenCharacters }],
    ["reserved con", "Notes/Plan.md", "con", { kind: "refused", error: DOCUMENT_TEXTS.reservedName }],
    ["reserved LPT9.backup", "Notes/Plan.md", "LPT9.backup", { kind: "refused", error: DOCUMENT_TEXTS.reservedName }],
    ["com10 is not reserved", "Notes/Plan.md", "com10", { kind: "target", target: "Notes/com10.md" }],
    ["console is not reserved", "Notes/Plan.md", "console", { kind: "target", target: "Notes/console.md" }],
    ["case-only change", "Notes/Plan.md", "PLAN", { kind: "unchanged" }],
    ["no change", "Notes/Plan.md", "Plan", { kind: "unchanged" }],
    ["onto another listed note in other case", "Notes/Plan.md", "ideas", { kind: "target", target: "Notes/ideas.md" }],
    ["txt keeps its ending", "Notes/Ideas.txt", "Thoughts", { kind: "target", target: "Notes/Thoughts.txt" }],
    [
      "txt onto a listed txt in other case",
      "Notes/Plan.txt",
      "IDEAS",
      { kind: "refused", error: DOCUMENT_TEXTS.nameTaken },
    ],
    [
      "markdown ending as written",
      "Projects/Road map.markdown",
      "Plan",
      { kind: "target", target: "Projects/Plan.markdown" },
    ],
    ["root file", "README.md", "Read me", { kind: "target", target: "Read me.md" }],
    ["base without an ending gets .md", "Notes/LICENSE", "License", { kind: "target", target: "Notes/License.md" }],
    [
      "typed ending wins over the base ending",
      "Notes/Ideas.txt",
      "Ideas.md",
      { kind: "target", target: "Notes/Ideas.md" },
    ],
  ])("%s", (_name, path, name, expected) => {
    expect(renameTarget({ path, name, listed })).toEqual(expected);
  });
});

describe("tab labels", () => {
  const today = new Date(2026, 2, 14, 10);
  it("numbers drafts from the left and renumbers after a close", () => {
    const drafts = [
      newDraftTab("untitled:1-a"),
      fileTab("Notes/Plan.md"),
      newDraftTab("untitled:2-b"),
      newDraftTab("untitled:3-c"),
    ];
    expect(drafts.map((tab) => tabLabel(drafts, tab, today))).toEqual(["Untitled", "Plan", "Untitled 2", "Untitled 3"]);
    const rest = drafts.slice(1);
    expect(rest.map((tab) => tabLabel(rest, tab, today))).toEqual(["Plan", "Untitled", "Untitled 2"]);
  });

  it.each([
    ["today", fileTab("Daily/2026/03/2026-03-14.md", "2026-03-14"), "Today"],
    ["another day", fileTab("Daily/2026/01/2026-01-02.md", "2026-01-02"), "Jan 2"],
    ["markdown file", fileTab("Projects/Road map.markdown"), "Road map"],
    ["text file", fileTab("list.TXT"), "list"],
    ["other file", fileTab("data.csv"), "data.csv"],
  ])("%s", (_name, tab, label) => {
    expect(tabLabel([tab], tab, today, "en-US")).toBe(label);
  });

  it("the tab of today turns into its date after midnight", () => {
    const tab = fileTab("Daily/2026/03/2026-03-14.md", "2026-03-14");
    expect(tabLabel([tab], tab, new Date(2026, 2, 14, 23, 59), "en-US")).toBe("Today");
    expect(tabLabel([tab], tab, new Date(2026, 2, 15, 0, 0), "en-US")).toBe("Mar 14");
  });

  it('downloads are named after the file, "Untitled" for a draft', () => {
    expect(downloadBaseName(fileTab("Notes/Plan.markdown"))).toBe("Plan");
    expect(downloadBaseName(newDraftTab("untitled:1-a"))).toBe("Untitled");
  });

  it("draft paths carry the time and random base-36 characters", () => {
    expect(draftPath(1700000000000, () => 0.5)).toMatch(/^untitled:1700000000000-[0-9a-z]+$/);
  });

  it("a file that is not UTF-8 opens read-only with its encoding named", () => {
    const tab = tabFromRead({ relativePath: "a.md", content: "x", encoding: "utf-8-bom", writableAsUtf8: false }, null);
    expect(tab.writable).toBe(false);
    expect(tab.message).toBe("utf-8-bom file opened read-only until explicit UTF-8 conversion is supported.");
  });
});

describe("tab row moves", () => {
  const row = ["A.md", "B.md", "C.md"].map((path) => fileTab(path));
  it.each([
    ["the active middle tab: right neighbour", "B.md", "B.md", "C.md"],
    ["the active last tab: left neighbour", "C.md", "C.md", "B.md"],
    ["the active first tab", "A.md", "A.md", "B.md"],
    ["an inactive tab keeps the active one", "A.md", "C.md", "C.md"],
    ["in another letter case", "b.MD", "B.md", "C.md"],
  ])("closing %s", (_name, closing, active, expected) => {
    expect(activeAfterClose(row, closing, active)).toBe(expected);
  });

  it("closing the only tab leaves none", () => {
    expect(activeAfterClose([row[0]], "A.md", "A.md")).toBeNull();
  });

  it.each([
    ["A.md", "next", "B.md"],
    ["C.md", "next", "A.md"],
    ["A.md", "previous", "C.md"],
    [null, "next", "A.md"],
    [null, "previous", "C.md"],
  ] as const)("from %s, %s gives %s", (active, direction, expected) => {
    expect(cycledPath(row, active, direction)).toBe(expected);
  });

  it("cycling an empty row gives nothing", () => {
    expect(cycledPath([], null, "next")).toBeNull();
  });
});

describe("import checks", () => {
  it.each([
    ["exactly 5 MB of Markdown", { name: "a.md", size: IMPORT_MAX_BYTES, type: "" }, null],
    [
      "one byte more",
      { name: "a.md", size: IMPORT_MAX_BYTES + 1, type: "text/markdown" },
      DOCUMENT_TEXTS.importTooLarge,
    ],
    [
      "a large Word file: size first",
      { name: "a.docx", size: IMPORT_MAX_BYTES + 1, type: "" },
      DOCUMENT_TEXTS.importTooLarge,
    ],
    ["a Word file", { name: "Report.DOCX", size: 10, type: "text/plain" }, DOCUMENT_TEXTS.importRichDocument],
    ["a Pages file", { name: "a.pages", size: 10, type: "" }, DOCUMENT_TEXTS.importRichDocument],
    ["a PDF", { name: "a.pdf", size: 10, type: "application/pdf" }, DOCUMENT_TEXTS.importRichDocument],
    ["an image", { name: "a.png", size: 10, type: "image/png" }, DOCUMENT_TEXTS.importWrongType],
    ["no extension, no type", { name: "README", size: 10, type: "" }, DOCUMENT_TEXTS.importWrongType],
    ["a CSV with a text type", { name: "a.csv", size: 10, type: "text/csv" }, null],
    ["Markdown without a type", { name: "a.Markdown", size: 10, type: "" }, null],
    ["text", { name: "a.txt", size: 10, type: "text/plain" }, null],
  ])("%s", (_name, file, expected) => {
    expect(importFileProblem(file)).toBe(expected);
  });

  const withControls = (count: number) => "\u0001".repeat(count) + "a".repeat(BINARY_SAMPLE_LENGTH - count);
  it.each([
    ["empty text", "", false],
    ["a NUL", "plain\u0000text", true],
    ["a NUL after the sample", "a".repeat(BINARY_SAMPLE_LENGTH) + "\u0000", false],
    ["165 control characters in 8,192", withControls(165), true],
    ["163 control characters in 8,192", withControls(163), false],
    ["tabs, line feeds and carriage returns", "\t\n\r\u000b\u000c".repeat(1000), false],
    ["escape characters", "\u001b".repeat(10) + "abc", true],
    ["controls only after the sample", "a".repeat(BINARY_SAMPLE_LENGTH) + "\u0001".repeat(1000), false],
  ])("%s looks binary: %s", (_name, text, binary) => {
    expect(looksBinary(text)).toBe(binary);
  });

  it("drops a leading byte-order mark and refuses binary text", () => {
    expect(importedText("\uFEFF# Title")).toEqual({ ok: true, text: "# Title" });
    expect(importedText("a\uFEFFb")).toEqual({ ok: true, text: "a\uFEFFb" });
    expect(importedText("\u0000")).toEqual({ ok: false, error: DOCUMENT_TEXTS.importBinary });
  });
});

describe("the message line", () => {
  const readOnly = DOCUMENT_TEXTS.readOnlyNote("utf-16le");
  it.each([
    ["nothing to say", null, null, []],
    ["the tab's own message", readOnly, null, [readOnly]],
    ["the view's message", null, "The file could not be opened.", ["The file could not be opened."]],
    // A failed open stays in sight while a read-only note is active: a second line.
    ["both, the tab's first", readOnly, "The file could not be opened.", [readOnly, "The file could not be opened."]],
    ["the same text once", "Saved elsewhere.", "Saved elsewhere.", ["Saved elsewhere."]],
  ])("%s", (_name, tabMessage, viewMessage, expected) => {
    expect(messageLines(tabMessage, viewMessage)).toEqual(expected);
  });
});
