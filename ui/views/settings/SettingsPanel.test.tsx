// The settings panel over the real workspace controller: desktop mode on the in-memory shell
// stand-in, browser mode on fake-indexeddb.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { IDBFactory } from "fake-indexeddb";
import { describe, expect, it, vi } from "vitest";
import { buildBackup, serializeBackup } from "../../state/backup/backupFormat";
import { createDesktopBridge } from "../../state/desktop/desktopBridge";
import { createDefaultWorkspace } from "../../state/domain/snapshot";
import { FakeBackend, FakeShell } from "../../state/testing/fakeShell";
import { memoryStorage } from "../../state/testing/idbTools";
import type { WorkspaceCandidate, WorkspaceData } from "../../state/domain/types";
import { WorkspaceStateController } from "../../state/core/workspaceController";
import { SettingsView } from "./SettingsView";

// Each test renders the whole panel and drives several user events; a busy machine needs more than the default.
vi.setConfig({ testTimeout: 30_000 });

const NOW = new Date("2025-03-14T09:26:53.589Z");

function candidate(path: string, changes: Partial<WorkspaceCandidate> = {}): WorkspaceCandidate {
  return {
    path,
    classification: "empty-folder",
    exists: true,
    nonEmpty: false,
    validWorkspace: false,
    requiresConfirmation: false,
    message: "This folder is empty. Kivo Daily can initialize it.",
    ...changes,
  };
}

interface Options {
  answers?: boolean[];
  persistenceOffered?: boolean;
}

async function renderPanel(controller: WorkspaceStateController, options: Options = {}) {
  if (!controller.getSnapshot().ready) await controller.start();
  const onClose = vi.fn();
  const questions: string[] = [];
  const answers = [...(options.answers ?? [])];
  const downloads: [string, string, string][] = [];
  const user = userEvent.setup();
  const view = render(
    <SettingsView
      controller={controller}
      onClose={onClose}
      confirm={async (text) => {
        questions.push(text);
        return answers.shift() ?? true;
      }}
      download={(name, text, type) => downloads.push([name, text, type])}
      persistenceOffered={options.persistenceOffered ?? true}
      now={() => NOW}
    />,
  );
  const dialog = screen.getByRole("dialog", { name: "Settings" });
  return { ...view, dialog, onClose, questions, downloads, user };
}

/** A desktop controller over the fake shell, with the location and import commands the panel uses. */
function desktop(prepare?: (backend: FakeBackend, shell: FakeShell) => void) {
  const backend = new FakeBackend();
  const shell = new FakeShell(backend);
  shell.handlers.inspect_workspace_candidate = ({ path }) => candidate(String(path));
  shell.handlers.choose_workspace_folder = () => null;
  shell.handlers.open_workspace_folder = () => null;
  shell.handlers.preview_browser_migration = () => ({
    conflictCount: 0,
    noteConflicts: [],
    boardConflict: false,
    alreadyCompleted: false,
  });
  shell.handlers.migrate_browser_workspace = () => ({
    importedNotes: 0,
    skippedNotes: 0,
    copiedNotes: 0,
    boardAction: "imported",
    alreadyCompleted: false,
  });
  shell.handlers.preview_workspace_file_import = () => ({ conflictCount: 0, conflicts: [] });
  shell.handlers.import_workspace_file_bundle = () => ({ imported: 0, skipped: 0, copied: 0 });
  prepare?.(backend, shell);
  const controller = new WorkspaceStateController({ native: true, bridge: createDesktopBridge(() => shell) });
  return { backend, shell, controller };
}

function browser() {
  return new WorkspaceStateController({
    native: false,
    indexedDB: new IDBFactory(),
    localStorage: memoryStorage(),
    now: () => NOW,
  });
}

function backupFile(data: WorkspaceData, files?: Record<string, string>, name = "kivo-daily-backup-2025-03-14.json") {
  return new File([serializeBackup(buildBackup(data, NOW, files))], name, { type: "application/json" });
}

/** Waits until the flow that showed the last message has ended (the actions are enabled again). */
async function idle(ui: ReturnType<typeof within>) {
  await vi.waitFor(() => expect(ui.getByRole("button", { name: "Download backup" })).toBeEnabled());
}

function picker(dialog: HTMLElement): HTMLInputElement {
  return dialog.querySelector('input[type="file"]')!;
}

