import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDesktopBridge } from "../../state/desktop/desktopBridge";
import { FakeBackend, FakeShell, deferred, fileEntry } from "../../state/testing/fakeShell";
import { memoryStorage } from "../../state/testing/idbTools";
import { WorkspaceStateController } from "../../state/core/workspaceController";
import { AUTOSAVE_DELAY_MS, DocumentsModel, SETTLE_DELAY_MS, SETTLE_LONGEST_MS } from "./documentsModel";
import { controllerPort, tabsFlush } from "./documentsPort";
import { DOCUMENT_TEXTS } from "./texts";
import { dailyNotePath, localDateKey } from "../../state/domain/dailyNotes";

const TODAY = "2026-03-14";
const TODAY_PATH = "Daily/2026/03/2026-03-14.md";
const models: DocumentsModel[] = [];
const controllers: WorkspaceStateController[] = [];

/** Lets every pending promise chain run (timers stay where the test put them). */
async function settle(): Promise<void> {
  for (let round = 0; round < 10; round += 1) await new Promise((resolve) => setImmediate(resolve));
}

/** A desktop controller over a fake back end holding `files`, not started. */
function desktopController(files: Record<string, string>) {
  const backend = new FakeBackend();
  for (const [path, text] of Object.entries(files)) backend.writeOutside(path, text);
  const shell = new FakeShell(backend);
  const controller = new WorkspaceStateController({
    native: true,
    bridge: createDesktopBridge(() => shell),
    indexedDB: null,
    localStorage: memoryStorage(),
  });
  controllers.push(controller);
  return { backend, shell, controller };
}

async function setup(files: Record<string, string> = {}, confirmAnswer = true) {
  const { backend, shell, controller } = desktopController(files);
  void controller.start();
  await settle();
  const confirm = vi.fn(() => Promise.resolve(confirmAnswer));
  const model = new DocumentsModel({
    port: controllerPort(controller),
    confirm,
    now: () => new Date(2026, 2, 14, 9, 30),
  });
  models.push(model);
  await model.start();
  await settle();
  shell.calls.length = 0;
  return { backend, shell, controller, model, confirm };
}

const saves = (shell: FakeShell) =>
  shell.calls.filter((call) => call.name === "save_workspace_file" || call.name === "save_daily_note");

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
});

afterEach(() => {
  for (const model of models.splice(0)) model.dispose();
  for (const controller of controllers.splice(0)) controller.stop();
  vi.useRealTimers();
});

describe("opening", () => {
  it("opens today's note at start as an empty daily tab, writing nothing", async () => {
    const { model, backend } = await setup();
    const state = model.getState();
    expect(state.tabs.map((tab) => [tab.path, tab.dailyDate, tab.content])).toEqual([[TODAY_PATH, TODAY, ""]]);
    expect(state.activePath).toBe(TODAY_PATH);
    expect(state.selectedDate).toBe(TODAY);
    expect(backend.files.has(TODAY_PATH)).toBe(false);
  });

  it("has today's note as start-up read it in its first state, without reading it again", async () => {
    const today = localDateKey();
    const { shell, controller } = desktopController({ [dailyNotePath(today)]: "read at start" });
    await controller.start();
    shell.calls.length = 0;
    const model = new DocumentsModel({ port: controllerPort(controller), confirm: vi.fn() });
    models.push(model);
    const first = model.getState();
    expect(first.tabs.map((tab) => [tab.path, tab.dailyDate, tab.content])).toEqual([
      [dailyNotePath(today), today, "read at start"],
    ]);
    expect(first.activePath).toBe(dailyNotePath(today));
    await model.start();
    expect(model.getState().tabs).toHaveLength(1);
    expect(shell.names()).toEqual([]);
    // A second view of the same controller reads it as before.
    const again = new DocumentsModel({ port: controllerPort(controller), confirm: vi.fn() });
    models.push(again);
    expect(again.getState().tabs).toEqual([]);
    await again.start();
    expect(shell.names()).toEqual(["read_daily_note"]);
  });

  it("activates an open tab for a path in another letter case, without reading again", async () => {
    const { model, shell } = await setup({ "Notes/Plan.md": "plan" });
    await model.open("Notes/Plan.md");
    await model.open("daily/2026/03/2026-03-14.MD");
    expect(model.getState().activePath).toBe(TODAY_PATH);
    await model.open("notes\\PLAN.md");
    expect(model.getState().tabs).toHaveLength(2);
    expect(model.getState().activePath).toBe("Notes/Plan.md");
    expect(shell.names().filter((name) => name.startsWith("read_"))).toEqual(["read_workspace_file"]);
  });

  it("shows the fixed text when the back end cannot open a file", async () => {
    const { model } = await setup();
    await model.open("Notes/missing.md");
    expect(model.getState().viewMessage).toBe(DOCUMENT_TEXTS.openFailed);
    expect(model.getState().tabs).toHaveLength(1);
  });

  it("follows the active daily tab with the selected date", async () => {
    const { model } = await setup({ "Notes/Plan.md": "x" });
    await model.selectDate("2026-02-01");
    expect(model.getState().selectedDate).toBe("2026-02-01");
    await model.open("Notes/Plan.md");
    model.activate(TODAY_PATH);
    expect(model.getState().selectedDate).toBe(TODAY);
  });
});

