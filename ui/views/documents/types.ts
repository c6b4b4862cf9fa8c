import type { WorkspaceStateController } from "../../state/workspaceController";
import type { DocumentCommandSource } from "./commands";

export interface DocumentsViewProps {
  controller: WorkspaceStateController;
  /** Open path, new draft, close and cycle, sent by the shell and other features. */
  commands: DocumentCommandSource;
  focusMode: boolean;
  onFocusModeChange(focusMode: boolean): void;
  /** The file shown in the active tab (the tree marks it), or null. */
  onActiveFileChange(path: string | null): void;
  calendarVisible: boolean;
  onToggleCalendar(): void;
}
