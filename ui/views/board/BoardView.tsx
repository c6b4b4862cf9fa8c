import { useCallback, useMemo, useRef, useState } from 'react';
import clsx from 'clsx';
import {
  DndContext,
  DragOverlay,
  PointerSensor,
  rectIntersection,
  useSensor,
  useSensors,
  type DragEndEvent,
  type DragStartEvent,
} from '@dnd-kit/core';
import { Archive, Download } from 'lucide-react';
import { useWorkspaceSelector } from '../../state/react';
import type { ColumnId, Task } from '../../state/types';
import type { WorkspaceControllerState } from '../../state/workspaceController';
import { boardExportFileName, BOARD_EXPORT_MEDIA_TYPE, exportBoardMarkdown } from './boardExport';
import {
  boardCountText,
  clearDoneQuestion,
  doneCount,
  dropAction,
  keepUnchangedColumns,
  parkingToggleLabel,
  PARKING_COLUMN,
  tasksByColumn,
  visibleColumns,
  type DropTarget,
} from './boardModel';
import { buttonClass } from './boardStyles';
import { BoardColumn } from './BoardColumn';
import { downloadText } from '../../shared/downloadText';
import { MeetingTimer } from './MeetingTimer';
import { TaskCardOverlay } from './TaskCard';
import { TaskEditor } from './TaskEditor';
import type { BoardViewProps } from './types';

const selectTasks = (state: WorkspaceControllerState) => state.tasks;

/** The page's confirmation dialog; the desktop window answers it asynchronously. */
function ask(question: string): Promise<boolean> {
  return Promise.resolve(window.confirm(question) as boolean | Promise<boolean>);
}

const DRAG_INSTRUCTIONS = { draggable: 'Drag the card by its handle with the pointer to move it.' };

/**
 * The task board: header with counts, clearing, the download, the Parking Lot toggle and the
 * meeting timer; the columns inside one drag-and-drop context; the editor while a task is open.
 */
export function BoardView({ controller }: BoardViewProps) {
  const tasks = useWorkspaceSelector(controller, selectTasks);
  const [draggingId, setDraggingId] = useState<string | null>(null);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [parkingShown, setParkingShown] = useState(false);

  const previousColumns = useRef<Record<ColumnId, Task[]> | null>(null);
  const columns = useMemo(() => {
    const next = keepUnchangedColumns(previousColumns.current, tasksByColumn(tasks));
    previousColumns.current = next;
    return next;
  }, [tasks]);

  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 6 } }));

  const addTask = useCallback((title: string, column: ColumnId) => void controller.addTask(title, column), [controller]);
  const cycleStatus = useCallback((id: string) => void controller.cycleStatus(id), [controller]);
  const openTask = useCallback((id: string) => setEditingId(id), []);

  const onDragStart = useCallback((event: DragStartEvent) => setDraggingId(String(event.active.id)), []);
  const onDragCancel = useCallback(() => setDraggingId(null), []);
  const onDragEnd = useCallback(
    ({ active, over }: DragEndEvent) => {
      setDraggingId(null);
      const target: DropTarget = !over
        ? null
        : over.data.current?.kind === 'column'
          ? { kind: 'column', column: over.id as ColumnId }
          : { kind: 'task', id: String(over.id) };
      const action = dropAction(controller.getSnapshot().tasks, String(active.id), target);
      if (action.kind === 'move') void controller.moveTask(action.id, action.column, action.anchorId);
      else if (action.kind === 'reorder') void controller.reorderWithinColumn(action.column, action.movedId, action.targetId);
    },
    [controller],
  );

  const done = doneCount(tasks);
  const clearDone = async () => {
    if (await ask(clearDoneQuestion(done))) void controller.clearDone();
  };
  const download = () => {
    downloadText(boardExportFileName(), exportBoardMarkdown(controller.getSnapshot().tasks), BOARD_EXPORT_MEDIA_TYPE);
  };

  const dragged = draggingId === null ? undefined : tasks.find((task) => task.id === draggingId);
  const editing = editingId === null ? undefined : tasks.find((task) => task.id === editingId);
  const closeEditor = useCallback(() => setEditingId(null), []);

  return (
    <section aria-label="Board" className="flex h-full min-h-0 min-w-0 flex-1 flex-col bg-white dark:bg-slate-950">
      <header className="flex flex-wrap items-center justify-between gap-x-4 gap-y-2 border-b border-slate-200 px-6 py-4 dark:border-slate-800">
        <div>
          <p className="text-[11px] font-semibold tracking-wider text-slate-500 uppercase dark:text-slate-400">Secondary view</p>
          <h2 className="text-xl font-semibold text-slate-900 dark:text-slate-100">Board</h2>
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <span className="mr-1 text-xs text-slate-500 dark:text-slate-400">{boardCountText(tasks)}</span>
          {done > 0 && (
            <button type="button" onClick={() => void clearDone()} className={buttonClass}>
              Clear done
            </button>
          )}
          <button type="button" onClick={download} className={buttonClass}>
            <Download size={14} aria-hidden="true" />
            Download Board .md
          </button>
          <button
            type="button"
            aria-pressed={parkingShown}
            onClick={() => setParkingShown((shown) => !shown)}
            className={buttonClass}
          >
            <Archive size={14} aria-hidden="true" />
            {parkingToggleLabel(parkingShown, columns[PARKING_COLUMN].length)}
          </button>
          <MeetingTimer tasks={tasks} />
        </div>
      </header>
      <DndContext
        sensors={sensors}
        collisionDetection={rectIntersection}
        onDragStart={onDragStart}
        onDragEnd={onDragEnd}
        onDragCancel={onDragCancel}
        accessibility={{ screenReaderInstructions: DRAG_INSTRUCTIONS }}
      >
        <div className="min-h-0 flex-1 overflow-x-auto">
          <div className={clsx('flex h-full gap-4 p-4', parkingShown ? 'min-w-[920px]' : 'min-w-[720px]')}>
            {visibleColumns(parkingShown).map((column) => (
              <BoardColumn
                key={column.id}
                column={column}
                tasks={columns[column.id]}
                onAddTask={addTask}
                onCycleStatus={cycleStatus}
                onOpenTask={openTask}
              />
            ))}
          </div>
        </div>
        <DragOverlay dropAnimation={null}>{dragged ? <TaskCardOverlay task={dragged} /> : null}</DragOverlay>
      </DndContext>
      {editing && (
        <TaskEditor
          key={editing.id}
          task={editing}
          onClose={closeEditor}
          onUpdate={(changes) => void controller.updateTask(editing.id, changes)}
          onDelete={() => {
            void controller.deleteTask(editing.id);
            closeEditor();
          }}
          onCycleStatus={() => void controller.cycleStatus(editing.id)}
        />
      )}
    </section>
  );
}