describe("autosave", () => {
  it("saves once, 700 ms after the last edit", async () => {
    const { model, shell, backend } = await setup();
    for (let index = 1; index <= 5; index += 1) {
      model.edit(TODAY_PATH, "typing".slice(0, index));
      await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS - 100);
    }
    expect(saves(shell)).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(100);
    await settle();
    expect(saves(shell)).toHaveLength(1);
    expect(backend.files.get(TODAY_PATH)).toBe("typin");
    expect(model.activeTab()?.saveState).toBe("saved");
  });

  it("typing draws nothing on the key's frame: the view follows when typing pauses, or after the longest wait", async () => {
    const { model, backend } = await setup();
    const drawn = vi.fn();
    model.subscribe(drawn);
    const steps: { type?: string; wait?: number; draws: number }[] = [
      { type: "a", draws: 0 }, // the tab becomes dirty: shown when typing pauses
      { type: "ab", draws: 0 },
      { type: "abc", draws: 0 },
      { wait: SETTLE_DELAY_MS, draws: 1 }, // typing paused: the rest follows the text
      { type: "abcd", draws: 0 },
      { wait: AUTOSAVE_DELAY_MS, draws: 3 }, // the pause, then the autosave starts and ends
      { type: "abcde", draws: 0 }, // saved, dirty again
      { type: "abcd", draws: 0 }, // back to the saved text
      { wait: SETTLE_DELAY_MS, draws: 1 },
    ];
    for (const { type, wait, draws } of steps) {
      drawn.mockClear();
      if (type !== undefined) model.typed(TODAY_PATH, type, { start: type.length, end: type.length }, false);
      if (wait !== undefined) {
        await vi.advanceTimersByTimeAsync(wait);
        await settle();
      }
      expect({ type, wait, draws: drawn.mock.calls.length }).toEqual({ type, wait, draws });
      if (type !== undefined) expect(model.activeTab()?.content).toBe(type);
    }
    expect(backend.files.get(TODAY_PATH)).toBe("abcd");
    // Every typed step is one step of the history.
    expect(model.undo(TODAY_PATH)).toBe(true);
    expect(model.activeTab()?.content).toBe("abcde");
  });

  it("typing that never pauses still shows its marks once the longest wait has passed", async () => {
    const { model } = await setup();
    const drawn = vi.fn();
    model.subscribe(drawn);
    const gap = SETTLE_DELAY_MS / 2;
    let text = "";
    let elapsed = 0;
    while (elapsed + gap < SETTLE_LONGEST_MS) {
      text += "a";
      model.typed(TODAY_PATH, text, { start: text.length, end: text.length }, false);
      await vi.advanceTimersByTimeAsync(gap);
      elapsed += gap;
    }
    expect(drawn).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(SETTLE_LONGEST_MS - elapsed);
    expect(drawn).toHaveBeenCalledTimes(1);
    expect(model.getState().tabs.find((tab) => tab.path === TODAY_PATH)?.content).toBe(text);
  });

  it("keeps one timer per tab: typing in one never delays another", async () => {
    const { model, shell, backend } = await setup({ "Notes/A.md": "" });
    await model.open("Notes/A.md");
    model.edit("Notes/A.md", "a");
    await vi.advanceTimersByTimeAsync(400);
    model.edit(TODAY_PATH, "day");
    await vi.advanceTimersByTimeAsync(300);
    await settle();
    expect(backend.files.get("Notes/A.md")).toBe("a");
    expect(saves(shell).map((call) => call.name)).toEqual(["save_workspace_file"]);
    await vi.advanceTimersByTimeAsync(400);
    await settle();
    expect(backend.files.get(TODAY_PATH)).toBe("day");
  });

  it("typing during a save keeps the tab dirty and its timer saves the rest", async () => {
    const { model, shell, backend } = await setup({ "Notes/A.md": "" });
    await model.open("Notes/A.md");
    const held = deferred<unknown>();
    const original = shell.handlers.save_workspace_file;
    shell.handlers.save_workspace_file = (args) => held.promise.then(() => original(args));
    model.edit("Notes/A.md", "one");
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    model.edit("Notes/A.md", "one two");
    held.resolve(null);
    await settle();
    expect(backend.files.get("Notes/A.md")).toBe("one");
    expect(model.tab("Notes/A.md")?.saveState).toBe("saving");
    shell.handlers.save_workspace_file = original;
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    await settle();
    expect(backend.files.get("Notes/A.md")).toBe("one two");
    expect(model.tab("Notes/A.md")?.saveState).toBe("saved");
  });

  it.each([
    { name: "a daily tab", path: TODAY_PATH, command: "save_daily_note" },
    { name: "a document tab", path: "Notes/A.md", command: "save_workspace_file" },
  ])(
    "$name takes the one save route: one command per pause, then an outside edit refused on the tab",
    async ({ path, command }) => {
      const { model, shell, backend, controller } = await setup({ [path]: "start" });
      await model.open(path);
      const revision = backend.revisionOf(path);
      shell.calls.length = 0;
      for (const text of ["s", "sa", "saved"]) model.edit(path, text);
      await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
      await settle();
      expect(saves(shell)).toEqual([
        {
          name: command,
          args: expect.objectContaining({ content: "saved", expectedRevision: revision, withEntry: true }),
        },
      ]);
      expect(model.tab(path)).toMatchObject({ saveState: "saved", savedContent: "saved" });
      expect(controller.getSnapshot().storageHealth).toBe("ready");

      backend.writeOutside(path, "elsewhere");
      model.edit(path, "mine");
      await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
      await settle();
      expect(model.tab(path)).toMatchObject({
        saveState: "failed",
        message: "EXTERNAL_CHANGE|This file changed outside Kivo Daily.",
        content: "mine",
      });
      expect(backend.files.get(path)).toBe("elsewhere");
      await model.keepCurrent(path);
      expect(backend.files.get(path)).toBe("mine");
      expect(model.tab(path)).toMatchObject({ saveState: "saved", conflict: null });
    },
  );

  it("a failed save stays dirty with the error as the tab message; the next edit tries again", async () => {
    const { model, shell, backend } = await setup({ "Notes/A.md": "" });
    await model.open("Notes/A.md");
    const original = shell.handlers.save_workspace_file;
    shell.handlers.save_workspace_file = () => {
      throw "Permission denied";
    };
    model.edit("Notes/A.md", "x");
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    await settle();
    expect(model.tab("Notes/A.md")).toMatchObject({
      saveState: "failed",
      message: "Permission denied",
      content: "x",
      savedContent: "",
    });
    shell.handlers.save_workspace_file = original;
    model.edit("Notes/A.md", "xy");
    expect(model.tab("Notes/A.md")?.message).toBeNull();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    await settle();
    expect(backend.files.get("Notes/A.md")).toBe("xy");
  });
});

