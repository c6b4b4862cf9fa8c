import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeAll, describe, expect, it } from "vitest";
import { STORAGE_HEALTH_LABELS } from "../../state/core/workspaceController";
import { ShellFrame } from "./AppShell";
import { boardModule, settingsModule } from "./LazyViews";
import { PANEL_STORAGE_KEY } from "./panelState";
import { fakeOperations, memoryStorage, readyStatus, shellState } from "./testing/shellFixtures";

// The board and the settings panel load right after the first paint; these tests start from there.
beforeAll(() => Promise.all([boardModule.preload(), settingsModule.preload()]));

function renderShell(stateOverrides = {}, storage = memoryStorage()) {
  const operations = fakeOperations();
  const view = render(<ShellFrame state={shellState(stateOverrides)} controller={operations} panelStorage={storage} />);
  return { operations, storage, view };
}

/** The documents view's tab row, as labels; the selected tab is marked with "*". */
const tabRow = () =>
  screen
    .queryAllByRole("tab")
    .map((tab) => `${tab.textContent}${tab.getAttribute("aria-selected") === "true" ? "*" : ""}`);
/** Waits until the documents view has opened today's note. */
const todayOpened = () => screen.findByRole("tab", { name: "Today" });

function press(key: string, modifiers: { ctrlKey?: boolean; metaKey?: boolean; shiftKey?: boolean } = {}) {
  let event!: KeyboardEvent;
  act(() => {
    event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...modifiers });
    window.dispatchEvent(event);
  });
  return event;
}

