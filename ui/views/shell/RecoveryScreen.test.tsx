import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { backendFailure, interfaceFailure } from "../../state/core/failure";
import { RecoveryScreen } from "./RecoveryScreen";
import { fakeOperations } from "./testing/shellFixtures";
import type { WorkspaceCandidateView, WorkspaceStatusView } from "./types";

const missing: WorkspaceStatusView = {
  state: "missing",
  path: "/media/usb/Notes",
  defaultPath: "/home/ana/Documents/Kivo Daily",
  isDefault: false,
  message: "The remembered Workspace is missing or unavailable. Choose it again or return to the default Workspace.",
};

function candidate(overrides: Partial<WorkspaceCandidateView>): WorkspaceCandidateView {
  return {
    path: "/home/ana/New",
    classification: "missing-folder",
    exists: false,
    nonEmpty: false,
    validWorkspace: false,
    requiresConfirmation: false,
    message: "This folder does not exist yet. Kivo Daily can create and initialize it.",
    ...overrides,
  };
}

const NON_EMPTY_QUESTION =
  "This is a non-empty unrelated folder. Add the Kivo Daily Workspace structure without overwriting or resetting its existing files?";

function setup(status: WorkspaceStatusView | null = missing, confirmAnswer = true) {
  const operations = fakeOperations();
  const dialogs = { alert: vi.fn(), confirm: vi.fn(async () => confirmAnswer) };
  const view = render(<RecoveryScreen status={status} operations={operations.location} dialogs={dialogs} />);
  const field = () => screen.getByRole("textbox", { name: "Workspace path" });
  return { operations, dialogs, view, field };
}

async function typePath(field: HTMLElement, text: string) {
  await userEvent.clear(field);
  await userEvent.type(field, text);
}

