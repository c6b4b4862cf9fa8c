// What the board shows, as plain functions of the task list: column and status tables, counts,
// the drop rules of drag and drop, the meeting overview and the texts built from numbers.
import { type ColumnId, type Task, type TaskStatus } from "../../state/domain/types";
import { getColumnTasks } from "../../state/domain/board";

export interface BoardColumnInfo {
  id: ColumnId;
  title: string;
}

/** Columns in display and export order. */
export const BOARD_COLUMN_INFO: readonly BoardColumnInfo[] = [
  { id: "col_todo", title: "Todo" },
  { id: "col_doing", title: "In Progress" },
  { id: "col_done", title: "Done" },
  { id: "col_parking", title: "Parking Lot" },
];

/** Statuses in cycle order with their labels. */
export const STATUS_INFO: readonly { status: TaskStatus; label: string }[] = [
  { status: "todo", label: "Todo" },
  { status: "in_progress", label: "In Progress" },
  { status: "done", label: "Done" },
  { status: "important", label: "Blocked" },
  { status: "stopped", label: "Stopped" },
];

export const PARKING_COLUMN: ColumnId = "col_parking";

/** The column's title, or the raw value when no column has that id. */
export function columnTitle(column: string): string {
  return BOARD_COLUMN_INFO.find((info) => info.id === column)?.title ?? column;
}

/** The status label; an unknown status shows as it is. */
export function statusLabel(status: string): string {
  return STATUS_INFO.find((info) => info.status === status)?.label ?? status;
}

function isBlocked(task: Pick<Task, "status">): boolean {
  return task.status === "important" || task.status === "stopped";
}

/** Done or stopped titles are struck through and greyed. */
export function isStruckThrough(task: Pick<Task, "status">): boolean {
  return task.status === "done" || task.status === "stopped";
}

export function statusBadgeTitle(status: string): string {
  return `Status: ${statusLabel(status)} — click to advance`;
}

// ---- Counts and header texts ----

export function doneCount(tasks: readonly Task[]): number {
  return tasks.reduce((count, task) => count + (task.status === "done" ? 1 : 0), 0);
}

/** "N tasks · M done", over every column, the plural form also for one task. */
export function boardCountText(tasks: readonly Task[]): string {
  return `${tasks.length} tasks · ${doneCount(tasks)} done`;
}

export function blockedCount(tasks: readonly Task[]): number {
  return tasks.reduce((count, task) => count + (isBlocked(task) ? 1 : 0), 0);
}

export function clearDoneQuestion(count: number): string {
  return `Remove ${count} completed task${count === 1 ? "" : "s"} from the Board?`;
}

export function parkingToggleLabel(shown: boolean, parkingCount: number): string {
  return shown ? "Collapse Parking Lot" : `Parking Lot (${parkingCount})`;
}

/** The columns shown on the board: the Parking Lot only while it is shown. */
export function visibleColumns(parkingShown: boolean): readonly BoardColumnInfo[] {
  return parkingShown ? BOARD_COLUMN_INFO : BOARD_COLUMN_INFO.filter((info) => info.id !== PARKING_COLUMN);
}

/** The number of tasks in a column. */
export function columnCount(tasks: readonly Task[], column: ColumnId): number {
  return tasks.reduce((count, task) => count + (task.column === column ? 1 : 0), 0);
}

/** The first 40 characters of the note, with "…" when it is longer; empty for no note. */
export function notePreview(note: string): string {
  const characters = Array.from(note);
  return characters.length > 40 ? `${characters.slice(0, 40).join("")}…` : note;
}

// ---- Drag and drop ----

/** What the pointer was over at release: a column's card area or a card. */
export type DropTarget = { kind: "column"; column: ColumnId } | { kind: "task"; id: string } | null;

type DropAction =
  | { kind: "none" }
  | { kind: "move"; id: string; column: ColumnId; anchorId: string | null }
  | { kind: "reorder"; column: ColumnId; movedId: string; targetId: string };

/** The board operation a release performs, decided on the task list as it is at the release. */
export function dropAction(tasks: readonly Task[], draggedId: string, target: DropTarget): DropAction {
  const dragged = tasks.find((task) => task.id === draggedId);
  if (!target || !dragged) return { kind: "none" };
  if (target.kind === "column") {
    return target.column === dragged.column
      ? { kind: "none" }
      : { kind: "move", id: dragged.id, column: target.column, anchorId: null };
  }
  const over = tasks.find((task) => task.id === target.id);
  if (!over || over.id === dragged.id) return { kind: "none" };
  if (over.column !== dragged.column) return { kind: "move", id: dragged.id, column: over.column, anchorId: over.id };
  return { kind: "reorder", column: dragged.column, movedId: dragged.id, targetId: over.id };
}

/** Where a card is or would land: its place counted from 1 among the cards of a column. */
interface CardPlace {
  column: ColumnId;
  position: number;
  count: number;
}

/** The card's place in its own column (sorted by `sortOrder`), or null when it no longer exists. */
export function cardPlace(tasks: readonly Task[], id: string): CardPlace | null {
  const task = tasks.find((candidate) => candidate.id === id);
  if (!task) return null;
  const column = getColumnTasks(tasks, task.column);
  return { column: task.column, position: column.findIndex((other) => other.id === id) + 1, count: column.length };
}

