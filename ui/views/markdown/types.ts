import type { RefObject } from "react";
import type { TextEditorHandle } from "../../shared/textEditorHandle";
import type { WorkspaceStateController } from "../../state/core/workspaceController";

/** What the editor hands its aids for the active tab. */
export interface EditorAidsInput {
  /** The tab's text. */
  text: string;
  /** The note editor: its live selection is read, and focus goes back to it after a command. */
  editor: RefObject<TextEditorHandle | null>;
  /** The editor's edit path: a new text and the selection to show, applied exactly as typing is. */
  onEdit(text: string, selection?: { start: number; end: number }): void;
  onUndo(): void;
  onRedo(): void;
  /** The view's open flow. */
  onOpen(path: string): void | Promise<unknown>;
  /** Shows a text in the view's message line. */
  onMessage(text: string): void;
}

export interface DocumentTasksAndLinksProps extends Pick<EditorAidsInput, "text" | "onEdit" | "onOpen" | "onMessage"> {
  controller: WorkspaceStateController;
  /** The tab's path. */
  path?: string;
}