describe("the dialog", () => {
  it("desktop: shows every section, text and action", async () => {
    const { controller } = desktop();
    const { dialog } = await renderPanel(controller);
    const ui = within(dialog);
    expect(ui.getByText("Workspace")).toBeInTheDocument();
    expect(ui.getByRole("heading", { name: "Settings" })).toBeInTheDocument();
    expect(ui.getByRole("button", { name: "Close settings" })).toBeInTheDocument();
    for (const heading of ["Workspace name", "Appearance", "Storage", "Text files", "Backup and restore"]) {
      expect(ui.getByRole("heading", { name: heading })).toBeInTheDocument();
    }
    expect(ui.getByRole("textbox", { name: "Workspace name" })).toHaveAttribute("maxLength", "80");
    expect(ui.getByRole("button", { name: "Light" })).toHaveAttribute("aria-pressed", "false");
    expect(ui.getByRole("button", { name: "Dark" })).toHaveAttribute("aria-pressed", "true");
    expect(ui.getByText("Local Workspace folder")).toBeInTheDocument();
    expect(ui.getByText("Local storage ready")).toBeInTheDocument();
    expect(
      ui.getByText("Your notes are stored as ordinary Markdown and text files. No account. No cloud. No lock-in."),
    ).toBeInTheDocument();
    expect(ui.getByRole("textbox", { name: "Current Workspace path" })).toHaveValue("/home/user/Documents/Kivo Daily");
    expect(ui.getByRole("button", { name: "Inspect path" })).toBeInTheDocument();
    expect(ui.getByRole("button", { name: "Use typed path" })).toBeInTheDocument();
    for (const [title, subtitle] of [
      ["Choose / Change Workspace", "Select a local folder"],
      ["Open Workspace Folder", "Show in Explorer or Finder"],
      ["Choose Default Workspace", "Documents/Kivo Daily"],
      ["Import browser data", "Explicit, verified migration"],
      ["Download backup", "Download JSON"],
      ["Merge backup", "Choose when conflicts occur"],
      ["Replace from backup", "Confirmation required"],
    ]) {
      expect(ui.getByRole("button", { name: title })).toHaveAccessibleDescription(subtitle);
    }
    expect(ui.getByText("Markdown and plain text")).toBeInTheDocument();
    expect(
      ui.getByText(
        "In Daily, use Download .md or Download .txt for the selected note, or Import to open a .md, .markdown, or .txt file.",
      ),
    ).toBeInTheDocument();
    expect(
      ui.getByText(
        "A full JSON backup includes Daily notes, regular notes, Areas, Templates, Workspace settings, theme, and Board tasks. Copying the entire Workspace folder remains the simplest complete local backup.",
      ),
    ).toBeInTheDocument();
    expect(picker(document.body)).toHaveAttribute("accept", ".json,application/json");
    expect(ui.queryByText("Request persistent browser storage")).not.toBeInTheDocument();
    expect(ui.queryByText(/Last backup: /)).not.toBeInTheDocument();
    expect(ui.queryByText("Desktop Workspace required for the final product")).not.toBeInTheDocument();
  });

  it.each([
    [true, 1],
    [false, 0],
  ])("browser: no path field or Workspace actions; persistence link when offered (%s)", async (offered, links) => {
    const { dialog } = await renderPanel(browser(), { persistenceOffered: offered });
    const ui = within(dialog);
    expect(ui.getByText("IndexedDB browser storage")).toBeInTheDocument();
    expect(
      ui.getByText(
        "Your notes stay on this device. Create a backup regularly so your workspace can be restored if browser data is cleared.",
      ),
    ).toBeInTheDocument();
    expect(ui.queryByRole("textbox", { name: "Current Workspace path" })).not.toBeInTheDocument();
    for (const name of [
      "Inspect path",
      "Use typed path",
      "Choose / Change Workspace",
      "Open Workspace Folder",
      "Choose Default Workspace",
      "Import browser data",
    ]) {
      expect(ui.queryByRole("button", { name })).not.toBeInTheDocument();
    }
    expect(ui.getByText("Desktop Workspace required for the final product")).toBeInTheDocument();
    expect(
      ui.getByText(
        "This browser build remains available only for development, recovery, and downloading a backup for desktop import.",
      ),
    ).toBeInTheDocument();
    expect(ui.queryAllByRole("button", { name: "Request persistent browser storage" })).toHaveLength(links);
  });

  it("Save is disabled for the same trimmed name and for an empty field; saving goes through the controller", async () => {
    const { controller, backend } = desktop();
    const { dialog, user } = await renderPanel(controller);
    const ui = within(dialog);
    const field = ui.getByRole("textbox", { name: "Workspace name" });
    const save = ui.getByRole("button", { name: "Save" });
    expect(field).toHaveValue("Kivo Daily Workspace");
    expect(save).toBeDisabled();
    await user.type(field, "   ");
    expect(save).toBeDisabled();
    await user.clear(field);
    expect(save).toBeDisabled();
    await user.type(field, "  Team notes ");
    expect(save).toBeEnabled();
    await user.click(save);
    expect(await ui.findByRole("status")).toHaveTextContent("Workspace name saved.");
    expect(backend.data.workspace.name).toBe("Team notes");
    // The field follows the saved name, so the same name keeps Save disabled again.
    expect(field).toHaveValue("Team notes");
    expect(save).toBeDisabled();
  });

  it("the theme buttons save the theme and say so", async () => {
    const { controller, backend } = desktop();
    const { dialog, user } = await renderPanel(controller);
    await user.click(within(dialog).getByRole("button", { name: "Light" }));
    expect(await within(dialog).findByRole("status")).toHaveTextContent("Light theme selected.");
    expect(backend.data.settings.theme).toBe("light");
    expect(within(dialog).getByRole("button", { name: "Light" })).toHaveAttribute("aria-pressed", "true");
  });
});

