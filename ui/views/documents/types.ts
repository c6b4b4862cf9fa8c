import type { ReactNode, RefObject } from "react";
import type { TextEditorHandle } from "../../shared/textEditorHandle";
import type { WorkspaceStateController } from "../../state/core/workspaceController";
import type { DocumentCommandSource } from "./commands";

/** What the editor slots (formatting toolbar, tasks-and-links panel) receive for the active tab. */
export interface EditorSlot {
  path: string;
  /** The tab's text. */
  text: string;
  /** False for a read-only tab or a file that is missing on disk. */
  writable: boolean;
  /** The note editor: its live selection can be read; focus goes back to it after a command. */
  editor: RefObject<TextEditorHandle | null>;
  /** The edit path: applies a new text (and the selection to show) exactly as typing does. */
  onEdit(text: string, selection?: { start: number; end: number }): void;
  onUndo(): void;
  onRedo(): void;
  /** The view's open flow. */
  onOpen(path: string): Promise<void>;
  /** Shows a text in the view's message line. */
  onMessage(text: string): void;
}

export interface DocumentsViewProps {
  controller: WorkspaceStateController;
  /** Open path, new draft, close and cycle, sent by the shell and other features. */
  commands: DocumentCommandSource;
  focusMode: boolean;
  onFocusModeChange(focusMode: boolean): void;
  /** The file shown in the active tab (the tree marks it), or null (no tab, or a draft). */
  onActiveFileChange(path: string | null): void;
  /** The selected date (`YYYY-MM-DD`): today at first, then the date of the daily note last opened or activated. */
  onSelectedDateChange?(dateKey: string): void;
  /** Whether the calendar panel is shown (the header's "Calendar" / "Hide Calendar" button). */
  calendarVisible: boolean;
  onToggleCalendar(): void;
  /** The formatting toolbar above the note editor, while switched on and the tab is writable. */
  renderToolbar?(editor: EditorSlot): ReactNode;
  /** The panel under the note editor. */
  renderTasksAndLinks?(editor: EditorSlot): ReactNode;
  /** Asks a yes/no question; the page's own confirm by default. */
  confirm?(message: string): boolean | Promise<boolean>;
}
