import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { CalendarDays, ChevronLeft, ChevronRight } from "lucide-react";
import { localDateKey } from "../../state/domain/dailyNotes";
import {
  MONTH_NAMES,
  WEEKDAY_NAMES,
  calendarCells,
  calendarKeyTarget,
  monthOfDateKey,
  shiftMonth,
  type YearMonth,
} from "./calendarCells";
import { cellClassName, dotClassName } from "./cellStyle";

export const CALENDAR_FOOTNOTES = {
  desktop: "Daily notes are ordinary Markdown files in your Workspace.",
  browser: "This browser view is for development and backup migration.",
} as const;

export interface DailyCalendarProps {
  /** The selected date key. */
  selectedDate: string;
  /** The date keys that have a note. */
  datesWithNotes: ReadonlySet<string>;
  /** True in the desktop app. */
  native: boolean;
  /** Called with a date key when the user picks a day or "Today". */
  onSelectDate(dateKey: string): void;
  /** The clock; today is its local date. */
  now?: () => Date;
}

const iconButton =
  "rounded-md p-1.5 text-slate-500 hover:bg-slate-100 hover:text-slate-800 focus-visible:outline-2 focus-visible:outline-blue-500 dark:text-slate-400 dark:hover:bg-slate-800 dark:hover:text-slate-100";

/**
 * The month calendar beside the editor. The shown month starts at the selected date's month and then
 * moves only through the calendar's own controls (or by picking a day of another month), so a change of
 * the selected date from outside moves the highlight, not the page.
 */
export function DailyCalendar({
  selectedDate,
  datesWithNotes,
  native,
  onSelectDate,
  now = () => new Date(),
}: DailyCalendarProps) {
  const [shown, setShown] = useState<YearMonth>(() => monthOfDateKey(selectedDate));
  const today = localDateKey(now());
  const cells = calendarCells(shown.year, shown.month);
  // One day of the grid is in the Tab order (the day last moved to by keys, else the selected day,
  // else the shown month's first); the arrow keys and Page Up/Down move from it.
  const [keyDate, setKeyDate] = useState(selectedDate);
  const tabDate =
    [keyDate, selectedDate].find((key) => cells.some((cell) => cell.dateKey === key && cell.inMonth)) ??
    cells.find((cell) => cell.inMonth)!.dateKey;
  const gridRef = useRef<HTMLDivElement>(null);
  const focusPending = useRef(false);
  useEffect(() => {
    if (!focusPending.current) return;
    focusPending.current = false;
    gridRef.current?.querySelector<HTMLElement>(`[data-date="${keyDate}"]`)?.focus();
  });

  const select = (dateKey: string) => {
    setShown(monthOfDateKey(dateKey));
    onSelectDate(dateKey);
  };
  const onDayKeyDown = (event: KeyboardEvent, dateKey: string) => {
    const target = calendarKeyTarget(dateKey, event.key);
    if (target === null || event.altKey || event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    setShown(monthOfDateKey(target));
    setKeyDate(target);
    focusPending.current = true;
  };

  return (
    <aside
      aria-label="Calendar"
      className="rounded-xl border border-slate-200 bg-white p-4 shadow-sm dark:border-slate-800 dark:bg-slate-900"
    >
      <div className="flex items-center justify-between gap-2">
        <h2 className="flex items-center gap-2 text-sm font-semibold text-slate-900 dark:text-slate-100">
          <CalendarDays aria-hidden="true" className="h-4 w-4 text-blue-600 dark:text-blue-400" />
          Calendar
        </h2>
        <button
          type="button"
          onClick={() => select(today)}
          className="rounded-md border border-slate-300 px-2.5 py-1 text-xs font-medium text-slate-700 hover:bg-slate-100 dark:border-slate-700 dark:text-slate-200 dark:hover:bg-slate-800"
        >
          Today
        </button>
      </div>

      <div className="mt-3 flex items-center justify-between">
        <button
          type="button"
          aria-label="Previous month"
          title="Previous month"
          className={iconButton}
          onClick={() => setShown((month) => shiftMonth(month, -1))}
        >
          <ChevronLeft aria-hidden="true" className="h-4 w-4" />
        </button>
        <p aria-live="polite" className="text-sm font-medium text-slate-800 dark:text-slate-100">
          {MONTH_NAMES[shown.month - 1]} {shown.year}
        </p>
        <button
          type="button"
          aria-label="Next month"
          title="Next month"
          className={iconButton}
          onClick={() => setShown((month) => shiftMonth(month, 1))}
        >
          <ChevronRight aria-hidden="true" className="h-4 w-4" />
        </button>
      </div>

      <div ref={gridRef} className="mt-2 grid grid-cols-7 justify-items-center gap-y-1">
        {WEEKDAY_NAMES.map((name) => (
          <span key={name} className="text-[11px] font-medium text-slate-500 dark:text-slate-400">
            {name}
          </span>
        ))}
        {cells.map((cell) => {
          const look = {
            inMonth: cell.inMonth,
            selected: cell.dateKey === selectedDate,
            today: cell.dateKey === today,
          };
          return (
            <button
              key={cell.dateKey}
              type="button"
              aria-label={cell.dateKey}
              aria-pressed={look.selected}
              aria-current={look.today ? "date" : undefined}
              data-date={cell.dateKey}
              tabIndex={cell.dateKey === tabDate ? 0 : -1}
              className={cellClassName(look)}
              onClick={() => select(cell.dateKey)}
              onKeyDown={(event) => onDayKeyDown(event, cell.dateKey)}
            >
              {cell.day}
              {datesWithNotes.has(cell.dateKey) && (
                <span aria-hidden="true" data-note-dot className={dotClassName(look)} />
              )}
            </button>
          );
        })}
      </div>

      <p className="mt-3 text-xs text-slate-500 dark:text-slate-400">
        {native ? CALENDAR_FOOTNOTES.desktop : CALENDAR_FOOTNOTES.browser}
      </p>
    </aside>
  );
}
