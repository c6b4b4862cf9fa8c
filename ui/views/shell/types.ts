import type { WorkspaceStateController } from "../../state/core/workspaceController";
import type { WorkspaceCandidate, WorkspaceStatus } from "../../state/domain/types";

export type WorkspaceStatusView = WorkspaceStatus;
export type WorkspaceCandidateView = WorkspaceCandidate;

/** The slice of the controller's state the shell renders from (see `selectShellState`). */
export interface ShellState {
  ready: boolean;
  native: boolean;
  workspaceStatus: WorkspaceStatusView | null;
  data: { settings: { theme: string }; workspace: { name: string } };
  lastError: string | null;
  warnings: readonly string[];
}

/** Location operations the recovery screen calls (the controller's `location`). */
export type RecoveryOperations = Pick<
  WorkspaceStateController["location"],
  "chooseWorkspace" | "inspectWorkspace" | "activateWorkspace" | "returnToDefaultWorkspace"
>;

/** Operations the shell and the recovery screen call themselves; the features get the controller. */
export type ShellOperations = Pick<WorkspaceStateController, "clearError"> & { location: RecoveryOperations };

/** Page dialogs; the desktop shell answers confirm asynchronously, so it is always awaited. */
export interface ShellDialogs {
  alert(message: string): void;
  confirm(message: string): boolean | Promise<boolean>;
}

export const browserDialogs: ShellDialogs = {
  alert: (message) => window.alert(message),
  confirm: (message) => window.confirm(message),
};

export type ShellView = "workspace" | "board";
