/** How a day cell of the calendar looks: dimmed outside the shown month, today ringed, the selection filled. */

interface CellLook {
  inMonth: boolean;
  selected: boolean;
  today: boolean;
}

const BASE =
  "relative flex h-8 w-8 items-center justify-center rounded-full text-sm tabular-nums focus-visible:outline-2 focus-visible:outline-offset-1 focus-visible:outline-blue-500";

export function cellClassName({ inMonth, selected, today }: CellLook): string {
  if (selected) return `${BASE} bg-blue-600 font-bold text-white hover:bg-blue-700`;
  const tone = inMonth ? "text-slate-800 dark:text-slate-100" : "text-slate-500 dark:text-slate-400";
  if (today) {
    return `${BASE} font-bold text-blue-600 ring-1 ring-blue-500 hover:bg-blue-50 dark:text-blue-400 dark:ring-blue-400 dark:hover:bg-slate-800`;
  }
  return `${BASE} ${tone} hover:bg-slate-100 dark:hover:bg-slate-800`;
}

export function dotClassName({ selected }: Pick<CellLook, "selected">): string {
  return `absolute bottom-0.5 left-1/2 h-1 w-1 -translate-x-1/2 rounded-full ${
    selected ? "bg-white" : "bg-blue-500 dark:bg-blue-400"
  }`;
}
