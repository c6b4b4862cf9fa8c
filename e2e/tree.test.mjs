// The Workspace tree and search in desktop mode: the built page on the loopback bridge, the real
// back end, real files and change events.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { describe, it } from "node:test";
import { bridgeSkipReason, makeHome, startBridge } from "./support/bridge.mjs";
import { launchBrowser, saveScreenshot } from "./support/browser.mjs";
import { distDir } from "./support/paths.mjs";
import { startStaticServer } from "./support/static_server.mjs";

const skip = bridgeSkipReason() ?? false;

async function openDesktop(t, viewport) {
  const home = await makeHome();
  t.after(() => home.remove());
  const bridge = await startBridge(home.home);
  t.after(() => bridge.stop());
  const browser = await launchBrowser(viewport ? { viewport } : undefined);
  t.after(() => browser.close());
  await browser.page.goto(bridge.url);
  await browser.page.getByRole("button", { name: "Settings", exact: true }).waitFor();
  return { home, bridge, ...browser };
}

/** UTF-16 bytes of `text` with the byte-order mark of the given order. */
function utf16(text, littleEndian) {
  const bytes = [littleEndian ? 0xff : 0xfe, littleEndian ? 0xfe : 0xff];
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (littleEndian) bytes.push(unit & 0xff, unit >> 8);
    else bytes.push(unit >> 8, unit & 0xff);
  }
  return Buffer.from(bytes);
}

describe("Workspace tree and search", { skip }, () => {
  it("shows a file created outside, finds it by content, opens its menu and its tab", async (t) => {
    const { page, home, pageErrors } = await openDesktop(t);
    const tree = page.getByRole("list", { name: "Workspace files" });
    for (const name of ["Daily", "Notes", "Areas", "Templates"]) {
      await tree.getByRole("button", { name, exact: true }).waitFor();
    }
    await tree.getByRole("button", { name: "Notes", exact: true }).click();

    // Written by another program: the change event makes the tree list it.
    await mkdir(path.join(home.defaultWorkspace, "Notes", "Trips"), { recursive: true });
    await writeFile(path.join(home.defaultWorkspace, "Notes", "Trips", "Summer.md"), "Voller ÄRGER über das Wetter\n");
    await tree.getByRole("button", { name: "Trips", exact: true }).click();
    const file = tree.getByRole("button", { name: "Summer.md", exact: true });
    await file.waitFor();
    assert.equal(await file.getAttribute("title"), "Notes/Trips/Summer.md");

    // Right click: the note menu at the pointer, not the browser's own.
    await file.click({ button: "right" });
    const menu = page.getByRole("menu", { name: "Actions for Notes/Trips/Summer.md" });
    await menu.waitFor();
    await saveScreenshot(page, "tree-context-menu.png");
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });

    // A query that only the content matches lists the file after the pause and the scan.
    const field = page.getByRole("searchbox", { name: "Search Workspace" });
    await field.fill("ärger");
    await page.getByText("No matching notes").waitFor();
    const results = page.getByRole("list", { name: "Workspace search results" });
    const result = results.getByRole("button", { name: "Notes/Trips/Summer.md", exact: true });
    await result.waitFor();
    await saveScreenshot(page, "tree-search-results.png");

    // A click opens the file in a tab of the documents view; the tree follows its active tab.
    await result.click();
    await page.getByRole("tab", { name: /Summer/, selected: true }).waitFor();
    await field.press("Escape");
    assert.equal(await field.inputValue(), "");
    await tree.locator('button[aria-current="true"]', { hasText: "Summer.md" }).waitFor();
    await saveScreenshot(page, "tree-dark-1280.png");
    await page.evaluate(() => document.documentElement.classList.remove("dark"));
    await saveScreenshot(page, "tree-light-1280.png");
    await page.setViewportSize({ width: 900, height: 600 });
    await saveScreenshot(page, "tree-light-900.png");
    await page.evaluate(() => document.documentElement.classList.add("dark"));
    await saveScreenshot(page, "tree-dark-900.png");
    assert.deepEqual(pageErrors, []);
  });

  it("the back end's search answers what the page's own rule answers in Chromium", async (t) => {
    const { page, home, bridge } = await openDesktop(t);
    const texts = {
      "Notes/anger.md": "Voller ÄRGER heute",
      "Notes/calm.md": "kein ärger",
      "Notes/istanbul.md": "İstanbul trip",
      "Notes/strasse.md": "Die Straße",
      "Notes/STRASSE caps.md": "DIE STRASSE",
      "Notes/capital sharp.md": "GROẞE",
      "Notes/greek final.md": "ΟΔΟΣ",
      "Notes/greek start.md": "ΣΟΦΙΑ",
      "Notes/kelvin.md": "300 \u212A",
      "Notes/utf16le.txt": "ÄRGER im Büro",
      "Notes/utf16be.txt": "İzmir",
    };
    for (const [relative, text] of Object.entries(texts)) {
      const bytes = relative.endsWith("le.txt") ? utf16(text, true) : relative.endsWith("be.txt") ? utf16(text, false) : text;
      await mkdir(path.dirname(path.join(home.defaultWorkspace, relative)), { recursive: true });
      await writeFile(path.join(home.defaultWorkspace, relative), bytes);
    }
    const queries = ["ÄRGER", "ärger", "İ", "i\u0307", "i", "ß", "ẞ", "ss", "σ", "ς", "οδος", "k", "K", "büro", "zmir"];
    const ours = Object.keys(texts);
    for (const query of queries) {
      const expected = await page.evaluate(
        ([all, q]) =>
          Object.keys(all)
            .filter((p) => all[p].toLowerCase().includes(q.toLowerCase()))
            .sort(),
        [texts, query],
      );
      const answer = await bridge.post("/invoke/search_workspace_files", { query });
      assert.equal(answer.body.ok, true, JSON.stringify(answer.body));
      const found = answer.body.value.filter((p) => ours.includes(p)).sort();
      assert.deepEqual(found, expected, `query ${JSON.stringify(query)}`);
    }
  });
});

describe("Workspace tree in the browser", () => {
  it("tells where the files appear, cannot refresh, and searches paths only", async (t) => {
    const server = await startStaticServer(distDir);
    t.after(() => server.close());
    const { page, close, pageErrors } = await launchBrowser();
    t.after(() => close());
    await page.goto(server.url + "/");
    await page.getByText("Workspace files appear here in the desktop app.").waitFor();
    assert.equal(await page.getByRole("button", { name: "Refresh Workspace tree", exact: true }).isDisabled(), true);
    const header = page.getByRole("button", { name: "Workspace", exact: true });
    assert.equal(await header.getAttribute("aria-expanded"), "true");
    await page.getByRole("searchbox", { name: "Search Workspace" }).fill("notes");
    await page.getByText("No matching notes").waitFor();
    await saveScreenshot(page, "tree-browser.png");
    assert.deepEqual(pageErrors, []);
  });
});
