import { useCallback, useMemo, useState } from "react";
import clsx from "clsx";
import {
  DndContext,
  DragOverlay,
  KeyboardSensor,
  PointerSensor,
  rectIntersection,
  useSensor,
  useSensors,
  type Announcements,
  type DragEndEvent,
  type DragStartEvent,
  type Over,
} from "@dnd-kit/core";
import { sortableKeyboardCoordinates } from "@dnd-kit/sortable";
import { IconSprite } from "../../shared/spriteIcons";
import type { ColumnId } from "../../state/domain/types";
import { shownAsLastError } from "../../state/core/failure";
import type { WorkspaceStateController } from "../../state/core/workspaceController";
import { dragAnnouncement, dropAction, visibleColumns, type DragStep, type DropTarget } from "./boardModel";
import { BoardColumn, type CardActions } from "./BoardColumn";
import { BoardHeader } from "./BoardHeader";
import { CARD_SPRITE, STATUS_SPRITE } from "./boardStyles";
import { TaskCardOverlay } from "./TaskCard";
import { TaskEditor } from "./TaskEditor";
import type { BoardViewProps } from "./types";
import { useTask } from "./useBoardTasks";

const DRAG_INSTRUCTIONS = {
  draggable:
    "To move the card, press Space or Enter to pick it up, the arrow keys to move it within its column " +
    "and across columns, Space or Enter to drop it, or Escape to cancel. With a pointer, drag the card by this handle.",
};

/** What a release over `over` would target, in the terms of the drop rules. */
function dropTargetOf(over: Over | null): DropTarget {
  if (!over) return null;
  return over.data.current?.kind === "column"
    ? { kind: "column", column: over.id as ColumnId }
    : { kind: "task", id: String(over.id) };
}

/**
 * The task board: header, the columns inside one drag-and-drop context, the floating copy of a
 * dragged card and the editor while a task is open. The view holds only view state; the header,
 * each column and the editor read their own slice of the tasks, so a change re-renders only them.
 */
export function BoardView({ controller }: BoardViewProps) {
  const [draggingId, setDraggingId] = useState<string | null>(null);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [parkingShown, setParkingShown] = useState(false);
  const [cardHeights] = useState(() => new Map<string, number>());

  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 6 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );

  // Each step is put into words from the task list as it is at that moment.
  const accessibility = useMemo(() => {
    let hasMoved = false;
    const say =
      (step: DragStep) =>
      ({ active, over }: { active: { id: string | number }; over?: Over | null }) => {
        const target = dropTargetOf(over ?? null);
        if (step === "start") hasMoved = false;
        const words = dragAnnouncement(step, controller.getSnapshot().data.tasks, String(active.id), target, hasMoved);
        if (step === "over" && !(target?.kind === "task" && target.id === String(active.id))) hasMoved = true;
        return words;
      };
    const announcements: Announcements = {
      onDragStart: say("start"),
      onDragOver: say("over"),
      onDragEnd: say("end"),
      onDragCancel: say("cancel"),
    };
    return { announcements, screenReaderInstructions: DRAG_INSTRUCTIONS };
  }, [controller]);

  const actions = useMemo<CardActions>(
    () => ({
      addTask: (title: string, column: ColumnId) => void controller.addTask(title, column).catch(shownAsLastError),
      cycleStatus: (id: string) => void controller.cycleStatus(id).catch(shownAsLastError),
      openTask: (id: string) => setEditingId(id),
    }),
    [controller],
  );

  // A card moved by keys is not tilted: the keys pick the next place by the dragged copy's edges, and
  // a tilted copy reaches past its own column's left edge.
  const [byKeys, setByKeys] = useState(false);
  const onDragStart = useCallback((event: DragStartEvent) => {
    setByKeys(event.activatorEvent instanceof KeyboardEvent);
    setDraggingId(String(event.active.id));
  }, []);
  const onDragCancel = useCallback(() => setDraggingId(null), []);
  const onDragEnd = useCallback(
    ({ active, over }: DragEndEvent) => {
      setDraggingId(null);
      const action = dropAction(controller.getSnapshot().data.tasks, String(active.id), dropTargetOf(over));
      if (action.kind === "move")
        void controller.moveTask(action.id, action.column, action.anchorId).catch(shownAsLastError);
      else if (action.kind === "reorder")
        void controller.reorderWithinColumn(action.column, action.movedId, action.targetId).catch(shownAsLastError);
    },
    [controller],
  );
  const toggleParking = useCallback(() => setParkingShown((shown) => !shown), []);
  const closeEditor = useCallback(() => setEditingId(null), []);

  // The same element while the shown columns stay, so that a drag re-renders no column by itself.
  const columns = useMemo(
    () => (
      <div className="min-h-0 flex-1 overflow-x-auto">
        <div className={clsx("flex h-full gap-4 p-4", parkingShown ? "min-w-[920px]" : "min-w-[720px]")}>
          {visibleColumns(parkingShown).map((column) => (
            <BoardColumn
              key={column.id}
              controller={controller}
              column={column}
              actions={actions}
              cardHeights={cardHeights}
            />
          ))}
        </div>
      </div>
    ),
    [controller, parkingShown, actions, cardHeights],
  );

  return (
    <section aria-label="Board" className="flex h-full min-h-0 min-w-0 flex-1 flex-col bg-white dark:bg-slate-950">
      <IconSprite icons={STATUS_SPRITE} strokeWidth={2.5} />
      <IconSprite icons={CARD_SPRITE} />
      <BoardHeader controller={controller} parkingShown={parkingShown} onToggleParking={toggleParking} />
      <DndContext
        sensors={sensors}
        collisionDetection={rectIntersection}
        onDragStart={onDragStart}
        onDragEnd={onDragEnd}
        onDragCancel={onDragCancel}
        accessibility={accessibility}
      >
        {columns}
        <DragOverlay dropAnimation={null}>
          {draggingId !== null && <DraggedCard controller={controller} id={draggingId} tilted={!byKeys} />}
        </DragOverlay>
      </DndContext>
      {editingId !== null && <TaskEditorHost controller={controller} id={editingId} onClose={closeEditor} />}
    </section>
  );
}

function DraggedCard({
  controller,
  id,
  tilted,
}: {
  controller: WorkspaceStateController;
  id: string;
  tilted: boolean;
}) {
  const task = useTask(controller, id);
  return task ? <TaskCardOverlay task={task} tilted={tilted} /> : null;
}

/** The editor for the task with the id while it exists; a new editor (fresh fields) for another id. */
function TaskEditorHost({
  controller,
  id,
  onClose,
}: {
  controller: WorkspaceStateController;
  id: string;
  onClose(): void;
}) {
  const task = useTask(controller, id);
  if (!task) return null;
  return (
    <TaskEditor
      key={task.id}
      task={task}
      onClose={onClose}
      onUpdate={(changes) => void controller.updateTask(id, changes).catch(shownAsLastError)}
      onDelete={() => {
        void controller.deleteTask(id).catch(shownAsLastError);
        onClose();
      }}
      onCycleStatus={() => void controller.cycleStatus(id).catch(shownAsLastError)}
    />
  );
}
