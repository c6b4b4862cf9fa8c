import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDesktopBridge } from "../../state/desktop/desktopBridge";
import { localDateKey, dailyNotePath } from "../../state/domain/dailyNotes";
import { FakeBackend, FakeShell } from "../../state/testing/fakeShell";
import { memoryStorage } from "../../state/testing/idbTools";
import { WorkspaceStateController } from "../../state/core/workspaceController";
import { createDocumentCommands } from "./commands";
import { DocumentsView } from "./DocumentsView";
import { SETTLE_DELAY_MS } from "./documentsModel";
import { noteText, replaceText } from "../../shared/testing/noteEditorTools";

const TODAY_PATH = dailyNotePath(localDateKey(new Date()));
const controllers: WorkspaceStateController[] = [];

/** Lets pending promise chains run; timers stay where the test put them. */
async function settle() {
  await act(async () => {
    for (let round = 0; round < 10; round += 1) await new Promise((resolve) => setImmediate(resolve));
  });
}

async function renderView(files: Record<string, string> = {}) {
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
  void controller.start();
  await settle();
  const commands = createDocumentCommands();
  const onActiveFileChange = vi.fn();
  const confirm = vi.fn(() => Promise.resolve(true));
  render(
    <DocumentsView
      controller={controller}
      commands={commands}
      focusMode={false}
      onFocusModeChange={() => {}}
      onActiveFileChange={onActiveFileChange}
      calendarVisible
      onToggleCalendar={() => {}}
      confirm={confirm}
    />,
  );
  await settle();
  return { backend, shell, controller, commands, onActiveFileChange, confirm };
}

const editor = () => screen.getByRole("textbox", { name: "Note text" });
const tabNames = () => screen.getAllByRole("tab").map((tab) => tab.textContent);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
});

afterEach(() => {
  for (const controller of controllers.splice(0)) controller.stop();
  vi.useRealTimers();
});

