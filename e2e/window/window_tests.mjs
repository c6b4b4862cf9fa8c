// The real window, driven through WebKitWebDriver under Xvfb (run by CTest as "window_driver").
//   KIVO_APP_BINARY   the kivo-daily program to start
//   KIVO_FIXTURE_DIR  a small page served instead of the interface (tests/app/fixtures/page)
//   KIVO_ARTIFACT_DIR where the window's screenshot is saved
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { Window, clickNamed, until } from "./webdriver.mjs";

const binary = process.env.KIVO_APP_BINARY;
const fixture = process.env.KIVO_FIXTURE_DIR;
const artifacts = process.env.KIVO_ARTIFACT_DIR;
if (!binary || !fixture || !artifacts) {
  throw new Error("KIVO_APP_BINARY, KIVO_FIXTURE_DIR and KIVO_ARTIFACT_DIR must be set");
}

const invoke = (window, name, args) =>
  window.run(`return await window.__KIVO_SHELL__.invoke(args[0], args[1]);`, name, args);

const workspaceOf = (window) => path.join(window.home, "Documents", "Kivo Daily");
const configOf = (window) => path.join(window.home, ".config", "app.kivodaily.desktop");
const NOTE_TEXT = `document.querySelector('[role="textbox"][aria-label="Note text"]')`;

