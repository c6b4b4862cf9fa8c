// The editor aids and the calendar as the shell places them in the documents view, over the real
// workspace controller and the in-memory shell stand-in (desktop mode).
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { dailyNotePath, localDateKey } from "../../state/domain/dailyNotes";
import { createDesktopBridge } from "../../state/desktop/desktopBridge";
import { FakeBackend, FakeShell } from "../../state/testing/fakeShell";
import { noteText, replaceText, selectRange, selectedText } from "../../shared/testing/noteEditorTools";
import { AppShell } from "./AppShell";

const TODAY = localDateKey(new Date());
const TODAY_PATH = dailyNotePath(TODAY);

async function renderDesktop(files: Record<string, string> = {}) {
  const backend = new FakeBackend();
  for (const [path, text] of Object.entries(files)) backend.writeOutside(path, text);
  const shell = new FakeShell(backend);
  const dialogs = { alert: vi.fn(), confirm: vi.fn(async () => true) };
  render(<AppShell controllerOptions={{ native: true, bridge: createDesktopBridge(() => shell) }} dialogs={dialogs} />);
  await screen.findByRole("tab", { name: "Today" });
  return { backend, shell, user: userEvent.setup() };
}

const editor = () => screen.getByRole("textbox", { name: "Note text" });
// The section follows typed text once typing pauses.
const findPanelToggle = () => screen.findByRole("button", { name: "Document tasks and links" }, { timeout: 20_000 });

describe("editor aids in the documents view", { timeout: 30_000 }, () => {
  it("the toolbar shows with its switch, applies to the selection and keeps it on the new text", async () => {
    const { backend, user } = await renderDesktop({ [TODAY_PATH]: "a cat sat" });
    await waitFor(() => expect(noteText(editor())).toBe("a cat sat"));
    expect(screen.queryByRole("toolbar")).not.toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Toolbar" }));
    const toolbar = screen.getByRole("toolbar");
    act(() => selectRange(editor(), 2, 5));
    await user.click(within(toolbar).getByRole("button", { name: "Bold" }));
    expect(noteText(editor())).toBe("a **cat** sat");
    await waitFor(() => expect(editor()).toHaveFocus());
    expect(selectedText(editor())).toBe("cat");
    await waitFor(() => expect(backend.files.get(TODAY_PATH)).toBe("a **cat** sat"), { timeout: 20_000 });

    await user.click(within(toolbar).getByRole("button", { name: "Undo" }));
    expect(noteText(editor())).toBe("a cat sat");
    await user.click(within(toolbar).getByRole("button", { name: "Redo" }));
    expect(noteText(editor())).toBe("a **cat** sat");
    act(() => replaceText(editor(), "a **cat** sat!"));
    await user.click(within(toolbar).getByRole("button", { name: "Redo" }));
    expect(noteText(editor())).toBe("a **cat** sat!");

    // Focus mode hides the toolbar and the panel.
    act(() => replaceText(editor(), "[[Plan]]"));
    expect(await findPanelToggle()).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Focus" }));
    expect(screen.queryByRole("toolbar")).not.toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Document tasks and links" })).not.toBeInTheDocument();
  });

  it("ticking an item indented by two spaces rewrites that line; a CR LF note comes back with LF", async () => {
    const { backend, user } = await renderDesktop({ [TODAY_PATH]: "# Day\r\n  - [ ] water plants\r\n- [X] call\r\n" });
    await user.click(await findPanelToggle());
    await user.click(screen.getByRole("checkbox", { name: "water plants" }));
    expect(noteText(editor())).toBe("# Day\n  - [x] water plants\n- [X] call\n");
    await waitFor(() => expect(screen.getByRole("checkbox", { name: "water plants" })).toBeChecked());
    await user.click(screen.getByRole("checkbox", { name: "call" }));
    expect(noteText(editor())).toBe("# Day\n  - [x] water plants\n- [ ] call\n");
    await waitFor(() => expect(backend.files.get(TODAY_PATH)).toBe("# Day\n  - [x] water plants\n- [ ] call\n"), {
      timeout: 3000,
    });
  });

  it("a link to a missing note creates Notes/<text>.md once and opens it; a bad name shows why", async () => {
    const { backend, shell, user } = await renderDesktop({ [TODAY_PATH]: "see [[Plan]] and [[a/b]]" });
    await waitFor(() => expect(noteText(editor())).toBe("see [[Plan]] and [[a/b]]"));
    await user.click(await findPanelToggle());
    await user.click(screen.getByRole("button", { name: "+ [[a/b]]" }));
    expect(screen.getByRole("status")).toHaveTextContent("This filename contains characters Windows cannot use.");

    const create = screen.getByRole("button", { name: "+ [[Plan]]" });
    await user.click(create);
    await user.click(create);
    await screen.findByRole("tab", { name: "Plan", selected: true });
    expect(backend.files.get("Notes/Plan.md")).toBe("");
    const writes = shell.calls.filter(
      (call) => call.name === "save_workspace_file" && call.args.relativePath === "Notes/Plan.md",
    );
    expect(writes).toHaveLength(1);
    expect(screen.getAllByRole("tab").map((tab) => tab.getAttribute("title"))).toEqual([TODAY_PATH, "Notes/Plan.md"]);

    // Back in today's note (the section stays open) the link now names the file and opens its tab.
    await user.click(screen.getByRole("tab", { name: "Today" }));
    expect(await findPanelToggle()).toHaveAttribute("aria-expanded", "true");
    await user.click(await screen.findByRole("button", { name: "[[Plan]]" }));
    await screen.findByRole("tab", { name: "Plan", selected: true });
    expect(screen.getAllByRole("tab")).toHaveLength(2);
  });

  it("the calendar follows the documents view's selected date and opens a picked date", async () => {
    const other = TODAY.endsWith("-01") ? `${TODAY.slice(0, 8)}02` : `${TODAY.slice(0, 8)}01`;
    const { user } = await renderDesktop({ [dailyNotePath(other)]: "earlier" });
    const calendar = screen.getByRole("complementary", { name: "Calendar" });
    expect(within(calendar).getByRole("button", { name: TODAY })).toHaveAttribute("aria-pressed", "true");
    expect(within(calendar).getByRole("button", { name: other }).querySelector("[data-note-dot]")).not.toBeNull();
    await user.click(within(calendar).getByRole("button", { name: other }));
    await waitFor(() => expect(noteText(editor())).toBe("earlier"));
    expect(within(calendar).getByRole("button", { name: other })).toHaveAttribute("aria-pressed", "true");
    // Activating today's tab moves the selection back.
    await user.click(screen.getByRole("tab", { name: "Today" }));
    await waitFor(() =>
      expect(within(calendar).getByRole("button", { name: TODAY })).toHaveAttribute("aria-pressed", "true"),
    );
  });
});
