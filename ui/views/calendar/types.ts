import type { WorkspaceStateController } from "../../state/core/workspaceController";

export interface CalendarPanelProps {
  controller: WorkspaceStateController;
  /** The documents view's selected date (`YYYY-MM-DD`). */
  selectedDate: string;
  /** A date was picked: the documents view selects it and opens that date's note. */
  onSelectDate(dateKey: string): void;
}