/**
 * Where the dragged card lands when released over the target, by the same rules as the release
 * itself: a move without anchor goes to the end, a move with an anchor right after the anchor, a
 * reorder to the target's place; a release that changes nothing leaves it where it is.
 */
export function dropPlace(tasks: readonly Task[], draggedId: string, target: DropTarget): CardPlace | null {
  const action = dropAction(tasks, draggedId, target);
  if (action.kind === "none") return cardPlace(tasks, draggedId);
  if (action.kind === "reorder") {
    const place = cardPlace(tasks, action.targetId);
    return place && { ...place, column: action.column };
  }
  const others = getColumnTasks(tasks, action.column).filter((task) => task.id !== action.id);
  const anchor = action.anchorId === null ? -1 : others.findIndex((task) => task.id === action.anchorId);
  const position = anchor < 0 ? others.length + 1 : anchor + 2;
  return { column: action.column, position, count: others.length + 1 };
}

/** One step of moving a card, by pointer or keys, as a screen reader hears it. */
export type DragStep = "start" | "over" | "end" | "cancel";

function placeText(place: CardPlace): string {
  return `Position ${place.position} of ${place.count} in ${columnTitle(place.column)}.`;
}

/**
 * The words announced for a step of a drag; the place is where a release at that moment would land.
 * Nothing for the card being over itself before it has moved: that step comes together with the
 * pick-up and would replace its words.
 */
export function dragAnnouncement(
  step: DragStep,
  tasks: readonly Task[],
  draggedId: string,
  target: DropTarget,
  hasMoved = true,
): string | undefined {
  const title = tasks.find((task) => task.id === draggedId)?.title ?? "The card";
  const current = cardPlace(tasks, draggedId);
  if (!current) return `${title} no longer exists.`;
  switch (step) {
    case "start":
      return `Picked up ${title}. ${placeText(current)}`;
    case "cancel":
      return `Cancelled. ${title} stays at position ${current.position} of ${current.count} in ${columnTitle(current.column)}.`;
    case "over":
    case "end": {
      if (step === "over" && !hasMoved && target?.kind === "task" && target.id === draggedId) return undefined;
      if (target === null)
        return step === "over"
          ? `${title} is not over a column.`
          : `Dropped ${title} outside the columns. It stays at position ${current.position} of ${current.count} in ${columnTitle(current.column)}.`;
      const place = dropPlace(tasks, draggedId, target) ?? current;
      return `${step === "over" ? "Moving" : "Dropped"} ${title}. ${placeText(place)}`;
    }
  }
}

// ---- Meeting timer ----

/** h:mm:ss from one hour up, mm:ss below. */
export function formatElapsed(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = whole % 60;
  const two = (value: number) => String(value).padStart(2, "0");
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${two(m)}:${two(s)}`;
}

interface MeetingGroup {
  label: string;
  emoji: string;
  tasks: Task[];
}

const MEETING_GROUPS: readonly { label: string; emoji: string; statuses: readonly string[] }[] = [
  { label: "Blocked", emoji: "🚫", statuses: ["important", "stopped"] },
  { label: "In Progress", emoji: "⏳", statuses: ["in_progress"] },
  { label: "Done", emoji: "✅", statuses: ["done"] },
  { label: "Not Started", emoji: "⬜", statuses: ["todo"] },
];

/** The overlay's groups that have tasks, each in the list's own order. */
export function meetingGroups(tasks: readonly Task[]): MeetingGroup[] {
  return MEETING_GROUPS.map(({ label, emoji, statuses }) => ({
    label,
    emoji,
    tasks: tasks.filter((task) => statuses.includes(task.status)),
  })).filter((group) => group.tasks.length > 0);
}

interface MeetingState {
  running: boolean;
  elapsed: number;
  overlayOpen: boolean;
}

export type MeetingEvent = "start" | "tick" | "toggle-overlay" | "close-overlay" | "end";

export const MEETING_IDLE: MeetingState = { running: false, elapsed: 0, overlayOpen: false };

/** The timer counts ticks, not wall-clock time; closing the overlay keeps it running. */
export function meetingReducer(state: MeetingState, event: MeetingEvent): MeetingState {
  switch (event) {
    case "start":
      return { running: true, elapsed: 0, overlayOpen: true };
    case "tick":
      return state.running ? { ...state, elapsed: state.elapsed + 1 } : state;
    case "toggle-overlay":
      return state.running ? { ...state, overlayOpen: !state.overlayOpen } : state;
    case "close-overlay":
      return { ...state, overlayOpen: false };
    case "end":
      return MEETING_IDLE;
  }
}

// ---- Keeping unchanged slices, so that only what changed re-renders ----

/** Whether both lists hold the very same task objects in the same order. */
export function sameTaskList(a: readonly Task[], b: readonly Task[]): boolean {
  return a === b || (a.length === b.length && a.every((task, index) => task === b[index]));
}

/** The same id list when the ids did not change, so a sortable list keeps its items. */
export function keepUnchangedIds(previous: readonly string[] | null, next: readonly string[]): readonly string[] {
  if (previous && previous.length === next.length && previous.every((id, index) => id === next[index])) return previous;
  return next;
}