describe("flushing everything", () => {
  it("saves in tab order and stops at the first failure, making that tab active", async () => {
    const { model, shell, backend } = await setup({ "Notes/A.md": "", "Notes/B.md": "", "Notes/C.md": "" });
    for (const name of ["A", "B", "C"]) {
      await model.open(`Notes/${name}.md`);
      model.edit(`Notes/${name}.md`, name);
    }
    const original = shell.handlers.save_workspace_file;
    shell.handlers.save_workspace_file = (args) => {
      if (args.relativePath === "Notes/B.md") throw "Disk full";
      return original(args);
    };
    const answer = await model.flushAll();
    expect(answer).toEqual({ ok: false, error: "Disk full" });
    expect(backend.files.get("Notes/A.md")).toBe("A");
    expect(backend.files.get("Notes/C.md")).toBe("");
    expect(model.getState().activePath).toBe("Notes/B.md");
  });

  it("a draft with text stops it; before closing the window the draft dialog opens", async () => {
    const { model } = await setup();
    model.newDraft();
    const draft = model.getState().activePath!;
    model.edit(draft, "unsaved thought");
    model.activate(TODAY_PATH);
    expect(await model.flushAll("switch")).toEqual({ ok: false, error: DOCUMENT_TEXTS.draftBlocks });
    expect(model.getState().rename).toEqual({ path: draft, value: "", error: DOCUMENT_TEXTS.enterName });
    model.cancelRename();
    model.activate(TODAY_PATH);
    expect((await model.flushAll("close")).ok).toBe(false);
    expect(model.getState()).toMatchObject({ activePath: draft, rename: null, draftClose: { path: draft, value: "" } });
  });

  it("the registry in the controller stops a Workspace switch with the reason", async () => {
    const { model, controller, shell } = await setup();
    model.newDraft();
    model.edit(model.getState().activePath!, "text");
    controller.registerFlush("workspace-tabs", tabsFlush(model));
    await expect(controller.location.activateWorkspace("/elsewhere", false)).rejects.toThrow(
      "Workspace switch stopped because the current note could not be saved: " + DOCUMENT_TEXTS.draftBlocks,
    );
    expect(shell.names()).not.toContain("activate_workspace");
  });
});

