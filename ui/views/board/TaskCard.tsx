import { memo } from "react";
import clsx from "clsx";
import { useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { SpriteIcon } from "../../shared/spriteIcons";
import type { Task } from "../../state/domain/types";
import { isStruckThrough, notePreview } from "./boardModel";
import { StatusBadge, StatusIcon, StatusLabel } from "./StatusBadge";

interface TaskCardProps {
  task: Task;
  onCycleStatus(id: string): void;
  onOpen(id: string): void;
}

const gripClass =
  "flex h-6 w-4 shrink-0 cursor-grab touch-none items-center justify-center rounded text-slate-400 hover:bg-slate-100 hover:text-slate-600 active:cursor-grabbing dark:text-slate-500 dark:hover:bg-slate-800 dark:hover:text-slate-300";

const cardClass =
  "flex items-start gap-1.5 rounded-lg border border-slate-200 bg-white p-2 shadow-sm dark:border-slate-700/80 dark:bg-slate-800/70";

/**
 * One task as a card, a sortable item: the grip handle (the only place a drag starts), the small
 * status badge and the body that opens the editor.
 */
export const TaskCard = memo(function TaskCard({ task, onCycleStatus, onOpen }: TaskCardProps) {
  // No transition of its own: a card's shift is animated by its column's list while a card of that
  // column is dragged (one class on the list instead of a style change on every card in sight).
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, isDragging } = useSortable({
    id: task.id,
    data: { kind: "task" },
    transition: null,
  });
  return (
    <div
      ref={setNodeRef}
      style={{ transform: CSS.Translate.toString(transform) }}
      className={clsx(cardClass, isDragging && "opacity-40 ring-2 ring-blue-500")}
      data-task-id={task.id}
    >
      <button
        type="button"
        ref={setActivatorNodeRef}
        {...attributes}
        {...listeners}
        aria-label="Drag to reorder"
        title="Drag to reorder"
        className={gripClass}
      >
        <SpriteIcon name="board-grip" className="h-3.5 w-3.5" />
      </button>
      <TaskCardContent task={task} onCycleStatus={onCycleStatus} onOpen={onOpen} />
    </div>
  );
});
TaskCard.displayName = "SortableTaskCard";

/** Badge and body; re-rendered only when the task itself changed. */
const TaskCardContent = memo(function TaskCardContent({ task, onCycleStatus, onOpen }: TaskCardProps) {
  return (
    <>
      <StatusBadge status={task.status} size="small" onCycle={() => onCycleStatus(task.id)} />
      <TaskCardBody task={task} onClick={() => onOpen(task.id)} />
    </>
  );
});
TaskCardContent.displayName = "TaskCardContent";

function TaskCardBody({ task, onClick }: { task: Task; onClick?: () => void }) {
  const preview = notePreview(task.note);
  return (
    <button type="button" onClick={onClick} className="min-w-0 flex-1 text-left">
      <span
        className={clsx(
          "line-clamp-2 text-sm leading-snug font-medium break-words",
          isStruckThrough(task)
            ? "text-slate-400 line-through dark:text-slate-500"
            : "text-slate-800 dark:text-slate-100",
        )}
      >
        {task.title}
      </span>
      <span className="mt-1 flex flex-wrap items-center gap-x-2 gap-y-0.5 text-[11px] text-slate-500 dark:text-slate-400">
        <StatusLabel status={task.status} />
        {task.ownerName !== "" && (
          <span className="inline-flex min-w-0 items-center gap-0.5">
            <SpriteIcon name="board-owner" className="h-[11px] w-[11px] shrink-0" />
            <span className="truncate">{task.ownerName}</span>
          </span>
        )}
        {preview !== "" && <span className="min-w-0 truncate">{preview}</span>}
      </span>
    </button>
  );
}

/** The floating copy that follows the pointer (tilted) or the keys (straight) while a card is dragged. */
export function TaskCardOverlay({ task, tilted = true }: { task: Task; tilted?: boolean }) {
  return (
    <div className={clsx(cardClass, "opacity-90 shadow-2xl", tilted && "rotate-1")}>
      <span className={gripClass}>
        <SpriteIcon name="board-grip" className="h-3.5 w-3.5" />
      </span>
      <StatusIcon status={task.status} />
      <TaskCardBody task={task} />
    </div>
  );
}
