// The note editor's keys and its find bar end to end in desktop mode: every editing key checked
// against a real text area of the same page (the oracle), Ctrl+A then Backspace and Replace all
// checked on disk through the loopback bridge; screenshots of the coloured Markdown and the find
// bar in both themes.
import assert from "node:assert/strict";
import { existsSync, watch } from "node:fs";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { describe, it } from "node:test";
import { bridgeSkipReason, makeHome, startBridge } from "./support/bridge.mjs";
import { launchBrowser, saveScreenshot } from "./support/browser.mjs";
import { noteEditorOf, noteTextOf } from "./support/note_editor.mjs";
import { pollUntil } from "./support/poll.mjs";

const skip = bridgeSkipReason() ?? false;
const pad = (value) => String(value).padStart(2, "0");
const keyOf = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
const dailyPath = (key) => `Daily/${key.slice(0, 4)}/${key.slice(5, 7)}/${key}.md`;
const readText = (file) => readFile(file, "utf8").catch(() => null);
const fileHolds = (file, text) =>
  pollUntil(async () => (await readText(file)) === text, { what: `${file} to hold ${JSON.stringify(text)}` });

async function openDesktop(t, viewport) {
  const home = await makeHome();
  t.after(() => home.remove());
  const bridge = await startBridge(home.home);
  t.after(() => bridge.stop());
  const browser = await launchBrowser(viewport ? { viewport } : undefined);
  t.after(() => browser.close());
  await browser.page.goto(bridge.url);
  await noteEditorOf(browser.page).waitFor();
  const today = path.join(home.defaultWorkspace, dailyPath(keyOf(new Date())));
  return { today, ...browser };
}

// Where the caret or the selection starts from, made with the same keys in both boxes.
const PLACES = {
  "a selection in the middle": ["Control+Home", "ArrowRight", "ArrowRight", "Shift+ArrowRight", "Shift+ArrowRight", "Shift+ArrowDown"],
  "a selection of a word": ["Control+Home", "Control+ArrowRight", "ArrowRight", "Shift+Control+ArrowRight"],
  "the start of the note": ["Control+Home"],
  "the end of the note": ["Control+End"],
  "everything selected": ["Control+a"],
};
const KEYS = [
  "Backspace", "Delete", "Control+Backspace", "Control+Delete", "Enter", "Shift+Enter",
  "Home", "End", "Control+Home", "Control+End", "PageUp", "PageDown",
  "Shift+Home", "Shift+End", "Shift+Control+Home", "Shift+Control+End", "Shift+PageUp", "Shift+PageDown",
  "Control+a", "ArrowLeft", "ArrowRight", "Shift+ArrowLeft", "Shift+ArrowRight",
];
const TEXTS = { "two lines": "one two three\nfour five six", "an empty note": "" };
// Typed after the key: where it lands, and what it replaces, shows the caret and the selection.
const MARK = "|";
// Where the editor knowingly differs from Chromium's text area. With the whole text selected and
// nothing to scroll, the text area leaves the selection as it is on Page Up/Down, while it moves a
// partial selection to the edge; the editor moves both to the edge, as GTK's text views do.
const OWN = {
  "everything selected|PageUp": (text) => MARK + text,
  "everything selected|PageDown": (text) => text + MARK,
};