describe("closing", () => {
  it("closes an empty draft at once and asks for a draft with text; the three buttons", async () => {
    const { model, backend } = await setup();
    model.newDraft();
    const empty = model.getState().activePath!;
    await model.close(empty);
    expect(model.tab(empty)).toBeUndefined();

    model.newDraft();
    const draft = model.getState().activePath!;
    model.edit(draft, "idea");
    await model.close(draft);
    expect(model.getState().draftClose).toEqual({ path: draft, value: "", error: null });
    model.cancelDraftClose();
    expect(model.tab(draft)?.content).toBe("idea");

    await model.close(draft);
    model.setDraftName("Idea");
    await model.saveDraft();
    expect(backend.files.get("Notes/Idea.md")).toBe("idea");
    expect(model.getState()).toMatchObject({
      draftClose: null,
      activePath: "Notes/Idea.md",
      viewMessage: DOCUMENT_TEXTS.renamed,
    });
    expect(model.tab("Notes/Idea.md")).toMatchObject({ untitled: false, saveState: "saved" });

    model.newDraft();
    const other = model.getState().activePath!;
    model.edit(other, "throwaway");
    await model.close(other);
    model.discardDraft();
    expect(model.tab(other)).toBeUndefined();
    expect([...backend.files.keys()]).toEqual(["Notes/Idea.md"]);
  });

  it("saves a dirty tab before closing and keeps it when that fails", async () => {
    const { model, shell, backend } = await setup({ "Notes/A.md": "" });
    await model.open("Notes/A.md");
    model.edit("Notes/A.md", "keep me");
    await model.close("Notes/A.md");
    expect(backend.files.get("Notes/A.md")).toBe("keep me");
    expect(model.tab("Notes/A.md")).toBeUndefined();

    await model.open("Notes/A.md");
    model.edit("Notes/A.md", "again");
    shell.handlers.save_workspace_file = () => {
      throw "Read-only file system";
    };
    await model.close("Notes/A.md");
    expect(model.tab("Notes/A.md")?.content).toBe("again");
    expect(model.getState().viewMessage).toBe("Read-only file system");
  });
});

