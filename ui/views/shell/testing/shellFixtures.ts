import { vi } from "vitest";
import { WorkspaceStateController } from "../../../state/core/workspaceController";
import type { RecoveryOperations, ShellOperations, ShellState, WorkspaceStatusView } from "../types";

/** A ready browser-mode state; tests override what they need. */
export function shellState(overrides: Partial<ShellState> = {}): ShellState {
  return {
    ready: true,
    native: false,
    workspaceStatus: null,
    data: { settings: { theme: "dark" }, workspace: { name: "Kivo Daily Workspace" } },
    lastError: null,
    warnings: [],
    ...overrides,
  };
}

export function readyStatus(path: string): WorkspaceStatusView {
  return { state: "ready", path, defaultPath: path, isDefault: true, message: null };
}

/**
 * A controller that is never started (browser mode, no storage) whose shell operations (`clearError`
 * and the recovery screen's `location` operations) record their calls; each answer can be replaced per test. The features read its default state.
 */
export function fakeOperations() {
  const controller = new WorkspaceStateController({ native: false, indexedDB: null, localStorage: null });
  const location = Object.assign(controller.location, {
    chooseWorkspace: vi.fn<RecoveryOperations["chooseWorkspace"]>(async () => null),
    inspectWorkspace: vi.fn<RecoveryOperations["inspectWorkspace"]>(),
    activateWorkspace: vi.fn<RecoveryOperations["activateWorkspace"]>(),
    returnToDefaultWorkspace: vi.fn<RecoveryOperations["returnToDefaultWorkspace"]>(),
  });
  return Object.assign(controller, { clearError: vi.fn<ShellOperations["clearError"]>(), location });
}

/** In-memory stand-in for localStorage. */
export function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
  };
}
