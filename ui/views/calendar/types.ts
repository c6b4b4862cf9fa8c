import type { WorkspaceStateController } from "../../state/workspaceController";
import type { DocumentCommandSender } from "../documents";

export interface CalendarPanelProps {
  controller: WorkspaceStateController;
  /** Opens a day's note in the documents view ("open-path" with the daily path). */
  documents: DocumentCommandSender;
  /** The file of the documents view's active tab (a daily path gives the selected date), or null. */
  activeFilePath: string | null;
}