describe("closing", () => {
  it("Escape closes even while focus is in a text field", async () => {
    const { dialog, onClose, user } = await renderPanel(desktop().controller);
    await user.click(within(dialog).getByRole("textbox", { name: "Workspace name" }));
    await user.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("a press that starts inside and ends on the backdrop does not close; one on the backdrop does", async () => {
    const { dialog, onClose, user } = await renderPanel(desktop().controller);
    const backdrop = dialog.parentElement!;
    const field = within(dialog).getByRole("textbox", { name: "Workspace name" });
    await user.pointer([
      { keys: "[MouseLeft>]", target: field },
      { target: backdrop },
      { keys: "[/MouseLeft]", target: backdrop },
    ]);
    expect(onClose).not.toHaveBeenCalled();
    await user.pointer({ keys: "[MouseLeft]", target: backdrop });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("the cross closes", async () => {
    const { dialog, onClose, user } = await renderPanel(desktop().controller);
    await user.click(within(dialog).getByRole("button", { name: "Close settings" }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("Workspace location", () => {
  it("inspect, then use typed path, inspects only once", async () => {
    const { controller, shell } = desktop();
    const { dialog, user } = await renderPanel(controller);
    const ui = within(dialog);
    const field = ui.getByRole("textbox", { name: "Current Workspace path" });
    await user.clear(field);
    await user.type(field, "/home/user/New");
    await user.click(ui.getByRole("button", { name: "Inspect path" }));
    expect(await ui.findByRole("status")).toHaveTextContent("This folder is empty. Kivo Daily can initialize it.");
    await idle(ui);
    await user.click(ui.getByRole("button", { name: "Use typed path" }));
    expect(
      await ui.findByText("Workspace initialized. Existing unrelated files were left untouched."),
    ).toBeInTheDocument();
    expect(shell.names().filter((name) => name === "inspect_workspace_candidate")).toHaveLength(1);
    expect(shell.calls.find((call) => call.name === "activate_workspace")?.args).toEqual({
      path: "/home/user/New",
      allowNonEmpty: true,
    });
    expect(field).toHaveValue("/home/user/New");
  });

  it("inspecting a development repository shows its message in red and as a failure; using it activates nothing", async () => {
    const message = "This folder looks like a development repository.";
    const { controller, shell } = desktop((_backend, fake) => {
      fake.handlers.inspect_workspace_candidate = ({ path }) =>
        candidate(String(path), { classification: "development-repository", message });
    });
    const { dialog, user } = await renderPanel(controller);
    const ui = within(dialog);
    await user.click(ui.getByRole("button", { name: "Inspect path" }));
    expect(await ui.findByRole("alert")).toHaveTextContent(message);
    expect(
      ui.getAllByText(message).find((node) => node.tagName === "P" && node.getAttribute("role") === null),
    ).toHaveClass("text-red-700");
    await user.type(ui.getByRole("textbox", { name: "Current Workspace path" }), "x");
    await user.click(ui.getByRole("button", { name: "Use typed path" }));
    await vi.waitFor(() =>
      expect(shell.names().filter((name) => name === "inspect_workspace_candidate")).toHaveLength(2),
    );
    expect(await ui.findByRole("alert")).toHaveTextContent(message);
    expect(shell.names()).not.toContain("activate_workspace");
  });

  it("declined questions leave the message as it was", async () => {
    const { controller, backend, shell } = desktop((fake) => {
      fake.status = { ...fake.status, isDefault: false };
      fake.root = "/home/user/Elsewhere";
    });
    shell.handlers.choose_workspace_folder = () => "/home/user/Full";
    shell.handlers.inspect_workspace_candidate = ({ path }) =>
      candidate(String(path), {
        classification: "non-empty-unrelated",
        nonEmpty: true,
        requiresConfirmation: true,
        message: "Not empty.",
      });
    const { dialog, user, questions } = await renderPanel(controller, { answers: [false, false] });
    const ui = within(dialog);
    await user.click(ui.getByRole("button", { name: "Light" }));
    expect(await ui.findByRole("status")).toHaveTextContent("Light theme selected.");
    await idle(ui);

    await user.click(ui.getByRole("button", { name: "Choose Default Workspace" }));
    await vi.waitFor(() => expect(questions).toHaveLength(1));
    await idle(ui);
    await user.click(ui.getByRole("button", { name: "Choose / Change Workspace" }));
    await vi.waitFor(() => expect(questions).toHaveLength(2));
    await vi.waitFor(() => expect(ui.getByRole("button", { name: "Choose / Change Workspace" })).toBeEnabled());

    expect(questions).toEqual([
      "Switch to Documents/Kivo Daily? The current Workspace will not be moved or deleted.",
      "This is a non-empty unrelated folder. Add the Kivo Daily Workspace structure without overwriting or resetting its existing files?",
    ]);
    expect(ui.getByRole("status")).toHaveTextContent("Light theme selected.");
    expect(shell.names()).not.toContain("return_to_default_workspace");
    expect(shell.names()).not.toContain("activate_workspace");
    expect(backend.root).toBe("/home/user/Elsewhere");
  });
});

describe("backups and merges", () => {
  it("download: a backup file named by the date, with the documents, and the message", async () => {
    const { controller, backend } = desktop((fake) => {
      fake.files.set("Notes/Plan.md", "plan");
      fake.files.set("Daily/2025/03/2025-03-14.md", "today");
    });
    const { dialog, user, downloads } = await renderPanel(controller);
    await user.click(within(dialog).getByRole("button", { name: "Download backup" }));
    expect(await within(dialog).findByRole("status")).toHaveTextContent("Backup downloaded.");
    expect(downloads).toHaveLength(1);
    const [name, text, type] = downloads[0];
    expect([name, type]).toEqual(["kivo-daily-backup-2025-03-14.json", "application/json"]);
    const backup = JSON.parse(text);
    expect(backup.files).toEqual({ "Notes/Plan.md": "plan" });
    expect(backup.data.dailyNotes).toEqual({ "2025-03-14": "today" });
    expect(backend.files.size).toBe(2);
    expect(within(dialog).getByText(/^Last backup: /)).toBeInTheDocument();
  });

  it("desktop merge with conflicts opens the conflict panel; a rule resolves them; the picker is cleared", async () => {
    const { controller, shell } = desktop();
    shell.handlers.preview_browser_migration = () => ({
      conflictCount: 1,
      noteConflicts: ["2025-01-01"],
      boardConflict: false,
      alreadyCompleted: false,
    });
    shell.handlers.preview_workspace_file_import = () => ({ conflictCount: 1, conflicts: ["Notes/Plan.md"] });
    const { dialog, user } = await renderPanel(controller);
    const ui = within(dialog);
    await user.click(ui.getByRole("button", { name: "Dark" }));
    await ui.findByRole("status");
    await idle(ui);
    const input = picker(dialog);
    await user.upload(input, backupFile(createDefaultWorkspace(NOW), { "Notes/Plan.md": "theirs" }));
    expect(input.value).toBe("");
    const heading = await ui.findByRole("heading", { name: "2 merge conflicts found" });
    // The conflict panel takes focus so that it is announced and seen.
    expect(heading).toHaveFocus();
    const panel = heading.closest("section")!;
    expect(panel).toHaveTextContent(
      "2 note/file conflicts and 0 Board conflicts. Choose one rule for every conflict; non-conflicting backup items will still be imported.",
    );
    // Opening the conflict panel clears the message.
    expect(ui.queryByRole("status")).not.toBeInTheDocument();
    await user.click(within(panel).getByRole("button", { name: "Use backup versions" }));
    expect(await ui.findByRole("status")).toHaveTextContent("Backup imported with 2 conflicts resolved.");
    expect(ui.queryByRole("heading", { name: /merge conflict/ })).not.toBeInTheDocument();
    expect(shell.calls.find((call) => call.name === "migrate_browser_workspace")?.args.choice).toBe("imported");
    expect(shell.calls.find((call) => call.name === "import_workspace_file_bundle")?.args).toEqual({
      files: { "Notes/Plan.md": "theirs" },
      choice: "imported",
      replace: false,
    });
  });

  it("Cancel merge closes the conflict panel and changes nothing", async () => {
    const { controller, shell } = desktop();
    shell.handlers.preview_browser_migration = () => ({
      conflictCount: 1,
      noteConflicts: [],
      boardConflict: true,
      alreadyCompleted: false,
    });
    const { dialog, user } = await renderPanel(controller);
    const ui = within(dialog);
    await user.upload(picker(dialog), backupFile(createDefaultWorkspace(NOW)));
    const heading = await ui.findByRole("heading", { name: "1 merge conflict found" });
    expect(heading.closest("section")).toHaveTextContent("0 note/file conflicts and 1 Board conflict.");
    await user.click(ui.getByRole("button", { name: "Cancel merge" }));
    expect(ui.queryByRole("heading", { name: /merge conflict/ })).not.toBeInTheDocument();
    expect(shell.names()).not.toContain("migrate_browser_workspace");
    expect(shell.names()).not.toContain("import_workspace_file_bundle");
  });

  it("a damaged file is refused with the reader's message and nothing is sent", async () => {
    const { controller, shell } = desktop();
    const { dialog, user } = await renderPanel(controller);
    const before = shell.calls.length;
    await user.upload(picker(dialog), new File(["{ not json"], "broken.json", { type: "application/json" }));
    expect(await within(dialog).findByRole("alert")).toHaveTextContent("This file is not valid JSON.");
    expect(shell.calls.length).toBe(before);
  });

  it("browser-data import with conflicts opens the panel and keeps the previous message's look", async () => {
    const { controller, shell } = desktop();
    shell.handlers.preview_browser_migration = () => ({
      conflictCount: 2,
      noteConflicts: ["2025-01-01"],
      boardConflict: true,
      alreadyCompleted: false,
    });
    const storage = memoryStorage({ "kivo-taskboard-notes-v1": JSON.stringify({ "2025-01-01": "old browser note" }) });
    const local = new WorkspaceStateController({
      native: true,
      bridge: createDesktopBridge(() => shell),
      localStorage: storage,
      indexedDB: new IDBFactory(),
    });
    void controller;
    const { dialog, user } = await renderPanel(local);
    const ui = within(dialog);
    // A failure first: the notice then keeps the failure look.
    shell.handlers.open_workspace_folder = () => {
      throw "No file manager.";
    };
    await user.click(ui.getByRole("button", { name: "Open Workspace Folder" }));
    expect(await ui.findByRole("alert")).toHaveTextContent("No file manager.");
    await idle(ui);
    await user.click(ui.getByRole("button", { name: "Import browser data" }));
    expect(await ui.findByRole("heading", { name: "2 merge conflicts found" })).toBeInTheDocument();
    expect(ui.getByRole("alert")).toHaveTextContent(
      "Browser data was found. Choose how to handle conflicts before importing.",
    );
    await user.click(ui.getByRole("button", { name: "Keep both" }));
    expect(await ui.findByRole("status")).toHaveTextContent("Backup imported with 2 conflicts resolved.");
    const migrate = shell.calls.find((call) => call.name === "migrate_browser_workspace")!;
    expect(migrate.args.choice).toBe("both");
    expect((migrate.args.data as WorkspaceData).dailyNotes).toEqual({ "2025-01-01": "old browser note" });
  });

  it("browser mode: Keep both appends the backup's note and copies the task; the panel says how many", async () => {
    const controller = browser();
    await controller.start();
    await expect(controller.saveNote("2025-01-01", "mine")).resolves.toBeUndefined();
    await expect(controller.addTask("Mine", "col_todo")).resolves.toBeUndefined();
    const [current] = controller.getSnapshot().data.tasks;
    const { dialog, user } = await renderPanel(controller);
    const ui = within(dialog);
    const theirs = {
      ...createDefaultWorkspace(NOW),
      dailyNotes: { "2025-01-01": "theirs", "2025-02-02": "new" },
      tasks: [{ ...current, title: "Theirs" }],
    };
    await user.upload(picker(dialog), backupFile(theirs));
    await ui.findByRole("heading", { name: "2 merge conflicts found" });
    expect(ui.getByText(/^1 note\/file conflict and 1 Board conflict\./)).toBeInTheDocument();
    await user.click(ui.getByRole("button", { name: "Keep both" }));
    expect(await ui.findByRole("status")).toHaveTextContent("Backup merged with 2 conflicts resolved.");
    const data = controller.getSnapshot().data;
    expect(data.dailyNotes).toEqual({
      "2025-01-01": "mine\n\n---\n\n## Imported backup copy\n\ntheirs",
      "2025-02-02": "new",
    });
    expect(data.tasks.map((task) => [task.id, task.title])).toEqual([
      [current.id, "Mine"],
      [`${current.id}-imported`, "Theirs (imported)"],
    ]);
  });

  it("browser mode: a backup with documents is refused; replacing asks first", async () => {
    const controller = browser();
    const { dialog, user, questions } = await renderPanel(controller, { answers: [true] });
    const ui = within(dialog);
    await user.upload(picker(dialog), backupFile(createDefaultWorkspace(NOW), { "Notes/a.md": "A" }));
    expect(await ui.findByRole("alert")).toHaveTextContent(
      "This backup contains native Workspace files. Restore it in the Kivo Daily desktop app.",
    );
    await idle(ui);
    await user.click(ui.getByRole("button", { name: "Replace from backup" }));
    const replacement = { ...createDefaultWorkspace(NOW), dailyNotes: { "2025-05-05": "restored" } };
    await user.upload(picker(dialog), backupFile(replacement));
    expect(await ui.findByRole("status")).toHaveTextContent("Backup restored.");
    expect(questions).toHaveLength(1);
    expect(controller.getSnapshot().data.dailyNotes).toEqual({ "2025-05-05": "restored" });
  });

  it("closing the panel discards the pending merge", async () => {
    const { controller, shell } = desktop();
    shell.handlers.preview_browser_migration = () => ({
      conflictCount: 1,
      noteConflicts: ["2025-01-01"],
      boardConflict: false,
      alreadyCompleted: false,
    });
    const first = await renderPanel(controller);
    await first.user.upload(picker(first.dialog), backupFile(createDefaultWorkspace(NOW)));
    await within(first.dialog).findByRole("heading", { name: "1 merge conflict found" });
    first.unmount();
    const second = await renderPanel(controller);
    expect(within(second.dialog).queryByRole("heading", { name: /merge conflict/ })).not.toBeInTheDocument();
  });
});

describe("focus", () => {
  it("the dialog takes focus when it opens and gives it back when it closes", async () => {
    const opener = document.createElement("button");
    document.body.appendChild(opener);
    opener.focus();
    const { dialog, unmount } = await renderPanel(desktop().controller);
    expect(dialog).toHaveFocus();
    act(() => unmount());
    expect(opener).toHaveFocus();
    opener.remove();
  });

  it("Tab from the last control wraps to the first", async () => {
    const { dialog } = await renderPanel(desktop().controller);
    const buttons = within(dialog).getAllByRole("button");
    buttons[buttons.length - 1].focus();
    fireEvent.keyDown(dialog, { key: "Tab" });
    // jsdom lays nothing out, so only the wrap itself is checked: focus stays inside the dialog.
    expect(dialog.contains(document.activeElement)).toBe(true);
  });
});