describe("the editor's keys against a text area", { skip }, () => {
  it("every key, on a selection, at both edges and on an empty note, does what a text area does", async (t) => {
    const { page } = await openDesktop(t);
    const editor = noteEditorOf(page);
    await page.evaluate(() => {
      const area = document.createElement("textarea");
      area.setAttribute("aria-label", "Oracle");
      area.style.cssText = "position:fixed;left:0;bottom:0;width:900px;height:120px;font:15px monospace;z-index:99";
      document.body.append(area);
    });
    const oracle = page.getByRole("textbox", { name: "Oracle" });
    const differences = [];
    const run = async (box, text, setup, key) => {
      await box.fill(text);
      await box.focus();
      for (const step of setup) await page.keyboard.press(step);
      await page.keyboard.press(key);
      await page.keyboard.type(MARK);
    };
    for (const [textName, text] of Object.entries(TEXTS)) {
      for (const [placeName, setup] of Object.entries(PLACES)) {
        if (text === "" && placeName.startsWith("a selection")) continue;
        for (const key of KEYS) {
          await run(oracle, text, setup, key);
          const own = text !== "" ? OWN[`${placeName}|${key}`] : undefined;
          const expected = own ? own(text) : await oracle.inputValue();
          await run(editor, text, setup, key);
          const shown = await noteTextOf(page);
          if (shown !== expected) differences.push({ text: textName, place: placeName, key, expected, shown });
        }
      }
    }
    assert.deepEqual(differences, []);
  });

  it("double and triple clicks select as in a text area", async (t) => {
    const { page } = await openDesktop(t);
    const editor = noteEditorOf(page);
    await editor.fill("alpha beta gamma\nsecond line");
    const word = editor.locator(".cm-line").first();
    const box = await word.boundingBox();
    // The middle of "beta": a double click selects the word, a triple click the line.
    const at = { x: box.x + 8 + 15 * 0.6 * 8, y: box.y + box.height / 2 };
    await page.mouse.dblclick(at.x, at.y);
    await page.keyboard.type(MARK);
    assert.equal(await noteTextOf(page), `alpha ${MARK} gamma\nsecond line`);
    await editor.fill("alpha beta gamma\nsecond line");
    await page.mouse.click(at.x, at.y, { clickCount: 3 });
    await page.keyboard.press("Backspace");
    assert.match(await noteTextOf(page), /^\n?second line$/);
  });
});