/** Today's daily note in the Workspace at `workspace`. */
function todaysNote(workspace) {
  const now = new Date();
  const key = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}-${String(now.getDate()).padStart(2, "0")}`;
  return path.join(workspace, "Daily", key.slice(0, 4), key.slice(5, 7), `${key}.md`);
}

/** Waits until the page shows today's note; false (the test skipped) when the program has no interface. */
async function todaysNoteShown(window, t) {
  await until(() => window.run(`return document.readyState === "complete";`), 20000, "the page");
  if (!(await window.run(`return document.getElementById("root") !== null;`))) {
    t.skip("this program was built without the interface");
    return false;
  }
  await until(() => window.run(`return ${NOTE_TEXT} !== null;`), 20000, "today's note");
  return true;
}

describe("start failures", () => {
  const cases = [
    { name: "no display", args: [], env: { DISPLAY: "", WAYLAND_DISPLAY: "" }, status: 1, text: /^Running the Kivo Daily application failed: cannot open display/ },
    { name: "an unknown argument", args: ["--verbose"], env: {}, status: 2, text: /^Running the Kivo Daily application failed: Unknown argument: --verbose/ },
  ];
  for (const c of cases) {
    test(`${c.name} ends the process with the fatal message and writes nothing`, () => {
      const home = mkdtempSync(path.join(os.tmpdir(), "kivo-start-"));
      try {
        const ran = spawnSync(binary, c.args, { env: { ...process.env, HOME: home, ...c.env }, encoding: "utf8", timeout: 30000 });
        assert.equal(ran.status, c.status, ran.stderr);
        assert.match(ran.stderr, c.text);
        // Library caches may appear; no Workspace and no configuration may.
        assert.deepEqual(readdirSync(home).filter((name) => name !== ".cache"), []);
      } finally {
        rmSync(home, { recursive: true, force: true });
      }
    });
  }
});

describe("the page and the private scheme", () => {
  let window;
  before(async () => {
    window = await Window.start({ binary, uiDir: fixture });
  });
  after(() => window?.close());

  test("the window loads the page from the private scheme and touches no Workspace", async () => {
    assert.equal(await window.url(), "kivo://localhost/index.html");
    await until(() => window.run("return window.fixtureLoaded === true;"), 15000, "the module script");
    assert.equal(await window.run("return document.title;"), "Window fixture");
    assert.equal(await window.run("return getComputedStyle(document.getElementById('title')).color;"), "rgb(1, 2, 3)");
    assert.equal(await window.run("return typeof window.__KIVO_SHELL__.invoke;"), "function");
    assert.deepEqual(await window.run("return Object.keys(window.__KIVO_SHELL__).sort();"), ["invoke", "listen", "onCloseRequest"]);
    assert.deepEqual(await window.run("return [window.innerWidth, window.innerHeight];"), [1280, 820]);
    assert.equal(existsSync(path.join(window.home, "Documents")), false);
    assert.equal(existsSync(configOf(window)), false);
  });

  test("every answer carries the Content-Security-Policy; inline scripts and eval do not run", async () => {
    const headers = await window.run(`
      const page = await fetch("/index.html");
      const script = await fetch("/assets/fixture.js");
      return [page.headers.get("content-security-policy"), page.headers.get("content-type"),
              script.headers.get("content-type"), script.headers.get("content-security-policy")];`);
    assert.match(headers[0], /default-src 'self'/);
    assert.match(headers[0], /script-src 'self';/);
    assert.doesNotMatch(headers[0], /unsafe-eval|https?:/);
    assert.equal(headers[1], "text/html; charset=utf-8");
    assert.equal(headers[2], "text/javascript; charset=utf-8");
    assert.equal(headers[3], headers[0]);
    assert.equal(await window.run("return window.inlineScriptRan === undefined;"), true);
    assert.equal(await window.run("return window.evalResult;"), "refused");
  });

  test("an unknown deep path still shows the page", async () => {
    await window.navigate("kivo://localhost/documents/some/deep/link?tab=2");
    await until(() => window.run("return window.fixtureLoaded === true;"), 15000, "the page at a deep path");
    assert.equal(await window.url(), "kivo://localhost/documents/some/deep/link?tab=2");
    assert.equal(await window.run("return document.getElementById('title').textContent;"), "Window fixture");
    await window.navigate("kivo://localhost/index.html");
  });

  test("navigation away from the application's page is refused", async () => {
    await window.navigate("kivo://localhost/index.html").catch(() => {});
    await window.run(`window.location.href = "https://example.com/away"; return true;`);
    await until(async () => (await window.testControl({ action: "records" })).refused.includes("https://example.com/away"),
      10000, "the refusal");
    assert.equal(await window.url(), "kivo://localhost/index.html");
    assert.equal(await window.run("return window.fixtureLoaded === true;"), true);
  });
});

describe("the command channel", () => {
  let window;
  before(async () => {
    window = await Window.start({ binary, uiDir: fixture });
    await until(() => window.run("return window.fixtureLoaded === true;"), 15000, "the page");
  });
  after(() => window?.close());

  test("bootstrap_workspace answers ready, and only then does the Workspace exist", async () => {
    assert.equal(existsSync(workspaceOf(window)), false);
    assert.equal(existsSync(configOf(window)), false);
    const status = await invoke(window, "bootstrap_workspace", {});
    assert.equal(status.state, "ready");
    assert.equal(status.path, workspaceOf(window));
    assert.equal(existsSync(workspaceOf(window)), true);
  });

  test("a failing call rejects with the plain text while calls sent with it succeed", async () => {
    writeFileSync(path.join(workspaceOf(window), "taken.md"), "already here\n");
    const settled = await window.run(`
      const shell = window.__KIVO_SHELL__;
      const results = await Promise.allSettled([
        shell.invoke("list_workspace_directories"),
        shell.invoke("save_workspace_file", { relativePath: "taken.md", content: "new", expectedRevision: null, force: false }),
        shell.invoke("read_workspace_file", { relativePath: "taken.md" }),
        shell.invoke("Bootstrap_Workspace"),
        shell.invoke("read_daily_note", {}),
        // Sent together, answered in arrival order: the read sees the save before it.
        shell.invoke("save_workspace_file", { relativePath: "order.md", content: "first", expectedRevision: null, force: false }),
        shell.invoke("read_workspace_file", { relativePath: "order.md" }),
      ]);
      return results.map((r) => r.status === "fulfilled"
        ? { ok: true, value: r.value }
        : { ok: false, type: typeof r.reason, reason: r.reason });`);
    assert.equal(settled[0].ok, true);
    assert.ok(Array.isArray(settled[0].value));
    assert.deepEqual(settled[1], {
      ok: false,
      type: "string",
      reason: "FILE_EXISTS|A note already exists at this path. It was not overwritten.",
    });
    assert.equal(settled[2].ok, true);
    assert.equal(settled[2].value.content, "already here\n");
    assert.equal(settled[3].ok, false);
    assert.equal(settled[3].type, "string");
    assert.match(settled[3].reason, /Bootstrap_Workspace/);
    assert.equal(settled[4].type, "string");
    assert.match(settled[4].reason, /date/);
    assert.equal(settled[5].ok, true);
    assert.equal(settled[6].ok, true);
    assert.equal(settled[6].value.content, "first");
    assert.equal(settled[6].value.revision, settled[5].value.revision);
  });

  test("the content search answers from its own thread; a newer search replaces an older one", async () => {
    mkdirSync(path.join(workspaceOf(window), "Notes"), { recursive: true });
    writeFileSync(path.join(workspaceOf(window), "Notes", "Wetter.md"), "Voller ÄRGER\n");
    const answers = await window.run(`
      const shell = window.__KIVO_SHELL__;
      const [older, newer, read] = await Promise.all([
        shell.invoke("search_workspace_files", { query: "nothing here" }),
        shell.invoke("search_workspace_files", { query: "ärger" }),
        shell.invoke("read_workspace_file", { relativePath: "Notes/Wetter.md" }),
      ]);
      return { older, newer, read: read.content };`);
    // The older search either finished first (nothing found) or was replaced (null).
    assert.ok(answers.older === null || (Array.isArray(answers.older) && answers.older.length === 0));
    assert.deepEqual(answers.newer, ["Notes/Wetter.md"]);
    assert.equal(answers.read, "Voller ÄRGER\n");
  });

  test("text outside ASCII reaches the page as written, in a reply mostly ASCII and in one mostly not", async () => {
    const notes = path.join(workspaceOf(window), "Notes");
    mkdirSync(notes, { recursive: true });
    const texts = {
      "Notes/日本語の勉強.md": "日本語の勉強と東京の旅行 🚀\n",
      "Notes/Launch plan.md": "Launch 🚀 plan for the team at the café in Zürich, on the second floor.\n",
    };
    for (const [relativePath, text] of Object.entries(texts)) writeFileSync(path.join(workspaceOf(window), relativePath), text);
    const answers = await window.run(`
      const shell = window.__KIVO_SHELL__;
      const read = {};
      for (const relativePath of args[0]) read[relativePath] = (await shell.invoke("read_workspace_file", { relativePath })).content;
      const listed = (await shell.invoke("list_workspace_files")).map((file) => file.relativePath);
      return { read, listed };`, Object.keys(texts));
    assert.deepEqual(answers.read, texts);
    for (const relativePath of Object.keys(texts)) assert.ok(answers.listed.includes(relativePath), relativePath);
  });

  test("an outside edit reaches a page listener, and unsubscribing stops it", async () => {
    await window.run(`
      window.seenByFirst = [];
      window.seenBySecond = [];
      window.stopFirst = await window.__KIVO_SHELL__.listen("workspace-file-change", (e) => window.seenByFirst.push(e));
      await window.__KIVO_SHELL__.listen("workspace-file-change", (e) => window.seenBySecond.push(e));
      return typeof window.stopFirst;`);
    writeFileSync(path.join(workspaceOf(window), "outside.md"), "written by another program\n");
    const first = await until(
      () => window.run(`return window.seenByFirst.find((e) => e.relativePath === "outside.md");`),
      15000, "the change event");
    assert.ok(["created", "modified", "changed"].includes(first.kind));
    const text = await window.run(`return JSON.stringify(window.seenByFirst.find((e) => e.relativePath === "outside.md"));`);
    assert.deepEqual(Object.keys(JSON.parse(text)), ["kind", "relativePath"]);

    await window.run(`window.stopFirst(); return true;`);
    writeFileSync(path.join(workspaceOf(window), "after.md"), "written after unsubscribing\n");
    await until(
      () => window.run(`return window.seenBySecond.some((e) => e.relativePath === "after.md");`),
      15000, "the event for the still subscribed listener");
    assert.equal(await window.run(`return window.seenByFirst.some((e) => e.relativePath === "after.md");`), false);
  });

  test("choose_workspace_folder asks the folder picker and answers its choice", async () => {
    await window.testControl({ action: "set_folder_answer", path: "/chosen/folder" });
    assert.equal(await invoke(window, "choose_workspace_folder", {}), "/chosen/folder");
    await window.testControl({ action: "set_folder_answer", path: null });
    assert.equal(await invoke(window, "choose_workspace_folder", {}), null);
    const records = await window.testControl({ action: "records" });
    assert.deepEqual(records.folderPicks, ["Choose Kivo Daily Workspace", "Choose Kivo Daily Workspace"]);
  });

  test("open_workspace_folder hands the live folder to the opener", async () => {
    assert.equal(await invoke(window, "open_workspace_folder", {}), null);
    const records = await window.testControl({ action: "records" });
    assert.deepEqual(records.opened, [workspaceOf(window)]);
  });
});

describe("the page environment", () => {
  let window;
  before(async () => {
    window = await Window.start({ binary, uiDir: fixture });
    await until(() => window.run("return window.fixtureLoaded === true;"), 15000, "the page");
  });
  after(() => window?.close());

  test("target _blank, Ctrl and Shift clicks on web links reach the opener; other clicks do not", async () => {
    await window.click("#plain-link");
    await window.click("#blank-link");
    await window.clickWith("#ctrl-link", "\uE009");
    await window.clickWith("#shift-link", "\uE008");
    await window.click("#handled-link");
    await window.click("#ftp-link");
    await window.click("#mail-link");
    await window.click("#barrier-link");
    const records = await until(async () => {
      const now = await window.testControl({ action: "records" });
      return now.opened.includes("tel:+100") ? now : undefined;
    }, 15000, "the barrier link");
    assert.deepEqual(records.opened, [
      "https://example.com/blank",
      "https://example.com/ctrl",
      "https://example.com/shift",
      "mailto:someone@example.com",
      "tel:+100",
    ]);
    assert.ok(records.refused.includes("https://example.com/plain"), JSON.stringify(records.refused));
    assert.equal(await window.url(), "kivo://localhost/index.html");
  });

  test("confirm returns a promise of the answer; alert returns at once", async () => {
    await window.testControl({ action: "set_confirm_answer", answer: true });
    const accepted = await window.run(`
      const pending = window.confirm("Delete this task?");
      return [pending instanceof Promise, await pending];`);
    assert.deepEqual(accepted, [true, true]);
    await window.testControl({ action: "set_confirm_answer", answer: false });
    assert.equal(await window.run(`return await window.confirm("Replace the Workspace?");`), false);
    assert.equal(await window.run(`return window.alert("Saved.") === undefined;`), true);
    const records = await window.testControl({ action: "records" });
    assert.deepEqual(records.confirms, ["Delete this task?", "Replace the Workspace?"]);
    assert.deepEqual(records.alerts, ["Saved."]);
  });
});

describe("the desktop's text size", () => {
  // GSettings reads and watches a key file in the test's home instead of the desktop's database.
  const keyfileOf = (home) => path.join(home, ".config", "glib-2.0", "settings", "keyfile");
  const writeScaling = (home, factor) => {
    mkdirSync(path.dirname(keyfileOf(home)), { recursive: true });
    writeFileSync(keyfileOf(home), `[org/gnome/desktop/interface]\ntext-scaling-factor=${factor}\n`);
  };
  const hasSchema =
    spawnSync("gsettings", ["list-keys", "org.gnome.desktop.interface"], { encoding: "utf8" }).stdout?.includes(
      "text-scaling-factor",
    ) ?? false;
  let window;
  before(async () => {
    if (!hasSchema) return;
    window = await Window.start({
      binary,
      uiDir: fixture,
      env: { GSETTINGS_BACKEND: "keyfile" },
      prepareHome: (home) => writeScaling(home, 1.5),
    });
    await until(() => window.run("return window.fixtureLoaded === true;"), 15000, "the page");
  });
  after(() => window?.close());

  test("the page is zoomed by GNOME's text scaling factor at start and follows its changes", { skip: !hasSchema && "the GNOME interface schema is not installed" }, async () => {
    const width = () => window.run("return window.innerWidth;");
    const viewWidth = await window.run("return Math.round(window.outerWidth);");
    const scaled = await width();
    assert.ok(Math.abs(scaled * 1.5 - viewWidth) < viewWidth * 0.05, `CSS width ${scaled} at 1.5 of a ${viewWidth} px view`);
    writeScaling(window.home, 1);
    const plain = await until(async () => {
      const now = await width();
      return now > scaled * 1.4 ? now : undefined;
    }, 15000, "the page at its own size");
    assert.ok(Math.abs(plain - viewWidth) < viewWidth * 0.05, `CSS width ${plain} at 1 of a ${viewWidth} px view`);
  });
});

describe("closing the window", () => {
  const QUESTION = "Close Kivo Daily and discard unsaved changes?";
  // The window is gone once the driver can no longer run anything in it.
  const gone = (window) =>
    until(async () => {
      try {
        await window.run("return 1;");
        return false;
      } catch {
        return true;
      }
    }, 15000, "the window to close");

  test("the page is asked first: a refusal keeps the window open, a later yes closes it", async (t) => {
    const window = await Window.start({ binary, uiDir: fixture });
    t.after(() => window.close());
    await until(() => window.run("return window.fixtureLoaded === true;"), 15000, "the page");
    await window.run(`
      window.closeAsked = 0;
      window.__KIVO_SHELL__.onCloseRequest(async () => { window.closeAsked += 1; return false; });
      return true;`);
    await window.testControl({ action: "request_close" });
    await until(() => window.run("return window.closeAsked === 1;"), 10000, "the page to be asked");
    assert.equal(await window.url(), "kivo://localhost/index.html");
    assert.deepEqual((await window.testControl({ action: "records" })).confirms, []);
    await window.run(`
      window.__KIVO_SHELL__.onCloseRequest(() => new Promise((resolve) => setTimeout(() => resolve(true), 300)));
      return true;`);
    await window.testControl({ action: "request_close" });
    assert.equal(await gone(window), true);
  });

  test("a second refused request asks the native question; only yes closes", async (t) => {
    const window = await Window.start({ binary, uiDir: fixture });
    t.after(() => window.close());
    await until(() => window.run("return window.fixtureLoaded === true;"), 15000, "the page");
    await window.run(`window.__KIVO_SHELL__.onCloseRequest(async () => false); return true;`);
    await window.testControl({ action: "set_confirm_answer", answer: false });
    await window.testControl({ action: "request_close" });
    await window.testControl({ action: "request_close" });
    const records = await until(async () => {
      const now = await window.testControl({ action: "records" });
      return now.confirms.length > 0 ? now : undefined;
    }, 10000, "the question");
    assert.deepEqual(records.confirms, [QUESTION]);
    assert.equal(await window.url(), "kivo://localhost/index.html");
    await window.testControl({ action: "set_confirm_answer", answer: true });
    await window.testControl({ action: "request_close" });
    assert.equal(await gone(window), true);
  });
});

describe("closing the window with the interface", () => {
  // The built interface: embedded in the program, or a folder given in KIVO_UI_DIR.
  const uiDir = process.env.KIVO_UI_DIR;
  const editor = NOTE_TEXT;
  // Replaces the note's text as typing does: the editor takes the browser's own text insertion.
  const type = (window, text) =>
    window.run(`
      const content = ${editor};
      content.focus();
      document.getSelection().selectAllChildren(content);
      return document.execCommand("insertText", false, args[0]);`, text);

  test("typed text is on disk after Saved, and after closing at once", async (t) => {
    const window = await Window.start({ binary, ...(uiDir ? { uiDir } : {}) });
    t.after(() => window.close());
    if (!(await todaysNoteShown(window, t))) return;
    const file = todaysNote(workspaceOf(window));

    await type(window, "Saved the usual way");
    // The note itself shows the word: the save state beside the title is what is waited for.
    await until(
      () => window.run(`return [...document.querySelectorAll("header span")].some((span) => span.textContent === "Saved");`),
      15000,
      "Saved",
    );
    assert.equal(readFileSync(file, "utf8"), "Saved the usual way");

    await type(window, "Typed right before closing");
    await window.testControl({ action: "request_close" });
    await until(async () => {
      try {
        await window.run("return 1;");
        return false;
      } catch {
        return true;
      }
    }, 15000, "the window to close");
    assert.equal(readFileSync(file, "utf8"), "Typed right before closing");
  });
});

describe("keys typed right before closing", () => {
  const uiDir = process.env.KIVO_UI_DIR;
  const editor = NOTE_TEXT;
  const TRIES = 20;

  // Every try: a new window, today's note clicked into, a sentence typed and the window closed at
  // once (the keys and the close request queued together, as a fast typist's input arrives);
  // Ctrl+Q and the window manager's close alternate. The file must hold every key.
  test(`type then close at once keeps every key, ${TRIES} tries`, async (t) => {
    const outcomes = [];
    for (let attempt = 1; attempt <= TRIES; attempt += 1) {
      const close = attempt % 2 === 1 ? "ctrl-q" : "window-manager";
      const window = await Window.start({ binary, ...(uiDir ? { uiDir } : {}) });
      try {
        if (!(await todaysNoteShown(window, t))) return;
        await window.click('[role="textbox"][aria-label="Note text"]');
        await until(() => window.run(`return document.activeElement === ${editor};`), 5000, "the note focused");
        const file = todaysNote(workspaceOf(window));
        const sentence = `Typed then closed ${attempt}`;
        await window.testControl({ action: "type_then_close", text: sentence, close });
        let closedBecause = "";
        await until(async () => {
          try {
            await window.run("return 1;");
            return false;
          } catch (error) {
            closedBecause = String(error.message ?? error).slice(0, 200);
            return true;
          }
        }, 20000, "the window to close");
        const saved = existsSync(file) ? readFileSync(file, "utf8") : "";
        const kept = saved.includes(sentence);
        outcomes.push({ attempt, close, kept, saved, ...(kept ? {} : { closedBecause }) });
      } finally {
        await window.close();
      }
    }
    const lost = outcomes.filter((outcome) => !outcome.kept);
    console.log(`type then close: ${TRIES - lost.length} of ${TRIES} tries kept every key`);
    assert.deepEqual(lost, []);
  });
});

describe("start-up order", () => {
  test("the page starts loading before the window is made, with spell checking set before it loaded", async (t) => {
    const folder = mkdtempSync(path.join(os.tmpdir(), "kivo-trace-"));
    const trace = path.join(folder, "trace.txt");
    const window = await Window.start({ binary, uiDir: fixture, args: ["--trace-file", trace] });
    t.after(async () => {
      await window.close();
      rmSync(folder, { recursive: true, force: true });
    });
    await until(() => window.run("return window.fixtureLoaded === true;"), 15000, "the page");
    const labels = () =>
      readFileSync(trace, "utf8")
        .split("\n")
        .filter(Boolean)
        .map((line) => line.slice(line.indexOf(" ") + 1));
    const seen = await until(() => (labels().includes("load-finished") ? labels() : false), 15000, "the load in the trace");
    const at = (label) => seen.indexOf(label);
    for (const label of ["page-load-started", "spell-checking-set", "window-shown"]) assert.notEqual(at(label), -1, `${label} in ${seen}`);
    assert.ok(at("page-load-started") < at("window-shown"), seen.join(", "));
    assert.ok(at("spell-checking-set") < at("load-finished"), seen.join(", "));
  });
});

describe("a later start", () => {
  // From the second start on, the window asks the Workspace's status and the start-up load itself
  // while the page loads; the page gets them as the answers to its first two commands. What they
  // hold is what is on disk when the program starts.
  test("the page's first answers are made at start and show the Workspace as it is on disk", async (t) => {
    const editor = NOTE_TEXT;
    const first = await Window.start({ binary });
    const home = first.home;
    const folder = mkdtempSync(path.join(os.tmpdir(), "kivo-trace-"));
    t.after(() => {
      rmSync(home, { recursive: true, force: true, maxRetries: 5 });
      rmSync(folder, { recursive: true, force: true });
    });
    try {
      if (!(await todaysNoteShown(first, t))) return;
    } finally {
      await first.close({ keepHome: true });
    }
    const workspace = path.join(home, "Documents", "Kivo Daily");
    const note = todaysNote(workspace);
    mkdirSync(path.dirname(note), { recursive: true });
    writeFileSync(note, "Written between two starts\n");
    mkdirSync(path.join(workspace, "Brought Along"), { recursive: true });
    writeFileSync(path.join(workspace, "Brought Along", "Carried.md"), "# Carried\n");

    const trace = path.join(folder, "trace.txt");
    const second = await Window.start({ binary, home, args: ["--trace-file", trace] });
    t.after(() => second.close());
    await until(() => second.run(`return ${editor}?.textContent.includes("Written between two starts") ?? false;`), 20000, "the note as written on disk");
    await until(
      () => second.run(`return document.querySelector('ul[aria-label="Workspace files"]')?.textContent.includes("Brought Along") ?? false;`),
      20000,
      "the new folder in the tree",
    );
    const labels = readFileSync(trace, "utf8")
      .split("\n")
      .filter(Boolean)
      .map((line) => line.slice(line.indexOf(" ") + 1));
    for (const name of ["bootstrap_workspace", "load_workspace_start"]) {
      assert.ok(labels.includes(`made at start: ${name}`), labels.join(", "));
    }
    assert.ok(labels.indexOf("early-answers-made") < labels.indexOf("reply bootstrap_workspace"), labels.join(", "));
  });
});

describe("spelling", () => {
  test("the spell checker is on with a language that has a dictionary", async (t) => {
    const window = await Window.start({ binary, uiDir: fixture, env: { LANG: "C.UTF-8", LANGUAGE: "", LC_ALL: "", LC_MESSAGES: "" } });
    t.after(() => window.close());
    await until(() => window.run("return window.fixtureLoaded === true;"), 15000, "the page");
    const state = await window.testControl({ action: "spell_checking" });
    // A locale that names no language falls back to English (United States).
    assert.deepEqual(state, { enabled: true, languages: ["en_US"] });
  });

  test("the user's locale language is taken when it has a dictionary", async (t) => {
    const window = await Window.start({ binary, uiDir: fixture, env: { LANGUAGE: "de_DE:en_US", LANG: "en_US.UTF-8", LC_ALL: "" } });
    t.after(() => window.close());
    await until(() => window.run("return window.fixtureLoaded === true;"), 15000, "the page");
    const state = await window.testControl({ action: "spell_checking" });
    assert.equal(state.enabled, true);
    // Only dictionaries that are installed load: English (United States) is, German is not here.
    assert.deepEqual(state.languages, ["en_US"]);
  });
});

describe("the embedded interface", () => {
  let window;
  before(async () => {
    window = await Window.start({ binary });
  });
  after(() => window?.close());

  test("the window shows the built interface and keeps its minimum size", async (t) => {
    const hasPage = await until(() => window.run(`return document.readyState === "complete" ? "yes" : false;`), 15000, "the page");
    assert.equal(hasPage, "yes");
    const root = await window.run(`return document.getElementById("root") !== null;`);
    if (!root) {
      t.skip("this program was built without the interface");
      return;
    }
    await until(() => window.run(`return document.getElementById("root").childElementCount > 0;`), 15000, "the interface");
    assert.equal(await window.run(`return document.title;`), "Kivo Daily");
    assert.deepEqual(await window.run(`return [window.innerWidth, window.innerHeight];`), [1280, 820]);
    // Two animation frames: the interface has painted what it shows now.
    await window.run(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;`);
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(path.join(artifacts, "window.png"), await window.screenshot());
    await window.command("POST", "/window/rect", { width: 600, height: 400 });
    const size = await until(async () => {
      const [width, height] = await window.run(`return [window.innerWidth, window.innerHeight];`);
      return width !== 1280 ? [width, height] : undefined;
    }, 10000, "the resize");
    assert.ok(size[0] >= 900 && size[1] >= 600, `the window shrank to ${size}`);
  });

  test("every file of the built page is served from the private scheme; the board and settings load after the first screen", async (t) => {
    const assets = path.join(path.dirname(binary), "ui-dist", "assets");
    if (!existsSync(assets) || !(await window.run(`return document.getElementById("root") !== null;`))) {
      t.skip("this program was built without the interface");
      return;
    }
    await window.command("POST", "/window/rect", { width: 1280, height: 820 });
    await until(() => window.run(`return document.querySelector("#root main") !== null;`), 30000, "the main layout");
    const files = readdirSync(assets);
    assert.ok(files.some((name) => /^board-.*\.js$/.test(name)) && files.some((name) => /^settings-.*\.js$/.test(name)), files.join(", "));
    for (const name of files) {
      const [status, type, length] = await window.run(
        `const answer = await fetch(args[0]); return [answer.status, answer.headers.get("content-type"), (await answer.arrayBuffer()).byteLength];`,
        `/assets/${name}`,
      );
      assert.equal(status, 200, name);
      assert.doesNotMatch(type, /text\/html/, `${name} answered the page instead of itself`);
      assert.equal(length, readFileSync(path.join(assets, name)).length, name);
    }
    assert.equal(await window.run(clickNamed("Board")), true);
    await until(() => window.run(`return document.querySelector('section[aria-label="Board"]') !== null;`), 15000, "the board");
    assert.equal(await window.run(clickNamed("Settings")), true);
    await until(
      () =>
        window.run(
          `return [...document.querySelectorAll('[role="dialog"]')].some((dialog) => document.getElementById(dialog.getAttribute("aria-labelledby"))?.textContent.trim() === "Settings");`,
        ),
      15000,
      "the settings dialog",
    );
    assert.equal(await window.run(`return document.body.textContent.includes("could not be loaded");`), false);
  });
});

