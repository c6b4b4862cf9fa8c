// The shell over the real workspace controller: browser storage on fake-indexeddb, desktop mode on
// the in-memory shell stand-in.
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { IDBFactory } from "fake-indexeddb";
import { StrictMode } from "react";
import { describe, expect, it, vi } from "vitest";
import { createDesktopBridge } from "../../state/desktop/desktopBridge";
import { FakeBackend, FakeShell } from "../../state/testing/fakeShell";
import { memoryStorage } from "../../state/testing/idbTools";
import { AppShell } from "./AppShell";

function renderDesktop(backend: FakeBackend) {
  const shell = new FakeShell(backend);
  const dialogs = { alert: vi.fn(), confirm: vi.fn(async () => true) };
  render(
    <StrictMode>
      <AppShell controllerOptions={{ native: true, bridge: createDesktopBridge(() => shell) }} dialogs={dialogs} />
    </StrictMode>,
  );
  return { shell, dialogs };
}

describe("shell over the workspace controller", () => {
  it("browser mode: first start opens the main layout with the default theme", async () => {
    document.documentElement.classList.remove("dark");
    render(
      <StrictMode>
        <AppShell controllerOptions={{ native: false, indexedDB: new IDBFactory(), localStorage: memoryStorage() }} />
      </StrictMode>,
    );
    await screen.findByRole("button", { name: "Board" });
    expect(screen.getByTitle("Open document Workspace")).toHaveTextContent("Kivo Daily Workspace");
    expect(document.documentElement).toHaveClass("dark");
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  it("browser mode: legacy warnings reach the banner", async () => {
    render(
      <AppShell
        controllerOptions={{
          native: false,
          indexedDB: new IDBFactory(),
          localStorage: memoryStorage({
            "kivo-taskboard-notes-v1": '{"2024-01-01":"x"}',
            "kivo-taskboard-theme": "blue",
          }),
        }}
      />,
    );
    expect(await screen.findByRole("alert")).toHaveTextContent("Legacy theme setting was invalid; dark mode was used.");
  });

  it("desktop mode: a ready Workspace shows the main layout and its theme", async () => {
    const backend = new FakeBackend();
    backend.data = {
      ...backend.data,
      settings: { theme: "light" },
      workspace: { name: "Desk", storageMode: "native" },
    };
    document.documentElement.classList.add("dark");
    renderDesktop(backend);
    await screen.findByRole("button", { name: "Board" });
    expect(screen.getByTitle("Open document Workspace")).toHaveTextContent("Desk");
    expect(document.documentElement).not.toHaveClass("dark");
  });

  it("desktop mode: a missing Workspace shows recovery; a typed new folder activates it", async () => {
    const backend = new FakeBackend();
    backend.status = {
      state: "missing",
      path: "/media/gone",
      defaultPath: backend.defaultPath,
      isDefault: false,
      message:
        "The remembered Workspace is missing or unavailable. Choose it again or return to the default Workspace.",
    };
    const { shell, dialogs } = renderDesktop(backend);
    shell.handlers.inspect_workspace_candidate = ({ path }) => ({
      path,
      classification: "missing-folder",
      exists: false,
      nonEmpty: false,
      validWorkspace: false,
      requiresConfirmation: false,
      message: "This folder does not exist yet. Kivo Daily can create and initialize it.",
    });
    await screen.findByText(backend.status.message!);
    expect(screen.queryByRole("button", { name: "Board" })).not.toBeInTheDocument();
    const field = screen.getByRole("textbox", { name: "Workspace path" });
    expect(field).toHaveValue("/media/gone");
    await userEvent.clear(field);
    await userEvent.type(field, "/home/user/New Notes");
    await userEvent.click(screen.getByRole("button", { name: "Use typed path" }));
    await screen.findByRole("button", { name: "Board" });
    expect(shell.calls.find((call) => call.name === "activate_workspace")?.args).toEqual({
      path: "/home/user/New Notes",
      allowNonEmpty: true,
    });
    expect(shell.names().filter((name) => name === "bootstrap_workspace")).toHaveLength(1);
    expect(dialogs.alert).not.toHaveBeenCalled();
  });
});
