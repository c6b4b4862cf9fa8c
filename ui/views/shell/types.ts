import type { WorkspaceCandidate, WorkspaceFileEntry, WorkspaceStatus } from '../../state/types';

/**
 * The parts of the workspace state controller that the shell reads and calls. The controller of
 * ui/state satisfies this shape; tests pass small fakes.
 */
export type WorkspaceStatusView = WorkspaceStatus;
export type WorkspaceCandidateView = WorkspaceCandidate;
export type WorkspaceFileEntryView = WorkspaceFileEntry;

/** State the shell renders from. */
export interface ShellState {
  ready: boolean;
  native: boolean;
  workspaceStatus: WorkspaceStatusView | null;
  data: { settings: { theme: string }; workspace: { name: string } };
  files: readonly WorkspaceFileEntryView[];
  directories: readonly string[];
  lastError: string | null;
  warnings: readonly string[];
}

/** Operations the shell calls itself (the settings panel receives the rest). */
export interface ShellOperations {
  clearError(): void;
  refreshWorkspaceFiles(): Promise<unknown>;
  inspectFile(relativePath: string): Promise<unknown>;
  chooseWorkspace(): Promise<WorkspaceCandidateView | null>;
  inspectWorkspace(path: string): Promise<WorkspaceCandidateView>;
  activateWorkspace(path: string, allowNonEmpty: boolean): Promise<WorkspaceStatusView>;
  returnToDefaultWorkspace(allowNonEmpty: boolean): Promise<WorkspaceStatusView>;
}

/** Page dialogs; the desktop shell answers confirm asynchronously, so it is always awaited. */
export interface ShellDialogs {
  alert(message: string): void;
  confirm(message: string): boolean | Promise<boolean>;
}

export const browserDialogs: ShellDialogs = {
  alert: (message) => window.alert(message),
  confirm: (message) => window.confirm(message),
};

export type ShellView = 'workspace' | 'board';