describe("naming and renaming", () => {
  it("names a draft Plan into Notes/Plan.md, and refuses a listed name before any command", async () => {
    const { model, shell, backend } = await setup({ "Notes/Plan.md": "old" });
    model.newDraft();
    const draft = model.getState().activePath!;
    model.edit(draft, "new");
    model.startRename();
    model.setRenameValue("plan");
    expect(await model.commitRename()).toBe(false);
    expect(model.getState().rename?.error).toBe(DOCUMENT_TEXTS.nameTaken);
    expect(shell.names()).toEqual([]);
    model.setRenameValue("Plan.md.txt");
    expect(await model.commitRename()).toBe(true);
    expect(backend.files.get("Notes/Plan.md.txt")).toBe("new");
    expect(backend.files.get("Notes/Plan.md")).toBe("old");
  });

  it("saves unsaved edits first, then renames; a case-only rename does nothing", async () => {
    const { model, shell, backend } = await setup({ "Notes/Plan.md": "old" });
    await model.open("Notes/Plan.md");
    shell.calls.length = 0;
    model.edit("Notes/Plan.md", "edited");
    model.startRename();
    expect(model.getState().rename?.value).toBe("Plan");
    model.setRenameValue("PLAN");
    expect(await model.commitRename()).toBe(true);
    expect(shell.names()).toEqual([]);
    model.startRename();
    model.setRenameValue("Roadmap");
    expect(await model.commitRename()).toBe(true);
    const names = shell.names().filter((name) => name === "save_workspace_file" || name === "rename_workspace_file");
    expect(names).toEqual(["save_workspace_file", "rename_workspace_file"]);
    expect(backend.files.get("Notes/Roadmap.md")).toBe("edited");
    expect(backend.files.has("Notes/Plan.md")).toBe(false);
    expect(model.getState()).toMatchObject({ activePath: "Notes/Roadmap.md", rename: null });
  });

  it("F2 on a daily tab shows the Calendar message and opens no field", async () => {
    const { model } = await setup();
    model.startRename();
    expect(model.getState()).toMatchObject({ rename: null, viewMessage: DOCUMENT_TEXTS.dailyRename });
  });
});

describe("removing", () => {
  it("asks, saves, moves the file to recovery and activates the neighbour", async () => {
    const { model, backend, confirm } = await setup({ "Notes/A.md": "a", "Notes/B.md": "b" });
    await model.open("Notes/A.md");
    await model.open("Notes/B.md");
    model.activate("Notes/A.md");
    model.edit("Notes/A.md", "a2");
    await model.remove();
    expect(confirm).toHaveBeenCalledWith("Move Notes/A.md to Workspace recovery?");
    expect(backend.files.has("Notes/A.md")).toBe(false);
    expect(model.getState().activePath).toBe("Notes/B.md");
    expect(model.getState().viewMessage).toBe("Note moved to recovery: .kivo-daily/recovery/A.md.removed");
  });

  it("does nothing when the question is declined", async () => {
    const { model, backend } = await setup({ "Notes/A.md": "a" }, false);
    await model.open("Notes/A.md");
    await model.remove();
    expect(backend.files.get("Notes/A.md")).toBe("a");
  });
});