describe("downloads and file inputs", () => {
  let window;
  let downloads;
  before(async () => {
    window = await Window.start({ binary, uiDir: fixture, prepareHome: (home) => mkdirSync(path.join(home, "Downloads")) });
    downloads = path.join(window.home, "Downloads");
    await until(() => window.run("return window.fixtureLoaded === true;"), 15000, "the page");
  });
  after(() => window?.close());

  const text = "# Board\r\n\n- [ ] ünïcødé ✓\n\u2028end\n";
  // Starts a page-made download and waits until the window has finished with it.
  const download = async (name, answer) => {
    await window.testControl({ action: "set_save_answer", ...answer });
    const before = (await window.testControl({ action: "records" })).downloads.length;
    await window.run(`window.downloadText(args[0], args[1], "text/markdown;charset=utf-8"); return true;`, name, text);
    const records = await until(async () => {
      const now = await window.testControl({ action: "records" });
      return now.downloads.length > before ? now : undefined;
    }, 15000, `the download of ${name}`);
    return { records, result: records.downloads.at(-1) };
  };

  test("a page-made download asks the save dialog in Downloads and lands with exactly its bytes", async () => {
    const target = path.join(downloads, "chosen name.md");
    const { records, result } = await download("kivo-daily-board-2026-12-15.md", { path: target });
    assert.deepEqual(records.saveDialogs.at(-1), { suggestedName: "kivo-daily-board-2026-12-15.md", folder: downloads });
    assert.deepEqual(result, { name: "kivo-daily-board-2026-12-15.md", outcome: "saved", path: target });
    assert.equal(readFileSync(target, "utf8"), text);
    assert.deepEqual(readdirSync(downloads), ["chosen name.md"]);
    assert.deepEqual(records.failures, []);
  });

  test("an existing file is replaced only when replacing was confirmed", async () => {
    const target = path.join(downloads, "existing.md");
    writeFileSync(target, "keep me\n");
    const refused = await download("existing.md", { path: target, replace: false });
    assert.equal(refused.result.outcome, "failed");
    assert.equal(readFileSync(target, "utf8"), "keep me\n");
    assert.equal(refused.records.failures.at(-1), "“existing.md” was not saved: File exists.");
    const replaced = await download("existing.md", { path: target, replace: true });
    assert.equal(replaced.result.outcome, "saved");
    assert.equal(readFileSync(target, "utf8"), text);
    assert.deepEqual(readdirSync(downloads).sort(), ["chosen name.md", "existing.md"]);
  });

  test("cancelling the save dialog writes nothing", async () => {
    const before = readdirSync(downloads).sort();
    const { records, result } = await download("cancelled.md", { path: null });
    assert.equal(result.outcome, "cancelled");
    assert.equal(records.saveDialogs.at(-1).suggestedName, "cancelled.md");
    assert.deepEqual(readdirSync(downloads).sort(), before);
  });

  test("a download that cannot be written is told with the system's reason and leaves nothing", async () => {
    const missing = path.join(window.home, "no such folder", "note.md");
    const { records, result } = await download("note.md", { path: missing });
    assert.equal(result.outcome, "failed");
    assert.equal(records.failures.at(-1), "“note.md” was not saved: No such file or directory.");
    assert.equal(existsSync(path.dirname(missing)), false);
    // A folder in place of the file: the bytes arrive, the final rename fails, the partial goes.
    const folder = path.join(downloads, "taken.md");
    mkdirSync(folder);
    const blocked = await download("taken.md", { path: folder, replace: true });
    assert.equal(blocked.result.outcome, "failed");
    assert.match(blocked.records.failures.at(-1), /^“taken.md” was not saved: Is a directory\.$/);
    assert.deepEqual(readdirSync(downloads).filter((name) => name.startsWith(".")), []);
  });

  test("downloads of anything the page did not make are refused without a dialog", async () => {
    const asked = (await window.testControl({ action: "records" })).saveDialogs.length;
    await window.click("#remote-download");
    await window.run(`
      const link = document.createElement("a");
      link.href = "/assets/fixture.css";
      link.download = "served.css";
      document.body.appendChild(link);
      link.click();
      link.remove();
      return true;`);
    const records = await until(async () => {
      const now = await window.testControl({ action: "records" });
      return now.refused.includes("kivo://localhost/assets/fixture.css") ? now : undefined;
    }, 15000, "the refused downloads");
    assert.ok(records.refused.includes("https://example.com/report.pdf"), JSON.stringify(records.refused));
    assert.equal(records.saveDialogs.length, asked);
    assert.equal(await window.url(), "kivo://localhost/index.html");
    assert.deepEqual(readdirSync(downloads).filter((name) => /report|served/.test(name)), []);
  });

  test("a file input receives the file chosen in the open dialog, filtered by its accept list", async () => {
    const chosen = path.join(window.home, "100% notes.md");
    writeFileSync(chosen, text);
    await window.testControl({ action: "set_open_answer", path: chosen });
    await window.click("#import-text");
    const received = await until(() => window.run(`return window.chosenFiles[0];`), 15000, "the chosen file");
    assert.deepEqual(received, { input: "text-input", name: "100% notes.md", text });

    const backup = path.join(window.home, "kivo-daily-backup-2026-12-15.json");
    writeFileSync(backup, `{"app":"Kivo Daily"}`);
    await window.testControl({ action: "set_open_answer", path: backup });
    await window.click("#import-backup");
    const second = await until(() => window.run(`return window.chosenFiles[1];`), 15000, "the chosen backup");
    assert.deepEqual(second, { input: "backup-input", name: "kivo-daily-backup-2026-12-15.json", text: `{"app":"Kivo Daily"}` });

    await window.testControl({ action: "set_open_answer", path: null });
    await window.run(`window.cancelled = new Promise((resolve) =>
      document.getElementById("text-input").addEventListener("cancel", () => resolve(true), { once: true })); return true;`);
    await window.click("#import-text");
    assert.equal(await window.run(`return await window.cancelled;`), true);
    assert.equal(await window.run(`return window.chosenFiles.length;`), 2);

    const records = await window.testControl({ action: "records" });
    assert.deepEqual(records.openDialogs, [
      { mimeTypes: ["text/plain", "text/markdown"], extensions: [".md", ".markdown", ".txt"] },
      { mimeTypes: ["application/json"], extensions: [".json"] },
      { mimeTypes: ["text/plain", "text/markdown"], extensions: [".md", ".markdown", ".txt"] },
    ]);
  });
});
