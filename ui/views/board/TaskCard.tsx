import { memo, useCallback, useRef, useState } from "react";
import clsx from "clsx";
import { useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { GripVertical, User } from "lucide-react";
import type { Task } from "../../state/types";
import { isStruckThrough, notePreview } from "./boardModel";
import { StatusBadge, StatusIcon, StatusLabel } from "./StatusBadge";

export interface TaskCardProps {
  task: Task;
  onCycleStatus(id: string): void;
  onOpen(id: string): void;
}

const gripClass =
  "flex h-6 w-4 shrink-0 cursor-grab touch-none items-center justify-center rounded text-slate-400 hover:bg-slate-100 hover:text-slate-600 active:cursor-grabbing dark:text-slate-500 dark:hover:bg-slate-800 dark:hover:text-slate-300";

// Cards scrolled out of view skip layout and painting until they come near.
const offscreenClass = "[content-visibility:auto] [contain-intrinsic-size:auto_60px]";

const cardClass =
  "flex items-start gap-1.5 rounded-lg border border-slate-200 bg-white p-2 shadow-sm dark:border-slate-700/80 dark:bg-slate-800/70";

/** Whether the browser reports when a card's drawing starts or stops being skipped off screen. */
const REPORTS_SKIPPING =
  typeof HTMLElement !== "undefined" && "oncontentvisibilityautostatechange" in HTMLElement.prototype;

/** Calls `onSkipped` with whether the browser skips drawing the element (it is far off screen). */
function useSkippedState(onSkipped: (skipped: boolean) => void) {
  const latest = useRef(onSkipped);
  latest.current = onSkipped;
  const cleanup = useRef<(() => void) | null>(null);
  return useCallback((node: HTMLElement | null) => {
    cleanup.current?.();
    cleanup.current = null;
    if (!node || !REPORTS_SKIPPING) return;
    const listener = (event: Event) => latest.current((event as Event & { skipped: boolean }).skipped);
    node.addEventListener("contentvisibilityautostatechange", listener);
    cleanup.current = () => node.removeEventListener("contentvisibilityautostatechange", listener);
  }, []);
}

export interface TaskCardPlaceProps extends TaskCardProps {
  /** Whether the card is among the first of its column, which start draggable before the browser reports anything. */
  nearTop: boolean;
}

/**
 * One task as a card: the grip handle (the only place a drag starts), the small status badge and the
 * body that opens the editor. A card is a sortable item while it is on or near the screen; far off
 * screen (where the browser skips drawing it) it is a plain card, so that a drag, which re-renders
 * every sortable item on each step, stays proportional to what the window shows.
 */
export const TaskCard = memo(function TaskCard({ nearTop, ...props }: TaskCardPlaceProps) {
  const [sortable, setSortable] = useState(() => !REPORTS_SKIPPING || nearTop);
  return sortable ? (
    <SortableTaskCard {...props} onSkipped={(skipped) => skipped && setSortable(false)} />
  ) : (
    <PlainTaskCard {...props} onSkipped={(skipped) => !skipped && setSortable(true)} />
  );
});
TaskCard.displayName = "TaskCard";

interface CardVariantProps extends TaskCardProps {
  onSkipped(skipped: boolean): void;
}

function SortableTaskCard({ task, onCycleStatus, onOpen, onSkipped }: CardVariantProps) {
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({
    id: task.id,
    data: { kind: "task" },
  });
  // The dragged card stays an item even when it scrolls far away.
  const observe = useSkippedState((skipped) => {
    if (!isDragging) onSkipped(skipped);
  });
  const setRefs = useCallback(
    (node: HTMLElement | null) => {
      setNodeRef(node);
      observe(node);
    },
    [setNodeRef, observe],
  );
  return (
    <div
      ref={setRefs}
      style={{ transform: CSS.Translate.toString(transform), transition }}
      className={clsx(cardClass, offscreenClass, isDragging && "opacity-40 ring-2 ring-blue-500")}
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
        <GripVertical size={14} aria-hidden="true" />
      </button>
      <TaskCardContent task={task} onCycleStatus={onCycleStatus} onOpen={onOpen} />
    </div>
  );
}

SortableTaskCard.displayName = "SortableTaskCard";

function PlainTaskCard({ task, onCycleStatus, onOpen, onSkipped }: CardVariantProps) {
  const observe = useSkippedState(onSkipped);
  return (
    <div ref={observe} className={clsx(cardClass, offscreenClass)} data-task-id={task.id}>
      <button type="button" aria-label="Drag to reorder" title="Drag to reorder" className={gripClass}>
        <GripVertical size={14} aria-hidden="true" />
      </button>
      <TaskCardContent task={task} onCycleStatus={onCycleStatus} onOpen={onOpen} />
    </div>
  );
}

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
            <User size={11} aria-hidden="true" />
            <span className="truncate">{task.ownerName}</span>
          </span>
        )}
        {preview !== "" && <span className="min-w-0 truncate">{preview}</span>}
      </span>
    </button>
  );
}

/** The floating copy that follows the pointer while a card is dragged. */
export function TaskCardOverlay({ task }: { task: Task }) {
  return (
    <div className={clsx(cardClass, "rotate-1 opacity-90 shadow-2xl")}>
      <span className={gripClass}>
        <GripVertical size={14} aria-hidden="true" />
      </span>
      <StatusIcon status={task.status} />
      <TaskCardBody task={task} />
    </div>
  );
}
