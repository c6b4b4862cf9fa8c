import type { WorkspaceControllerState } from "../../state/core/workspaceController";
import type { ShellState } from "./types";

/** The shell's slice of the controller's state. */
export function selectShellState(state: WorkspaceControllerState): ShellState {
  return {
    ready: state.ready,
    native: state.native,
    workspaceStatus: state.workspaceStatus,
    data: { settings: state.data.settings, workspace: state.data.workspace },
    lastError: state.lastError,
    warnings: state.warnings,
  };
}

/**
 * Equal when nothing the shell shows changed. A saved note or task makes a new `data` but keeps its
 * `settings` and `workspace`, and the storage health that every save changes twice is the settings
 * panel's own slice, so typing and autosaving do not re-render the shell.
 */
export function sameShellState(a: ShellState, b: ShellState): boolean {
  return (
    a.ready === b.ready &&
    a.native === b.native &&
    a.workspaceStatus === b.workspaceStatus &&
    a.data.settings === b.data.settings &&
    a.data.workspace === b.data.workspace &&
    a.lastError === b.lastError &&
    a.warnings === b.warnings
  );
}
