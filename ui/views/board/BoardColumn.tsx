import { memo, useCallback, useMemo, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import clsx from "clsx";
import { useDroppable } from "@dnd-kit/core";
import { SortableContext, verticalListSortingStrategy } from "@dnd-kit/sortable";
import {
  defaultRangeExtractor,
  measureElement,
  observeElementRect,
  useVirtualizer,
  type Range,
} from "@tanstack/react-virtual";
import { Plus } from "lucide-react";
import type { ColumnId } from "../../state/domain/types";
import type { WorkspaceStateController } from "../../state/core/workspaceController";
import { blockedCount, keepUnchangedIds, type BoardColumnInfo } from "./boardModel";
import { COLUMN_ACCENT } from "./boardStyles";
import { TaskCard } from "./TaskCard";
import { useColumnTasks } from "./useBoardTasks";

// What a card's height is taken to be until it is drawn and measured, the space between cards, and
// how many cards are drawn beyond each end of what the column shows.
const CARD_HEIGHT_GUESS = 64;
const CARD_GAP = 8;
const OVERSCAN_CARDS = 3;

/**
 * The column's size as the virtualizer reads it; a list not laid out (yet) reads as the window's
 * height, so that it still draws the cards a window could show.
 */
const observeLaidOutRect: typeof observeElementRect = (instance, report) =>
  observeElementRect(instance, (rect) =>
    report(rect.height > 0 ? rect : { width: rect.width, height: window.innerHeight || CARD_HEIGHT_GUESS * 12 }),
  );

/** What the cards and the add form call; one object for the whole board. */
export interface CardActions {
  addTask(title: string, column: ColumnId): void;
  cycleStatus(id: string): void;
  openTask(id: string): void;
}

interface BoardColumnProps {
  controller: WorkspaceStateController;
  column: BoardColumnInfo;
  actions: CardActions;
  /**
   * The drawn height of every card measured so far, by task id, shared by the columns: a card moved
   * to another column is placed at its height at once instead of a guess that is then corrected.
   */
  cardHeights: Map<string, number>;
}

/** A column: head with counts and the add button, the add form, and the card list (a drop target). */
export const BoardColumn = memo(function BoardColumn({ controller, column, actions, cardHeights }: BoardColumnProps) {
  const tasks = useColumnTasks(controller, column.id);
  const [formOpen, setFormOpen] = useState(false);
  const [text, setText] = useState("");
  const { setNodeRef, isOver, active } = useDroppable({ id: column.id, data: { kind: "column" } });

  const previousIds = useRef<readonly string[] | null>(null);
  const ids = useMemo(() => {
    const next = keepUnchangedIds(
      previousIds.current,
      tasks.map((task) => task.id),
    );
    previousIds.current = next;
    return next as string[];
  }, [tasks]);

  // Only the cards in sight (and a few to spare) are drawn, and with them only those are sortable
  // items, so drawing the board, a click and each step of a drag cost what the window shows. The
  // dragged card stays drawn while the list scrolls away from it.
  const areaRef = useRef<HTMLDivElement | null>(null);
  const setAreaRef = useCallback(
    (node: HTMLDivElement | null) => {
      areaRef.current = node;
      setNodeRef(node);
    },
    [setNodeRef],
  );
  const draggedIndex = active === null ? -1 : ids.indexOf(String(active.id));
  const rangeExtractor = useCallback(
    (range: Range) => {
      const indexes = defaultRangeExtractor(range);
      return draggedIndex < 0 || indexes.includes(draggedIndex)
        ? indexes
        : [...indexes, draggedIndex].sort((a, b) => a - b);
    },
    [draggedIndex],
  );
  const getItemKey = useCallback((index: number) => tasks[index].id, [tasks]);
  const virtualizer = useVirtualizer({
    count: tasks.length,
    getScrollElement: () => areaRef.current,
    estimateSize: (index) => cardHeights.get(getItemKey(index)) ?? CARD_HEIGHT_GUESS,
    measureElement: (element, entry, instance) => {
      const height = measureElement(element, entry, instance);
      const index = instance.indexFromElement(element);
      if (index < tasks.length) cardHeights.set(getItemKey(index), height);
      return height;
    },
    getItemKey,
    gap: CARD_GAP,
    overscan: OVERSCAN_CARDS,
    rangeExtractor,
    observeElementRect: observeLaidOutRect,
  });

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
        ref={setAreaRef}
        data-column-area={column.id}
        className={clsx(
          "flex min-h-32 flex-1 flex-col overflow-y-auto rounded-b-xl p-2 transition-colors",
          isOver && "bg-blue-100/70 dark:bg-blue-500/15",
        )}
      >
        <SortableContext items={ids} strategy={verticalListSortingStrategy}>
          <div
            className={clsx(
              "relative w-full shrink-0",
              draggedIndex >= 0 && "[&_[data-task-id]]:transition-transform [&_[data-task-id]]:duration-200",
            )}
            style={{ height: virtualizer.getTotalSize() }}
          >
            {virtualizer.getVirtualItems().map((item) => (
              <div
                key={item.key}
                data-index={item.index}
                ref={virtualizer.measureElement}
                className="absolute left-0 w-full"
                style={{ top: item.start }}
              >
                <TaskCard task={tasks[item.index]} onCycleStatus={actions.cycleStatus} onOpen={actions.openTask} />
              </div>
            ))}
          </div>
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