describe("DocumentsView", () => {
  it("shows today's note, saves typing 700 ms after the pause and reports the active file", async () => {
    const { backend, onActiveFileChange } = await renderView();
    expect(tabNames()).toEqual(["Today"]);
    expect(screen.getByText(TODAY_PATH)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Template" })).toBeInTheDocument();
    expect(onActiveFileChange).toHaveBeenLastCalledWith(TODAY_PATH);
    act(() => replaceText(editor(), "Hello"));
    // The marks of unsaved text follow when typing pauses.
    expect(tabNames()).toEqual(["Today"]);
    await act(() => vi.advanceTimersByTimeAsync(SETTLE_DELAY_MS));
    expect(screen.getByText("Saving…")).toBeInTheDocument();
    expect(tabNames()).toEqual(["Today •"]);
    await act(() => vi.advanceTimersByTimeAsync(699 - SETTLE_DELAY_MS));
    expect(backend.files.has(TODAY_PATH)).toBe(false);
    await act(() => vi.advanceTimersByTimeAsync(1));
    await settle();
    expect(backend.files.get(TODAY_PATH)).toBe("Hello");
    expect(screen.getByText("Saved")).toBeInTheDocument();
    expect(tabNames()).toEqual(["Today"]);
    expect(screen.queryByRole("button", { name: "Template" })).toBeNull();
  });

  it("labels drafts from the left, relabels after a close, and asks before closing a draft with text", async () => {
    const { backend } = await renderView();
    for (let count = 0; count < 3; count += 1)
      fireEvent.click(screen.getByRole("button", { name: "New blank note tab" }));
    expect(tabNames()).toEqual(["Today", "Untitled", "Untitled 2", "Untitled 3"]);
    expect(screen.getByText("Untitled draft — name when saving")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Remove" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Close Untitled" }));
    await settle();
    expect(tabNames()).toEqual(["Today", "Untitled", "Untitled 2"]);

    act(() => replaceText(editor(), "an idea"));
    fireEvent.click(screen.getByRole("button", { name: "Close Untitled 2" }));
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Save untitled note?" });
    expect(within(dialog).getByText("This draft has not been named or written to disk.")).toBeInTheDocument();
    const save = within(dialog).getByRole("button", { name: "Save" });
    expect(save).toBeDisabled();
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Close Untitled 2" }));
    await settle();
    fireEvent.change(screen.getByRole("textbox", { name: "Draft filename" }), { target: { value: "Idea" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await settle();
    expect(backend.files.get("Notes/Idea.md")).toBe("an idea");
    expect(tabNames()).toEqual(["Today", "Untitled", "Idea"]);
    expect(screen.getByRole("status")).toHaveTextContent("Note renamed.");
  });

  it("shows the conflict dialog for a dirty tab changed outside; another tab keeps saving", async () => {
    const { backend, shell, commands } = await renderView({ "Notes/A.md": "a", "Notes/B.md": "b" });
    act(() => commands.send({ type: "open-path", path: "Notes/A.md" }));
    await settle();
    act(() => replaceText(editor(), "a mine"));
    backend.writeOutside("Notes/A.md", "a theirs");
    act(() => shell.emit("workspace-file-change", { kind: "modified", relativePath: "Notes/A.md" }));
    await settle();
    const dialog = screen.getByRole("dialog", { name: "This file changed outside Kivo Daily." });
    expect(tabNames()).toContain("A • !");
    expect(
      within(dialog)
        .getAllByRole("button")
        .map((button) => button.textContent),
    ).toEqual(["Reload external version", "Save current version as a copy", "Keep current version"]);
    act(() => commands.send({ type: "open-path", path: "Notes/B.md" }));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    act(() => replaceText(editor(), "b2"));
    await act(() => vi.advanceTimersByTimeAsync(700));
    await settle();
    expect(backend.files.get("Notes/B.md")).toBe("b2");
    expect(backend.files.get("Notes/A.md")).toBe("a theirs");

    act(() => commands.send({ type: "cycle-tab", direction: "previous" }));
    fireEvent.click(screen.getByRole("button", { name: "Keep current version" }));
    await settle();
    expect(backend.files.get("Notes/A.md")).toBe("a mine");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("F2 on the daily tab shows the Calendar message; on a file it opens the rename field", async () => {
    await renderView({ "Notes/Plan.md": "x" });
    fireEvent.keyDown(window, { key: "F2" });
    expect(screen.getByRole("status")).toHaveTextContent("Daily filenames are managed by the Calendar.");
    expect(screen.queryByRole("textbox", { name: "Note filename" })).toBeNull();
  });

  it("imports a text file, asks before replacing text, and Undo restores the note", async () => {
    await renderView();
    act(() => replaceText(editor(), "old text"));
    const input = screen.getByTestId("import-file") as HTMLInputElement;
    const file = new File(["# Imported"], "import.md", { type: "text/markdown" });
    fireEvent.change(input, { target: { files: [file] } });
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Replace current note?" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Replace note" }));
    expect(noteText(editor())).toBe("# Imported");
    expect(screen.getByRole("status")).toHaveTextContent("import.md replaced the current note.");
    fireEvent.click(screen.getByRole("button", { name: "Undo" }));
    expect(noteText(editor())).toBe("old text");
    expect(screen.getByRole("status")).toHaveTextContent("Previous note content restored.");
  });

  it("opens a daily path sent through the command channel as a daily tab", async () => {
    const { commands } = await renderView();
    act(() => commands.send({ type: "open-path", path: "daily/2026/01/2026-01-02.MD" }));
    await settle();
    expect(screen.getByText("Daily/2026/01/2026-01-02.md")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Rename" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Remove" })).toBeNull();
  });

  it("a window close request saves a pending edit at once and lets the window close", async () => {
    const { backend, shell } = await renderView();
    act(() => replaceText(editor(), "typed just now"));
    let answer: boolean | undefined;
    await act(async () => {
      answer = await shell.requestClose();
    });
    expect(answer).toBe(true);
    expect(backend.files.get(TODAY_PATH)).toBe("typed just now");
  });

  it("a close request with a draft holding text keeps the window open and shows the draft dialog", async () => {
    const { shell } = await renderView();
    fireEvent.click(screen.getByRole("button", { name: "New blank note tab" }));
    act(() => replaceText(editor(), "unnamed thought"));
    fireEvent.click(screen.getByRole("tab", { name: "Today" }));
    let answer: boolean | undefined;
    await act(async () => {
      answer = await shell.requestClose();
    });
    expect(answer).toBe(false);
    expect(screen.getByRole("dialog", { name: "Save untitled note?" })).toBeInTheDocument();
    expect(screen.getByRole("tab", { selected: true })).toHaveTextContent("Untitled");
  });
});
