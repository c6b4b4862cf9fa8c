import { useState } from "react";
import { useWorkspaceSelector } from "../../state/core/react";
import { DailyCalendar } from "./DailyCalendar";
import { noteDatesSelector, sameDates } from "./noteDates";
import type { CalendarPanelProps } from "./types";

const selectNative = (state: { native: boolean }) => state.native;

/**
 * The daily calendar fed from the Workspace: the dates with notes are the daily notes among the listed
 * files on the desktop and the stored daily notes in the browser. It re-renders only when that set
 * changes, not on every save.
 */
export function CalendarPanel({ controller, selectedDate, onSelectDate }: CalendarPanelProps) {
  const [selectDates] = useState(noteDatesSelector);
  const native = useWorkspaceSelector(controller, selectNative);
  const dates = useWorkspaceSelector(controller, selectDates, sameDates);
  return (
    <DailyCalendar selectedDate={selectedDate} datesWithNotes={dates} native={native} onSelectDate={onSelectDate} />
  );
}
