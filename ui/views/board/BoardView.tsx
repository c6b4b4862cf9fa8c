import type { BoardViewProps } from "./types";

/** The board view until the board exists. */
export function BoardView(_props: BoardViewProps) {
  return (
    <section aria-label="Board" className="flex h-full flex-col gap-2 p-6">
      <h2 className="text-lg font-semibold text-slate-900 dark:text-slate-100">Board</h2>
      <p className="text-sm text-slate-500 dark:text-slate-400">The task board is not available yet.</p>
    </section>
  );
}