describe("recovery screen", () => {
  it("shows its texts and the status path", () => {
    const { field } = setup();
    expect(screen.getByText("Workspace recovery")).toBeInTheDocument();
    expect(screen.getByText(missing.message!)).toBeInTheDocument();
    expect(field()).toHaveValue("/media/usb/Notes");
    for (const name of ["Choose Workspace", "Use typed path", "Inspect path", "Choose Default Workspace"]) {
      expect(screen.getByRole("button", { name })).toBeEnabled();
    }
    expect(
      screen.getByText(
        "No note content is stored in a server or account. Existing folders are never initialized without confirmation.",
      ),
    ).toBeInTheDocument();
  });

  it.each([
    [
      "the default path when there is no path",
      { ...missing, state: "config-error", path: null, message: null },
      "/home/ana/Documents/Kivo Daily",
    ],
    ["an empty field without a status", null, ""],
  ])("starts with %s", (_name, status, value) => {
    const { field } = setup(status as WorkspaceStatusView | null);
    expect(field()).toHaveValue(value);
    expect(screen.getByText("Kivo Daily needs a valid Workspace folder before it can open.")).toBeInTheDocument();
  });

  it("resets the path text when the status path changes", async () => {
    const { view, field, operations, dialogs } = setup();
    await typePath(field(), "/typed");
    view.rerender(
      <RecoveryScreen status={{ ...missing, path: "/other" }} operations={operations.location} dialogs={dialogs} />,
    );
    expect(field()).toHaveValue("/other");
  });

  it('"Use typed path" inspects the trimmed text and activates a new folder', async () => {
    const { operations, field, dialogs } = setup();
    operations.location.inspectWorkspace.mockResolvedValue(candidate({ path: "/home/ana/New" }));
    operations.location.activateWorkspace.mockResolvedValue({
      ...missing,
      state: "ready",
      path: "/home/ana/New",
      message: null,
    });
    await typePath(field(), "  /home/ana/New  ");
    await userEvent.click(screen.getByRole("button", { name: "Use typed path" }));
    await waitFor(() => expect(operations.location.activateWorkspace).toHaveBeenCalledWith("/home/ana/New", true));
    expect(operations.location.inspectWorkspace).toHaveBeenCalledWith("/home/ana/New");
    expect(dialogs.confirm).not.toHaveBeenCalled();
    expect(dialogs.alert).not.toHaveBeenCalled();
  });

  it.each([
    ["declined", false, 0],
    ["accepted", true, 1],
  ])("asks before using a non-empty unrelated folder (%s)", async (_name, answer, activations) => {
    const { operations, dialogs } = setup(missing, answer);
    operations.location.inspectWorkspace.mockResolvedValue(
      candidate({ classification: "non-empty-unrelated", exists: true, nonEmpty: true, requiresConfirmation: true }),
    );
    operations.location.activateWorkspace.mockResolvedValue({ ...missing, state: "ready" });
    await userEvent.click(screen.getByRole("button", { name: "Use typed path" }));
    await waitFor(() => expect(dialogs.confirm).toHaveBeenCalledWith(NON_EMPTY_QUESTION));
    await waitFor(() => expect(screen.getByRole("button", { name: "Use typed path" })).toBeEnabled());
    expect(operations.location.activateWorkspace).toHaveBeenCalledTimes(activations);
  });

  it.each([
    ["Use typed path", "inspect"],
    ["Choose Workspace", "choose"],
  ])('"%s" refuses a development repository with its message or the fallback', async (button, how) => {
    for (const [message, expected] of [
      [
        "This folder is a development repository and cannot be used as note storage.",
        "This folder is a development repository and cannot be used as note storage.",
      ],
      [null, "Development repositories cannot be used as note storage."],
    ] as const) {
      const { operations, dialogs, view } = setup();
      const repo = candidate({ classification: "development-repository", exists: true, nonEmpty: true, message });
      if (how === "inspect") operations.location.inspectWorkspace.mockResolvedValue(repo);
      else operations.location.chooseWorkspace.mockResolvedValue(repo);
      await userEvent.click(screen.getByRole("button", { name: button }));
      await waitFor(() => expect(dialogs.alert).toHaveBeenCalledWith(expected));
      expect(operations.location.activateWorkspace).not.toHaveBeenCalled();
      view.unmount();
    }
  });

  it.each([
    ["Choose Workspace", "The Workspace could not be opened."],
    ["Use typed path", "The Workspace path could not be used."],
  ])('"%s" alerts its fallback for a back-end failure and the message of its own', async (button, fallback) => {
    const { operations, dialogs } = setup();
    operations.location.chooseWorkspace.mockResolvedValue(candidate({}));
    operations.location.inspectWorkspace.mockResolvedValue(candidate({}));
    operations.location.activateWorkspace.mockRejectedValueOnce("WORKSPACE_OVERLAPS_APPLICATION|Overlaps.");
    await userEvent.click(screen.getByRole("button", { name: button }));
    await waitFor(() => expect(dialogs.alert).toHaveBeenLastCalledWith(fallback));
    dialogs.alert.mockClear();
    operations.location.activateWorkspace.mockRejectedValueOnce(
      backendFailure("WORKSPACE_OVERLAPS_APPLICATION|Overlaps."),
    );
    await userEvent.click(screen.getByRole("button", { name: button }));
    await waitFor(() => expect(dialogs.alert).toHaveBeenLastCalledWith(fallback));
    operations.location.activateWorkspace.mockRejectedValueOnce(
      interfaceFailure("This action is available in the desktop app."),
    );
    await userEvent.click(screen.getByRole("button", { name: button }));
    await waitFor(() => expect(dialogs.alert).toHaveBeenLastCalledWith("This action is available in the desktop app."));
    operations.location.activateWorkspace.mockRejectedValueOnce(
      new Error("Workspace switch stopped because the current note could not be saved: disk full"),
    );
    await userEvent.click(screen.getByRole("button", { name: button }));
    await waitFor(() =>
      expect(dialogs.alert).toHaveBeenLastCalledWith(
        "Workspace switch stopped because the current note could not be saved: disk full",
      ),
    );
  });

  it('"Choose Workspace" does nothing when no folder was picked', async () => {
    const { operations, dialogs } = setup();
    await userEvent.click(screen.getByRole("button", { name: "Choose Workspace" }));
    await waitFor(() => expect(operations.location.chooseWorkspace).toHaveBeenCalled());
    expect(operations.location.activateWorkspace).not.toHaveBeenCalled();
    expect(dialogs.alert).not.toHaveBeenCalled();
  });

  it.each([
    ["development-repository" as const, /bg-red/],
    ["empty-folder" as const, /bg-blue/],
  ])('"Inspect path" shows the %s message until the field changes', async (classification, colour) => {
    const { operations, field } = setup();
    operations.location.inspectWorkspace.mockResolvedValue(
      candidate({ classification, message: `Result for ${classification}.` }),
    );
    await userEvent.click(screen.getByRole("button", { name: "Inspect path" }));
    const shown = await screen.findByText(`Result for ${classification}.`);
    expect(shown.className).toMatch(colour);
    expect(operations.location.activateWorkspace).not.toHaveBeenCalled();
    await userEvent.type(field(), "x");
    expect(screen.queryByText(`Result for ${classification}.`)).not.toBeInTheDocument();
  });

  it('"Inspect path" alerts a failure with its text', async () => {
    const { operations, dialogs } = setup();
    operations.location.inspectWorkspace.mockRejectedValue("Permission denied");
    await userEvent.click(screen.getByRole("button", { name: "Inspect path" }));
    await waitFor(() => expect(dialogs.alert).toHaveBeenCalledWith("Permission denied"));
  });

  it.each([
    [
      "with its message, accepted",
      "Documents/Kivo Daily already exists.",
      true,
      "Documents/Kivo Daily already exists.",
      [false, true],
    ],
    ["without a message, declined", null, false, "Initialize the default folder?", [false]],
  ])('"Choose Default Workspace" asks on needs-confirmation %s', async (_name, message, answer, question, calls) => {
    const { operations, dialogs } = setup(missing, answer);
    operations.location.returnToDefaultWorkspace.mockResolvedValueOnce({
      ...missing,
      state: "needs-confirmation",
      message,
    });
    operations.location.returnToDefaultWorkspace.mockResolvedValueOnce({ ...missing, state: "ready", message: null });
    await userEvent.click(screen.getByRole("button", { name: "Choose Default Workspace" }));
    await waitFor(() => expect(dialogs.confirm).toHaveBeenCalledWith(question));
    await waitFor(() => expect(screen.getByRole("button", { name: "Choose Default Workspace" })).toBeEnabled());
    expect(operations.location.returnToDefaultWorkspace.mock.calls.map((call) => call[0])).toEqual(calls);
  });

  it('"Choose Default Workspace" alerts a failure', async () => {
    const { operations, dialogs } = setup();
    operations.location.returnToDefaultWorkspace.mockRejectedValue("No home folder.");
    await userEvent.click(screen.getByRole("button", { name: "Choose Default Workspace" }));
    await waitFor(() => expect(dialogs.alert).toHaveBeenCalledWith("No home folder."));
  });
});