describe("outside changes", () => {
  it("a clean tab silently shows the new text; a dirty one gets the conflict while another tab keeps saving", async () => {
    const { model, backend } = await setup({ "Notes/A.md": "a", "Notes/B.md": "b" });
    await model.open("Notes/A.md");
    await model.open("Notes/B.md");
    backend.writeOutside("Notes/A.md", "a from outside");
    await model.externalChange({ kind: "modified", relativePath: "Notes/A.md" });
    expect(model.tab("Notes/A.md")).toMatchObject({
      content: "a from outside",
      savedContent: "a from outside",
      conflict: null,
    });

    model.edit("Notes/A.md", "mine");
    backend.writeOutside("Notes/A.md", "theirs");
    await model.externalChange({ kind: "modified", relativePath: "Notes/A.md" });
    expect(model.tab("Notes/A.md")?.conflict).toEqual({ kind: "changed", external: "theirs" });
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(backend.files.get("Notes/A.md")).toBe("theirs");

    model.edit("Notes/B.md", "b2");
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    await settle();
    expect(backend.files.get("Notes/B.md")).toBe("b2");
    expect(await model.flush("Notes/A.md")).toEqual({ ok: false, error: DOCUMENT_TEXTS.conflictBlocks("Notes/A.md") });

    model.reloadExternal("Notes/A.md");
    expect(model.tab("Notes/A.md")).toMatchObject({ content: "theirs", conflict: null, saveState: "idle" });
  });

  it('"Keep current version" writes the editor text over the outside one', async () => {
    const { model, backend } = await setup({ "Notes/A.md": "a" });
    await model.open("Notes/A.md");
    model.edit("Notes/A.md", "mine");
    backend.writeOutside("Notes/A.md", "theirs");
    await model.externalChange({ kind: "modified", relativePath: "Notes/A.md" });
    await model.keepCurrent("Notes/A.md");
    expect(backend.files.get("Notes/A.md")).toBe("mine");
    expect(model.tab("Notes/A.md")).toMatchObject({ conflict: null, saveState: "saved" });
  });

  it('a removed file: read-only, "Close note" refused with edits, "Recreate file" writes it again', async () => {
    const { model, backend } = await setup({ "Notes/A.md": "a" });
    await model.open("Notes/A.md");
    model.edit("Notes/A.md", "unsaved");
    backend.files.delete("Notes/A.md");
    await model.externalChange({ kind: "removed", relativePath: "Notes/A.md" });
    expect(model.tab("Notes/A.md")).toMatchObject({ conflict: { kind: "removed", external: "" }, missing: true });
    model.edit("Notes/A.md", "ignored");
    expect(model.tab("Notes/A.md")?.content).toBe("unsaved");
    await model.close("Notes/A.md");
    expect(model.tab("Notes/A.md")).toBeDefined();
    expect(model.getState().viewMessage).toBe(DOCUMENT_TEXTS.conflictBlocks("Notes/A.md"));
    await model.keepCurrent("Notes/A.md");
    expect(backend.files.get("Notes/A.md")).toBe("unsaved");
    expect(model.tab("Notes/A.md")).toMatchObject({ conflict: null, missing: false });
  });

  it('a removed clean file closes with "Close note"', async () => {
    const { model, backend } = await setup({ "Notes/A.md": "a" });
    await model.open("Notes/A.md");
    backend.files.delete("Notes/A.md");
    await model.externalChange({ kind: "removed", relativePath: "Notes/A.md" });
    await model.close("Notes/A.md");
    expect(model.tab("Notes/A.md")).toBeUndefined();
  });

  it('"Save current version as a copy" closes the tab and opens the copy', async () => {
    const { model, backend, shell } = await setup();
    shell.handlers.save_workspace_file_copy = ({ content }) => {
      backend.writeOutside("Notes/A (conflict copy).md", String(content));
      return { relativePath: "Notes/A (conflict copy).md", entry: fileEntry("Notes/A (conflict copy).md") };
    };
    backend.writeOutside("Notes/A.md", "a");
    await model.open("Notes/A.md");
    model.edit("Notes/A.md", "mine");
    backend.writeOutside("Notes/A.md", "theirs");
    await model.externalChange({ kind: "modified", relativePath: "Notes/A.md" });
    await model.saveCopy("Notes/A.md");
    expect(model.tab("Notes/A.md")).toBeUndefined();
    expect(model.getState()).toMatchObject({
      activePath: "Notes/A (conflict copy).md",
      viewMessage: "Current version saved as Notes/A (conflict copy).md.",
    });
    expect(backend.files.get("Notes/A.md")).toBe("theirs");
  });
});

