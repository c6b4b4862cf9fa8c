// Board flows over the real workspace controller, desktop mode on the in-memory shell stand-in.
import { act, configure, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createDesktopBridge } from "../../state/desktop/desktopBridge";
import { FakeBackend, FakeShell } from "../../state/testing/fakeShell";
import type { ColumnId, Task } from "../../state/domain/types";
import { WorkspaceStateController } from "../../state/core/workspaceController";
import { BoardView } from "./BoardView";

// Saves go through the controller's queue; give them time on a busy machine (the wait is a bounded poll).
configure({ asyncUtilTimeout: 5000 });

const NOW = new Date("2025-03-04T10:00:00.000Z");

function task(id: string, column: ColumnId, sortOrder: number, fields: Partial<Task> = {}): Task {
  return {
    id,
    title: id,
    note: "",
    ownerName: "",
    ownerEmail: "",
    status: "todo",
    column,
    sortOrder,
    createdAt: 1_700_000_000_000,
    updatedAt: 1_700_000_000_000,
    ...fields,
  };
}

async function renderBoard(tasks: Task[] = []) {
  const backend = new FakeBackend();
  backend.data = { ...backend.data, tasks };
  const shell = new FakeShell(backend);
  const controller = new WorkspaceStateController({
    native: true,
    bridge: createDesktopBridge(() => shell),
    now: () => NOW,
  });
  await controller.start();
  const user = userEvent.setup();
  render(<BoardView controller={controller} />);
  const saves = () => shell.calls.filter((call) => call.name === "save_board_tasks").length;
  return { backend, shell, controller, user, saves };
}

const column = (name: string) => screen.getByRole("region", { name });
const stored = (backend: FakeBackend, id: string) => backend.data.tasks.find((t) => t.id === id);

afterEach(() => vi.restoreAllMocks());

