export { CalendarPanel } from "./CalendarPanel";
export { DailyCalendar, type DailyCalendarProps } from "./DailyCalendar";
export type { CalendarPanelProps } from "./types";