describe("import and template", () => {
  const textFile = (name: string, text: string) => ({
    name,
    size: text.length,
    type: "",
    text: () => Promise.resolve(text),
  });

  it("replaces an empty note at once, asks for a note with text, and Undo restores it", async () => {
    const { model } = await setup();
    await model.importFile(textFile("first.md", "\uFEFF# First"));
    expect(model.activeTab()?.content).toBe("# First");
    expect(model.getState().viewMessage).toBe("first.md replaced the current note.");
    await model.importFile(textFile("second.txt", "Second"));
    expect(model.getState().pendingImport).toMatchObject({ fileName: "second.txt" });
    expect(model.activeTab()?.content).toBe("# First");
    model.confirmImport();
    expect(model.activeTab()?.content).toBe("Second");
    model.undoImport();
    expect(model.activeTab()?.content).toBe("# First");
    expect(model.getState()).toMatchObject({ lastImport: null, viewMessage: DOCUMENT_TEXTS.importUndone });
  });

  it("refuses files by the checks, with their own messages", async () => {
    const { model } = await setup();
    await model.importFile({ name: "big.md", size: 5_242_881, type: "", text: () => Promise.resolve("") });
    expect(model.getState().viewMessage).toBe(DOCUMENT_TEXTS.importTooLarge);
    await model.importFile(textFile("bin.txt", "a\u0000b"));
    expect(model.getState().viewMessage).toBe(DOCUMENT_TEXTS.importBinary);
    expect(model.activeTab()?.content).toBe("");
  });

  it('"Template" creates Templates/Daily.md when missing and fills the note as an edit', async () => {
    const { model, backend } = await setup();
    await model.insertTemplate();
    expect(backend.files.get("Templates/Daily.md")).toBe("## Focus\n\n## Notes\n\n- [ ] ");
    expect(model.activeTab()).toMatchObject({ content: "## Focus\n\n## Notes\n\n- [ ] ", saveState: "saving" });
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    await settle();
    expect(backend.files.get(TODAY_PATH)).toBe("## Focus\n\n## Notes\n\n- [ ] ");
  });
});

describe("edit history", () => {
  it("every edit can be undone and redone, and the history moves with a rename", async () => {
    const { model, backend } = await setup();
    model.newDraft();
    const draft = model.getState().activePath!;
    model.edit(draft, "a");
    model.edit(draft, "ab");
    expect(model.undo(draft)).toBe(true);
    expect(model.tab(draft)?.content).toBe("a");
    expect(model.redo(draft)).toBe(true);
    expect(model.tab(draft)?.content).toBe("ab");
    expect(await model.rename(draft, "Letters")).toBe(true);
    expect(backend.files.get("Notes/Letters.md")).toBe("ab");
    expect(model.undo("Notes/Letters.md")).toBe(true);
    expect(model.tab("Notes/Letters.md")?.content).toBe("a");
    expect(model.redo("Notes/Letters.md")).toBe(true);
    expect(model.redo("Notes/Letters.md")).toBe(false);
  });
});
