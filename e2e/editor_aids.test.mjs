// The editor aids end to end in desktop mode: the formatting toolbar with Undo, and a wiki link that
// creates its note, checked on disk through the loopback bridge; the calendar's screenshots.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { describe, it } from "node:test";
import { bridgeSkipReason, makeHome, startBridge } from "./support/bridge.mjs";
import { launchBrowser, saveScreenshot } from "./support/browser.mjs";
import { noteEditorOf, noteTextOf, selectInFirstLine, selectedTextOf } from "./support/note_editor.mjs";
import { pollUntil } from "./support/poll.mjs";

const skip = bridgeSkipReason() ?? false;
const pad = (value) => String(value).padStart(2, "0");
const keyOf = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
const dailyPath = (key) => `Daily/${key.slice(0, 4)}/${key.slice(5, 7)}/${key}.md`;

async function openDesktop(t, viewport) {
  const home = await makeHome();
  t.after(() => home.remove());
  const bridge = await startBridge(home.home);
  t.after(() => bridge.stop());
  const browser = await launchBrowser(viewport ? { viewport } : undefined);
  t.after(() => browser.close());
  await browser.page.goto(bridge.url);
  await editorOf(browser.page).waitFor();
  const file = (relative) => path.join(home.defaultWorkspace, relative);
  return { home, bridge, file, ...browser };
}

const editorOf = noteEditorOf;
const button = (page, name) => page.getByRole("button", { name, exact: true });
const readText = (file) => readFile(file, "utf8").catch(() => null);
const fileHolds = (file, text) =>
  pollUntil(async () => (await readText(file)) === text, { what: `${file} to hold ${JSON.stringify(text)}` });

describe("editor aids in desktop mode", { skip }, () => {
  it("Bold on a selected word, then Undo, leave the documented bytes after the autosave", async (t) => {
    const { page, file, pageErrors } = await openDesktop(t);
    const today = file(dailyPath(keyOf(new Date())));
    await editorOf(page).fill("a cat sat");
    await fileHolds(today, "a cat sat");

    await button(page, "Toolbar").click();
    await page.getByRole("toolbar").waitFor();
    await selectInFirstLine(page, 2, 5);
    await button(page, "Bold").click();
    await fileHolds(today, "a **cat** sat");
    await pollUntil(async () => (await selectedTextOf(page)) === "cat", { what: "cat selected again" });
    assert.equal(await editorOf(page).evaluate((content) => content === document.activeElement), true);

    await button(page, "Undo").click();
    await fileHolds(today, "a cat sat");
    await button(page, "Redo").click();
    await fileHolds(today, "a **cat** sat");

    // The same history from the keyboard, in the editor.
    await editorOf(page).focus();
    for (const [keys, text] of [
      ["Control+z", "a cat sat"],
      ["Control+y", "a **cat** sat"],
      ["Control+z", "a cat sat"],
      ["Control+Shift+Z", "a **cat** sat"],
    ]) {
      await page.keyboard.press(keys);
      await pollUntil(async () => (await noteTextOf(page)) === text, { what: `${keys} to show ${text}` });
    }
    await fileHolds(today, "a **cat** sat");
    assert.deepEqual(pageErrors, []);
  });

  it('"+ [[Plan]]" creates Notes/Plan.md on disk and opens it', async (t) => {
    const { page, file, pageErrors } = await openDesktop(t);
    const plan = file("Notes/Plan.md");
    await editorOf(page).fill("- [ ] write the plan\nsee [[Plan]]");
    await fileHolds(file(dailyPath(keyOf(new Date()))), "- [ ] write the plan\nsee [[Plan]]");
    await button(page, "Document tasks and links").click();
    await button(page, "+ [[Plan]]").click();
    await pollUntil(() => existsSync(plan), { what: "Notes/Plan.md on disk" });
    await page.getByRole("tab", { name: "Plan", exact: true, selected: true }).waitFor();
    assert.equal(await readText(plan), "");
    assert.equal(await noteTextOf(page), "");

    // Back in today's note the link now opens the file it names.
    await page.getByRole("tab", { name: "Today", exact: true }).click();
    assert.equal(await button(page, "Document tasks and links").getAttribute("aria-expanded"), "true");
    await button(page, "[[Plan]]").click();
    await page.getByRole("tab", { name: "Plan", exact: true, selected: true }).waitFor();
    assert.equal(await page.getByRole("tab", { name: "Plan", exact: true }).count(), 1);
    assert.deepEqual(pageErrors, []);
  });

  it("ticking a checklist item writes that line with x", async (t) => {
    const { page, file } = await openDesktop(t);
    const today = file(dailyPath(keyOf(new Date())));
    await editorOf(page).fill("# Day\n  - [ ] water plants\n- [X] call");
    await fileHolds(today, "# Day\n  - [ ] water plants\n- [X] call");
    await button(page, "Document tasks and links").click();
    await page.getByRole("checkbox", { name: "water plants", exact: true }).check();
    await fileHolds(today, "# Day\n  - [x] water plants\n- [X] call");
  });

  for (const [theme, viewport] of [
    ["light", { width: 1280, height: 820 }],
    ["dark", { width: 1280, height: 820 }],
    ["light", { width: 900, height: 600 }],
    ["dark", { width: 900, height: 600 }],
  ]) {
    it(`screenshot: editor aids and calendar, ${theme}, ${viewport.width}x${viewport.height}`, async (t) => {
      const { page } = await openDesktop(t, viewport);
      await page.evaluate((dark) => document.documentElement.classList.toggle("dark", dark), theme === "dark");
      await editorOf(page).fill("# Plan for the week\n\n- [x] draft the outline\n- [ ] review with [[Team]]\n");
      await button(page, "Toolbar").click();
      await button(page, "Document tasks and links").click();
      await saveScreenshot(page, `editor-aids-${theme}-${viewport.width}x${viewport.height}.png`);
      const calendar = page.getByRole("complementary", { name: "Calendar", exact: true });
      await calendar.scrollIntoViewIfNeeded();
      await saveScreenshot(page, `calendar-${theme}-${viewport.width}x${viewport.height}.png`);
    });
  }
});