describe("board", () => {
  it("adds a task by Enter with the trimmed title at the end of the column", async () => {
    const { backend, user } = await renderBoard([task("a", "col_todo", 1), task("b", "col_todo", 2.5)]);
    await user.click(within(column("Todo")).getByRole("button", { name: "Add task" }));
    const field = within(column("Todo")).getByPlaceholderText("Task title…");
    expect(field).toHaveFocus();
    expect(within(column("Todo")).getByRole("button", { name: "Add" })).toBeDisabled();
    expect(within(column("Todo")).getByText("Enter to add · Esc to cancel")).toBeInTheDocument();
    await user.type(field, "  Buy milk  {Enter}");
    await waitFor(() => expect(backend.data.tasks).toHaveLength(3));
    expect(backend.data.tasks[2]).toMatchObject({
      title: "Buy milk",
      column: "col_todo",
      sortOrder: 3.5,
      status: "todo",
      note: "",
      createdAt: NOW.getTime(),
      updatedAt: NOW.getTime(),
    });
    expect(backend.data.tasks[2].id).toMatch(/^[0-9a-z]+-[0-9a-z]{1,6}$/);
    expect(within(column("Todo")).queryByPlaceholderText("Task title…")).not.toBeInTheDocument();
    expect(await within(column("Todo")).findByText("Buy milk")).toBeInTheDocument();
    expect(screen.getByText("3 tasks · 0 done")).toBeInTheDocument();
  });

  it("a refused save keeps the board as stored and leaves its message to the banner, with nothing unhandled", async () => {
    const unhandled: unknown[] = [];
    const onUnhandled = (reason: unknown) => unhandled.push(reason);
    process.on("unhandledRejection", onUnhandled);
    try {
      const { backend, shell, controller, user } = await renderBoard([task("a", "col_todo", 1)]);
      const save = shell.handlers.save_board_tasks;
      shell.handlers.save_board_tasks = () => {
        throw "Board tasks are invalid.";
      };
      await user.click(within(column("Todo")).getByRole("button", { name: "Add task" }));
      await user.type(within(column("Todo")).getByPlaceholderText("Task title…"), "Refused{Enter}");
      await waitFor(() =>
        expect(controller.getSnapshot()).toMatchObject({
          lastError: "Board tasks are invalid.",
          storageHealth: "error",
        }),
      );
      expect(within(column("Todo")).queryByText("Refused")).not.toBeInTheDocument();
      expect(backend.data.tasks.map((t) => t.id)).toEqual(["a"]);

      // A later change goes through; by then a rejection nobody handled would have been reported.
      shell.handlers.save_board_tasks = save;
      await user.click(within(column("Todo")).getByRole("button", { name: "Add task" }));
      await user.type(within(column("Todo")).getByPlaceholderText("Task title…"), "Kept{Enter}");
      expect(await within(column("Todo")).findByText("Kept")).toBeInTheDocument();
      expect(controller.getSnapshot().lastError).toBeNull();
      expect(unhandled).toEqual([]);
    } finally {
      process.off("unhandledRejection", onUnhandled);
    }
  });

  it.each([
    ["Enter with a blank title", "   {Enter}"],
    ["Escape", "Draft{Escape}"],
  ])("%s adds nothing and closes the form", async (_name, keys) => {
    const { user, saves } = await renderBoard();
    await user.click(within(column("In Progress")).getByRole("button", { name: "+ Add task" }));
    await user.type(within(column("In Progress")).getByPlaceholderText("Task title…"), keys);
    expect(within(column("In Progress")).queryByPlaceholderText("Task title…")).not.toBeInTheDocument();
    await user.click(within(column("In Progress")).getByRole("button", { name: "+ Add task" }));
    expect(within(column("In Progress")).getByPlaceholderText("Task title…")).toHaveValue("");
    expect(saves()).toBe(0);
  });

  it("cycles the status from the badge without opening the editor, and never moves the card", async () => {
    const { backend, user } = await renderBoard([task("a", "col_done", 1, { status: "done" })]);
    await user.click(screen.getByRole("button", { name: "Status: Done — click to advance" }));
    await waitFor(() =>
      expect(stored(backend, "a")).toMatchObject({ status: "important", column: "col_done", updatedAt: NOW.getTime() }),
    );
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(await within(column("Done")).findByText("1 blocked")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Status: Blocked — click to advance" })).toBeInTheDocument();
  });

  it("shows counts, clears done tasks also from the hidden Parking Lot after asking", async () => {
    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    const { backend, user } = await renderBoard([
      task("p", "col_parking", 1, { status: "done" }),
      task("q", "col_parking", 2, { status: "stopped" }),
      task("t", "col_todo", 1),
    ]);
    expect(screen.getByText("3 tasks · 1 done")).toBeInTheDocument();
    expect(screen.queryByRole("region", { name: "Parking Lot" })).not.toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Clear done" }));
    expect(confirm).toHaveBeenLastCalledWith("Remove 1 completed task from the Board?");
    expect(backend.data.tasks).toHaveLength(3);
    await user.click(screen.getByRole("button", { name: "Clear done" }));
    await waitFor(() => expect(backend.data.tasks.map((t) => t.id)).toEqual(["q", "t"]));
    await waitFor(() => expect(screen.queryByRole("button", { name: "Clear done" })).not.toBeInTheDocument());

    await user.click(screen.getByRole("button", { name: "Parking Lot (1)" }));
    expect(within(column("Parking Lot")).getByText("q")).toBeInTheDocument();
    expect(within(column("Parking Lot")).getByText("1 blocked")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Collapse Parking Lot" }));
    expect(screen.queryByRole("region", { name: "Parking Lot" })).not.toBeInTheDocument();
  });

  it("a click on the grip opens nothing", async () => {
    const { user, saves } = await renderBoard([task("a", "col_todo", 1)]);
    await user.click(screen.getByRole("button", { name: "Drag to reorder" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(saves()).toBe(0);
  });

  it("downloads the export as a Markdown file named by the date", async () => {
    const blobs: Blob[] = [];
    URL.createObjectURL = vi.fn((blob: Blob) => (blobs.push(blob), "blob:board"));
    URL.revokeObjectURL = vi.fn();
    const names: string[] = [];
    const onClick = (event: MouseEvent) => {
      if (!(event.target instanceof HTMLAnchorElement)) return;
      names.push(event.target.download);
      event.preventDefault();
    };
    document.addEventListener("click", onClick);
    try {
      const { user } = await renderBoard([task("Ship", "col_done", 1, { status: "done" })]);
      await user.click(screen.getByRole("button", { name: "Download Board .md" }));
    } finally {
      document.removeEventListener("click", onClick);
    }
    expect(names).toEqual([`kivo-daily-board-${new Date().toISOString().slice(0, 10)}.md`]);
    expect(blobs[0].type).toBe("text/markdown;charset=utf-8");
    expect(await blobs[0].text()).toContain("## Done\n\n- [x] Ship\n## Parking Lot");
    await waitFor(() => expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:board"));
  });
});

describe("task editor", () => {
  const tasks = [
    task("a", "col_todo", 1, { title: "Alpha", note: "first note", ownerName: "Ana", ownerEmail: "ana@example.com" }),
    task("b", "col_todo", 2, { title: "Beta" }),
  ];
  const open = async (user: ReturnType<typeof userEvent.setup>, title: string) => {
    await user.click(screen.getByRole("button", { name: new RegExp(`^${title}`) }));
    return screen.getByRole("dialog", { name: "Edit task" });
  };

  it("shows the task, keeps unsaved text across status and column changes, resets for another task", async () => {
    const { backend, user } = await renderBoard(tasks);
    const dialog = await open(user, "Alpha");
    const title = within(dialog).getByPlaceholderText("Task title…");
    expect(title).toHaveValue("Alpha");
    expect(within(dialog).getByPlaceholderText("Add notes, context, links…")).toHaveValue("first note");
    expect(within(dialog).getByRole("textbox", { name: "Owner" })).toHaveValue("Ana");
    expect(within(dialog).getByPlaceholderText("Email")).toHaveValue("ana@example.com");
    expect(within(dialog).getByRole("button", { name: "Close" })).toBeInTheDocument();
    expect(within(dialog).getByText(/^Created .+ · Updated .+$/)).toBeInTheDocument();
    expect(
      within(within(dialog).getByRole("group", { name: "Column" }))
        .getAllByRole("button")
        .map((b) => [b.textContent, b.getAttribute("aria-pressed")]),
    ).toEqual([
      ["Todo", "true"],
      ["In Progress", "false"],
      ["Done", "false"],
      ["Parking Lot", "false"],
    ]);

    await user.clear(title);
    await user.type(title, "Alpha edited");
    await user.click(
      within(within(dialog).getByRole("group", { name: "Status" })).getByRole("button", { name: "Blocked" }),
    );
    await waitFor(() => expect(stored(backend, "a")).toMatchObject({ status: "important", title: "Alpha" }));
    await user.click(
      within(within(dialog).getByRole("group", { name: "Column" })).getByRole("button", { name: "Parking Lot" }),
    );
    await waitFor(() => expect(stored(backend, "a")).toMatchObject({ column: "col_parking", sortOrder: 1 }));
    await user.click(within(dialog).getByRole("button", { name: "Status: Blocked — click to advance" }));
    await waitFor(() => expect(stored(backend, "a")?.status).toBe("stopped"));
    expect(title).toHaveValue("Alpha edited");
    expect(within(dialog).getByText("Parking Lot", { selector: "span" })).toBeInTheDocument();
    expect(within(dialog).getByRole("button", { name: "Save" })).toBeInTheDocument();

    await user.click(within(dialog).getByRole("button", { name: "Close dialog" }));
    const other = await open(user, "Beta");
    expect(within(other).getByPlaceholderText("Task title…")).toHaveValue("Beta");
    expect(within(other).getByRole("button", { name: "Close" })).toBeInTheDocument();
    expect(stored(backend, "a")?.title).toBe("Alpha");
  });

  it("Escape inside the notes closes the dialog and drops the edits", async () => {
    const { user, saves } = await renderBoard(tasks);
    const dialog = await open(user, "Alpha");
    await user.type(within(dialog).getByPlaceholderText("Add notes, context, links…"), " more{Escape}");
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(saves()).toBe(0);
    const again = await open(user, "Alpha");
    expect(within(again).getByPlaceholderText("Add notes, context, links…")).toHaveValue("first note");
  });

  it.each([["Control"], ["Meta"]])(
    "%s+Enter inside the notes saves the trimmed fields and keeps the dialog open",
    async (key) => {
      const { backend, user, saves } = await renderBoard(tasks);
      const dialog = await open(user, "Alpha");
      await user.type(within(dialog).getByRole("textbox", { name: "Owner" }), "  ");
      const notes = within(dialog).getByPlaceholderText("Add notes, context, links…");
      await user.type(notes, "{Enter}second line  ");
      await user.keyboard(`{${key}>}{Enter}{/${key}}`);
      await waitFor(() => expect(saves()).toBe(1));
      expect(stored(backend, "a")).toMatchObject({
        title: "Alpha",
        note: "first note\nsecond line",
        ownerName: "Ana",
        ownerEmail: "ana@example.com",
        updatedAt: NOW.getTime(),
      });
      expect(screen.getByRole("dialog")).toBeInTheDocument();
      expect(within(dialog).getByRole("button", { name: "Close" })).toBeInTheDocument();
      expect(notes).toHaveValue("first note\nsecond line");
      expect(within(dialog).getByRole("textbox", { name: "Owner" })).toHaveValue("Ana");
    },
  );

  it("saving with a blank title changes nothing and keeps Save", async () => {
    const { user, saves } = await renderBoard(tasks);
    const dialog = await open(user, "Alpha");
    await user.clear(within(dialog).getByPlaceholderText("Task title…"));
    await user.type(within(dialog).getByPlaceholderText("Task title…"), "   ");
    await user.click(within(dialog).getByRole("button", { name: "Save" }));
    expect(within(dialog).getByRole("button", { name: "Save" })).toBeInTheDocument();
    expect(saves()).toBe(0);
  });

  it("deletes after asking; a click on the backdrop closes", async () => {
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    const { backend, user } = await renderBoard(tasks);
    const dialog = await open(user, "Beta");
    await user.click(dialog.parentElement!);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    const again = await open(user, "Beta");
    await user.click(within(again).getByRole("button", { name: "Delete" }));
    expect(confirm).toHaveBeenCalledWith("Delete this Board task?");
    await waitFor(() => expect(backend.data.tasks.map((t) => t.id)).toEqual(["a"]));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("disappears when the task is removed elsewhere", async () => {
    const { controller, user } = await renderBoard(tasks);
    await open(user, "Beta");
    await act(() => controller.deleteTask("b"));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });
});