describe("screen choice", () => {
  it("shows the loading line until the controller is ready", () => {
    renderShell({ ready: false });
    expect(screen.getByText("Preparing your local workspace…")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Settings" })).not.toBeInTheDocument();
  });

  it("never shows the recovery screen in browser mode, whatever the status", () => {
    renderShell({ native: false, workspaceStatus: { ...readyStatus("/x"), state: "missing", message: "gone" } });
    expect(screen.queryByText("Choose a local Workspace")).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Settings" })).toBeInTheDocument();
  });

  it("shows the recovery screen in desktop mode while the Workspace is not ready", () => {
    renderShell({
      native: true,
      workspaceStatus: {
        state: "missing",
        path: "/gone",
        defaultPath: "/home/a/Documents/Kivo Daily",
        isDefault: false,
        message: "Missing.",
      },
    });
    expect(screen.getByRole("heading", { name: "Choose a local Workspace" })).toBeInTheDocument();
    expect(screen.getByText("Missing.")).toBeInTheDocument();
    expect(screen.getByRole("textbox", { name: "Workspace path" })).toHaveValue("/gone");
  });

  it("shows the main layout in desktop mode once the Workspace is ready", () => {
    renderShell({ native: true, workspaceStatus: readyStatus("/w") });
    expect(screen.getByRole("button", { name: "Board" })).toBeInTheDocument();
  });

  it("sets the theme class from the workspace settings once ready", () => {
    document.documentElement.classList.add("dark");
    const { view, operations, storage } = renderShell({
      data: { settings: { theme: "light" }, workspace: { name: "W" } },
    });
    expect(document.documentElement).not.toHaveClass("dark");
    view.rerender(
      <ShellFrame
        state={shellState({ data: { settings: { theme: "dark" }, workspace: { name: "W" } } })}
        controller={operations}
        panelStorage={storage}
      />,
    );
    expect(document.documentElement).toHaveClass("dark");
  });
});

describe("warning banner", () => {
  it("joins warnings with spaces and offers no dismiss", () => {
    renderShell({ warnings: ["First warning.", "Second warning."] });
    expect(screen.getByRole("alert")).toHaveTextContent("First warning. Second warning.");
    expect(screen.queryByRole("button", { name: "Dismiss" })).not.toBeInTheDocument();
  });

  it("shows the last error instead of warnings, dismissable", async () => {
    const { operations } = renderShell({ warnings: ["A warning."], lastError: "Disk full." });
    expect(screen.getByRole("alert")).toHaveTextContent(/^Disk full\.$/);
    await userEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(operations.clearError).toHaveBeenCalledTimes(1);
  });

  it("is absent without error or warnings", () => {
    renderShell();
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });
});

describe("sidebar and panels", () => {
  it("shows brand, navigation with tooltips and the settings entry", () => {
    renderShell({ data: { settings: { theme: "dark" }, workspace: { name: "Team notes" } } });
    const brand = screen.getByTitle("Open document Workspace");
    expect(brand).toHaveTextContent("Kivo Daily");
    expect(brand).toHaveTextContent("Team notes");
    for (const label of ["Board", "Notes", "Settings"]) {
      expect(screen.getByRole("button", { name: label })).toHaveAttribute("title", label);
    }
    expect(screen.getByRole("button", { name: "Notes" })).toHaveAttribute("aria-current", "page");
  });

  it("writes the panel record at start and after collapsing, and restores the sidebar", async () => {
    const { storage } = renderShell();
    expect(JSON.parse(storage.items.get(PANEL_STORAGE_KEY)!)).toEqual({ leftVisible: true, rightVisible: true });
    await userEvent.click(screen.getByRole("button", { name: "Collapse sidebar" }));
    expect(screen.queryByRole("button", { name: "Board" })).not.toBeInTheDocument();
    expect(JSON.parse(storage.items.get(PANEL_STORAGE_KEY)!)).toEqual({ leftVisible: false, rightVisible: true });
    await userEvent.click(screen.getByRole("button", { name: "Show sidebar" }));
    expect(screen.getByRole("button", { name: "Board" })).toBeInTheDocument();
    expect(JSON.parse(storage.items.get(PANEL_STORAGE_KEY)!)).toEqual({ leftVisible: true, rightVisible: true });
  });

  it("starts from a stored record with the sidebar hidden", async () => {
    renderShell({}, memoryStorage({ [PANEL_STORAGE_KEY]: '{"leftVisible":false,"rightVisible":false}' }));
    expect(screen.queryByRole("button", { name: "Board" })).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Show sidebar" })).toBeInTheDocument();
    expect(await screen.findByRole("button", { name: "Calendar" })).toBeInTheDocument();
  });

  it("focus mode hides sidebar and calendar without touching the stored record", async () => {
    const { storage } = renderShell();
    const before = storage.items.get(PANEL_STORAGE_KEY);
    expect(screen.getByRole("complementary", { name: "Calendar" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Focus" }));
    expect(screen.queryByRole("button", { name: "Board" })).not.toBeInTheDocument();
    expect(screen.queryByRole("complementary", { name: "Calendar" })).not.toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Show sidebar" })).not.toBeInTheDocument();
    expect(storage.items.get(PANEL_STORAGE_KEY)).toBe(before);
    await userEvent.click(screen.getByRole("button", { name: "Exit Focus" }));
    expect(screen.getByRole("button", { name: "Board" })).toBeInTheDocument();
    expect(screen.getByRole("complementary", { name: "Calendar" })).toBeInTheDocument();
  });

  it("the calendar toggle flips rightVisible in the stored record", async () => {
    const { storage } = renderShell();
    await userEvent.click(await screen.findByRole("button", { name: "Hide Calendar" }));
    expect(JSON.parse(storage.items.get(PANEL_STORAGE_KEY)!)).toEqual({ leftVisible: true, rightVisible: false });
  });

  it("keeps both views mounted and hides the inactive one from assistive technology", async () => {
    renderShell();
    await todayOpened();
    press("t", { ctrlKey: true });
    await userEvent.click(screen.getByRole("button", { name: "Board" }));
    expect(screen.getByRole("region", { name: "Board" })).toBeVisible();
    expect(screen.queryByRole("region", { name: "Documents" })).not.toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Notes" }));
    // The documents view kept its tabs across the switch.
    expect(tabRow()).toEqual(["Today", "Untitled*"]);
  });
});

describe("keyboard shortcuts", () => {
  it("Ctrl+T closes settings, leaves the board and raises a new draft", async () => {
    renderShell();
    await todayOpened();
    await userEvent.click(screen.getByRole("button", { name: "Board" }));
    await userEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(screen.getByRole("dialog", { name: "Settings" })).toBeInTheDocument();
    const event = press("T", { metaKey: true });
    expect(event.defaultPrevented).toBe(true);
    expect(screen.queryByRole("dialog", { name: "Settings" })).not.toBeInTheDocument();
    expect(screen.getByRole("region", { name: "Documents" })).toBeVisible();
    expect(tabRow()).toEqual(["Today", "Untitled*"]);
  });

  it("two quick Ctrl+T presses raise two requests", async () => {
    renderShell();
    await todayOpened();
    press("t", { ctrlKey: true });
    press("t", { ctrlKey: true });
    expect(tabRow()).toEqual(["Today", "Untitled", "Untitled 2*"]);
  });

  it("Ctrl+W and Ctrl+Tab close and cycle tabs in the documents view", async () => {
    renderShell();
    await todayOpened();
    press("t", { ctrlKey: true });
    press("t", { ctrlKey: true });
    press("w", { ctrlKey: true });
    await screen.findByRole("tab", { name: "Untitled", selected: true });
    expect(tabRow()).toEqual(["Today", "Untitled*"]);
    press("Tab", { ctrlKey: true });
    expect(tabRow()).toEqual(["Today*", "Untitled"]);
    press("Tab", { ctrlKey: true, shiftKey: true });
    expect(tabRow()).toEqual(["Today", "Untitled*"]);
  });

  it.each([
    ["the board is shown", "board"],
    ["the settings panel is open", "settings"],
  ])("Ctrl+W and Ctrl+Tab do nothing while %s, but the browser default is suppressed", async (_name, where) => {
    renderShell();
    await todayOpened();
    press("t", { ctrlKey: true });
    await userEvent.click(screen.getByRole("button", { name: where === "board" ? "Board" : "Settings" }));
    expect(press("w", { ctrlKey: true }).defaultPrevented).toBe(true);
    expect(press("Tab", { ctrlKey: true }).defaultPrevented).toBe(true);
    if (where === "settings") await userEvent.click(screen.getByRole("button", { name: "Close settings" }));
    else await userEvent.click(screen.getByRole("button", { name: "Notes" }));
    expect(tabRow()).toEqual(["Today", "Untitled*"]);
  });

  it("plain T and W are left to the page", async () => {
    renderShell();
    await todayOpened();
    expect(press("t").defaultPrevented).toBe(false);
    expect(press("w", { shiftKey: true }).defaultPrevented).toBe(false);
    expect(press("s", { ctrlKey: true }).defaultPrevented).toBe(false);
    expect(tabRow()).toEqual(["Today*"]);
  });

  it("a new draft leaves focus mode", async () => {
    renderShell();
    await userEvent.click(screen.getByRole("button", { name: "Focus" }));
    press("t", { ctrlKey: true });
    expect(screen.getByRole("button", { name: "Focus" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Board" })).toBeInTheDocument();
  });
});

describe("workspace identity", () => {
  it("rebuilds the views when the Workspace changes", async () => {
    const operations = fakeOperations();
    const storage = memoryStorage();
    const view = render(
      <ShellFrame
        state={shellState({ native: true, workspaceStatus: readyStatus("/one") })}
        controller={operations}
        panelStorage={storage}
      />,
    );
    await todayOpened();
    press("t", { ctrlKey: true });
    expect(tabRow()).toEqual(["Today", "Untitled*"]);
    view.rerender(
      <ShellFrame
        state={shellState({ native: true, workspaceStatus: readyStatus("/one") })}
        controller={operations}
        panelStorage={storage}
      />,
    );
    expect(tabRow()).toEqual(["Today", "Untitled*"]);
    view.rerender(
      <ShellFrame
        state={shellState({ native: true, workspaceStatus: readyStatus("/two") })}
        controller={operations}
        panelStorage={storage}
      />,
    );
    // The new view opens today's note again, and nothing else.
    await todayOpened();
    expect(tabRow()).toEqual(["Today*"]);
  });
});

describe("settings entry", () => {
  it("opens the settings panel; Escape closes it", async () => {
    const { operations } = renderShell();
    await userEvent.click(screen.getByRole("button", { name: "Settings" }));
    // The settings panel reads the storage health from the controller (here one never started).
    expect(screen.getByRole("dialog", { name: "Settings" })).toHaveTextContent(
      STORAGE_HEALTH_LABELS[operations.getSnapshot().storageHealth],
    );
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Settings" })).not.toBeInTheDocument();
  });

  it("a view change closes the settings panel and shows the chosen view", () => {
    renderShell();
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    fireEvent.click(screen.getByRole("button", { name: "Board" }));
    expect(screen.queryByRole("dialog", { name: "Settings" })).not.toBeInTheDocument();
    expect(screen.getByRole("region", { name: "Board" })).toBeVisible();
  });
});
