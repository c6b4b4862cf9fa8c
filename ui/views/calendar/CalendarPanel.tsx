import type { CalendarPanelProps } from "./types";

/** The calendar beside the documents view, until it exists. */
export function CalendarPanel(_props: CalendarPanelProps) {
  return (
    <aside
      aria-label="Calendar"
      className="hidden w-[280px] shrink-0 border-l border-slate-200 p-4 text-sm text-slate-500 lg:block dark:border-slate-800 dark:text-slate-400"
    >
      The calendar is not available yet.
    </aside>
  );
}
