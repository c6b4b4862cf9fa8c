import { memo, startTransition, useEffect, useMemo, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import clsx from "clsx";
import { useDroppable } from "@dnd-kit/core";
import { SortableContext, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { Plus } from "lucide-react";
import type { ColumnId } from "../../state/types";
import type { WorkspaceStateController } from "../../state/workspaceController";
import {
  blockedCount,
  keepUnchangedIds,
  nextRenderLimit,
  FIRST_RENDER_CARDS,
  type BoardColumnInfo,
} from "./boardModel";
import { COLUMN_ACCENT } from "./boardStyles";
import { TaskCard } from "./TaskCard";
import { useColumnTasks } from "./useBoardTasks";

/** What the cards and the add form call; one object for the whole board. */
export interface CardActions {
  addTask(title: string, column: ColumnId): void;
  cycleStatus(id: string): void;
  openTask(id: string): void;
}

export interface BoardColumnProps {
  controller: WorkspaceStateController;
  column: BoardColumnInfo;
  actions: CardActions;
}

/** A column: head with counts and the add button, the add form, and the card list (a drop target). */
export const BoardColumn = memo(function BoardColumn({ controller, column, actions }: BoardColumnProps) {
  const tasks = useColumnTasks(controller, column.id);
  const [formOpen, setFormOpen] = useState(false);
  const [text, setText] = useState("");
  const { setNodeRef, isOver } = useDroppable({ id: column.id, data: { kind: "column" } });

  // A long column draws the cards the window shows first and the rest in steps right after, as
  // interruptible updates, so the board appears at once and stays responsive meanwhile.
  const [limit, setLimit] = useState(FIRST_RENDER_CARDS);
  useEffect(() => {
    const next = nextRenderLimit(limit, tasks.length);
    if (next === limit) return;
    const step = requestAnimationFrame(() => startTransition(() => setLimit(next)));
    return () => cancelAnimationFrame(step);
  }, [limit, tasks.length]);
  const shown = useMemo(() => (tasks.length > limit ? tasks.slice(0, limit) : tasks), [tasks, limit]);

  const previousIds = useRef<readonly string[] | null>(null);
  const ids = useMemo(() => {
    const next = keepUnchangedIds(
      previousIds.current,
      shown.map((task) => task.id),
    );
    previousIds.current = next;
    return next as string[];
  }, [shown]);

  const blocked = blockedCount(tasks);

  const closeForm = () => {
    setText("");
    setFormOpen(false);
  };
  const submit = (event?: FormEvent) => {
    event?.preventDefault();
    const title = text.trim();
    if (title !== "") actions.addTask(title, column.id);
    closeForm();
  };
  // Enter is handled here: a form whose Add button is disabled would ignore it.
  const onFieldKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Enter" && !event.nativeEvent.isComposing) {
      event.preventDefault();
      submit();
    }
  };
  const onFormKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      closeForm();
    }
  };

  return (
    <section
      aria-label={column.title}
      className="flex min-h-0 min-w-[200px] flex-1 basis-0 flex-col rounded-xl border border-slate-200 bg-slate-50/80 dark:border-slate-800 dark:bg-slate-900/60"
    >
      <div className={clsx("flex items-start gap-2 rounded-t-xl border-t-4 px-3 py-2.5", COLUMN_ACCENT[column.id])}>
        {/* The badges wrap under the title in a narrow column rather than cutting the title short. */}
        <div className="flex min-w-0 flex-1 flex-wrap items-center gap-x-2 gap-y-1 pt-0.5">
          <h3 className="text-sm font-semibold break-words text-slate-800 dark:text-slate-100">{column.title}</h3>
          <span className="rounded-full bg-slate-200 px-2 py-0.5 text-[11px] font-semibold text-slate-600 dark:bg-slate-800 dark:text-slate-300">
            {tasks.length}
          </span>
          {blocked > 0 && (
            <span className="rounded-full bg-red-100 px-2 py-0.5 text-[11px] font-semibold whitespace-nowrap text-red-700 dark:bg-red-500/15 dark:text-red-300">
              {blocked} blocked
            </span>
          )}
        </div>
        <button
          type="button"
          title="Add task"
          aria-label="Add task"
          onClick={() => setFormOpen(true)}
          className="shrink-0 rounded-md p-1 text-slate-500 hover:bg-slate-200 hover:text-slate-800 dark:text-slate-400 dark:hover:bg-slate-800 dark:hover:text-slate-100"
        >
          <Plus size={16} aria-hidden="true" />
        </button>
      </div>
      {formOpen && (
        <form
          onSubmit={submit}
          onKeyDown={onFormKeyDown}
          className="mx-2 mb-2 rounded-lg border border-slate-200 bg-white p-2 dark:border-slate-700 dark:bg-slate-800"
        >
          <div className="flex gap-1.5">
            <input
              autoFocus
              value={text}
              onChange={(event) => setText(event.target.value)}
              onKeyDown={onFieldKeyDown}
              placeholder="Task title…"
              className="min-w-0 flex-1 rounded-md border border-slate-300 bg-white px-2 py-1 text-sm text-slate-900 outline-none focus:border-blue-500 dark:border-slate-600 dark:bg-slate-900 dark:text-slate-100"
            />
            <button
              type="submit"
              disabled={text.trim() === ""}
              className="rounded-md bg-blue-600 px-2.5 py-1 text-xs font-semibold text-white hover:bg-blue-700 disabled:cursor-not-allowed disabled:opacity-40"
            >
              Add
            </button>
          </div>
          <p className="mt-1 text-[11px] text-slate-500 dark:text-slate-400">Enter to add · Esc to cancel</p>
        </form>
      )}
      <div
        ref={setNodeRef}
        data-column-area={column.id}
        className={clsx(
          "flex min-h-32 flex-1 flex-col gap-2 overflow-y-auto rounded-b-xl p-2 transition-colors",
          isOver && "bg-blue-100/70 dark:bg-blue-500/15",
        )}
      >
        <SortableContext items={ids} strategy={verticalListSortingStrategy}>
          {shown.map((task, index) => (
            <TaskCard
              key={task.id}
              nearTop={index < FIRST_RENDER_CARDS}
              task={task}
              onCycleStatus={actions.cycleStatus}
              onOpen={actions.openTask}
            />
          ))}
        </SortableContext>
        {tasks.length === 0 && !formOpen && (
          <button
            type="button"
            onClick={() => setFormOpen(true)}
            className="m-auto rounded-lg px-3 py-1.5 text-sm text-slate-500 hover:bg-slate-200/70 hover:text-slate-800 dark:text-slate-400 dark:hover:bg-slate-800 dark:hover:text-slate-100"
          >
            + Add task
          </button>
        )}
      </div>
    </section>
  );
});