describe("the editor on disk", { skip }, () => {
  it("Ctrl+A then Backspace empties the note and its file", async (t) => {
    const { page, today } = await openDesktop(t);
    const editor = noteEditorOf(page);
    await editor.fill("word");
    await fileHolds(today, "word");
    await editor.focus();
    await page.keyboard.press("Control+a");
    await page.keyboard.press("Backspace");
    await fileHolds(today, "");
    assert.equal(await noteTextOf(page), "");
    // The same after a double click on the only word.
    await editor.fill("word");
    await fileHolds(today, "word");
    await editor.locator(".cm-line").first().dblclick();
    await page.keyboard.press("Backspace");
    await fileHolds(today, "");
  });

  it("find, replace all, and the file written once; Ctrl+Z puts every match back at once", async (t) => {
    const { page, today } = await openDesktop(t);
    const editor = noteEditorOf(page);
    await editor.fill("a cat, a Cat, a cat");
    await fileHolds(today, "a cat, a Cat, a cat");
    await editor.focus();
    await page.keyboard.press("Control+f");
    const bar = page.getByRole("search", { name: "Find and replace" });
    const find = bar.getByRole("textbox", { name: "Find in note" });
    await pollUntil(() => find.evaluate((field) => field === document.activeElement), { what: "the find field focused" });
    await page.keyboard.type("cat");
    const count = bar.getByRole("status");
    await pollUntil(async () => (await count.textContent()) === "1 of 3", { what: "1 of 3" });
    await page.keyboard.press("Enter");
    await pollUntil(async () => (await count.textContent()) === "2 of 3", { what: "2 of 3" });
    await page.keyboard.press("Shift+Enter");
    await page.keyboard.press("Shift+Enter");
    await pollUntil(async () => (await count.textContent()) === "3 of 3", { what: "3 of 3 after wrapping back" });
    await bar.getByRole("checkbox", { name: "Match case" }).check();
    // The selection stays on the last "cat", now the second of two.
    await pollUntil(async () => (await count.textContent()) === "2 of 2", { what: "2 of 2 with the case matched" });
    await bar.getByRole("checkbox", { name: "Match case" }).uncheck();

    await bar.getByRole("textbox", { name: "Replace with" }).fill("dog");
    await page.getByText("Saved", { exact: true }).waitFor();
    // Every save puts a new file in place of the note's (written aside, then renamed over it).
    const replaced = [];
    const watcher = watch(path.dirname(today), (type, name) => {
      if (type === "rename" && name === path.basename(today) && existsSync(today)) replaced.push(name);
    });
    t.after(() => watcher.close());
    await bar.getByRole("button", { name: "Replace all", exact: true }).click();
    await fileHolds(today, "a dog, a dog, a dog");
    await pollUntil(async () => (await count.textContent()) === "No matches", { what: "No matches" });
    await page.getByText("Saved", { exact: true }).waitFor();
    assert.equal(replaced.length, 1);

    await find.focus();
    await page.keyboard.press("Escape");
    assert.equal(await bar.count(), 0);
    assert.equal(await editor.evaluate((content) => content === document.activeElement), true);
    await page.keyboard.press("Control+z");
    await fileHolds(today, "a cat, a Cat, a cat");
  });

  it("a failed open shows under a read-only note's own message", async (t) => {
    const home = await makeHome();
    t.after(() => home.remove());
    // The first start makes the default Workspace; today's note is UTF-16 (opened read-only) and
    // Notes/broken.md is no valid UTF-8 (cannot be opened).
    const first = await startBridge(home.home);
    await first.post("/invoke/bootstrap_workspace", {});
    await first.stop();
    const root = home.defaultWorkspace;
    const { mkdir, writeFile } = await import("node:fs/promises");
    await mkdir(path.dirname(path.join(root, dailyPath(keyOf(new Date())))), { recursive: true });
    await writeFile(path.join(root, dailyPath(keyOf(new Date()))), Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from("Wide\n", "utf16le")]));
    await mkdir(path.join(root, "Notes"), { recursive: true });
    await writeFile(path.join(root, "Notes", "broken.md"), Buffer.from([0x61, 0xc3, 0x28]));
    const bridge = await startBridge(home.home);
    t.after(() => bridge.stop());
    const { page, close } = await launchBrowser();
    t.after(() => close());
    await page.goto(bridge.url);
    await noteEditorOf(page).waitFor();
    const status = page.getByRole("status").first();
    await pollUntil(async () => /read-only until/.test((await status.textContent()) ?? ""), { what: "the read-only message" });
    const tree = page.getByRole("list", { name: "Workspace files" });
    await tree.getByRole("button", { name: "Notes", exact: true }).click();
    await tree.getByRole("button", { name: "broken.md", exact: true }).click();
    await pollUntil(
      async () => {
        const lines = await status.locator(":scope > span > span").allTextContents();
        return lines.length === 2 && /read-only until/.test(lines[0]) && lines[1] === "The file could not be opened.";
      },
      { what: "the read-only message with the failed open under it" },
    );
    await saveScreenshot(page, "documents-failed-open-under-read-only.png");
  });
});

describe("screenshots of the editor", { skip }, () => {
  const note = [
    "# Plan for the week",
    "## Monday",
    "Some **strong** words, some *soft* ones and `inline code`.",
    "- [x] draft the outline",
    "- [ ] review with [[Team]]",
    "1. see [the site](https://example.org)",
    "> A quote worth keeping.",
    "```",
    "let total = 1 + 2;",
    "```",
    "A speling mistake and the cat and the cat.",
  ].join("\n");
  for (const theme of ["light", "dark"]) {
    it(`the coloured note and the find bar, ${theme}`, async (t) => {
      const { page } = await openDesktop(t);
      await page.evaluate((dark) => document.documentElement.classList.toggle("dark", dark), theme === "dark");
      const editor = noteEditorOf(page);
      await editor.fill(note);
      await saveScreenshot(page, `editor-markdown-${theme}.png`);
      await editor.focus();
      await page.keyboard.press("Control+f");
      await page.keyboard.type("the cat");
      await page.keyboard.press("Tab");
      await saveScreenshot(page, `editor-find-${theme}.png`);
    });
  }
});
