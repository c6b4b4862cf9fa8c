// Slices of the controller's task list for the board's components: each re-renders only when its
// own slice changed.
import { useCallback, useMemo } from "react";
import { getColumnTasks } from "../../state/domain/board";
import { useWorkspaceSelector } from "../../state/core/react";
import type { ColumnId, Task } from "../../state/domain/types";
import {
  selectTasks,
  type WorkspaceControllerState,
  type WorkspaceStateController,
} from "../../state/core/workspaceController";
import { sameTaskList } from "./boardModel";

/** The whole task list. */
export function useTasks(controller: WorkspaceStateController): Task[] {
  return useWorkspaceSelector(controller, selectTasks);
}

/** A column's tasks in display order; the same array while those cards are unchanged. */
export function useColumnTasks(controller: WorkspaceStateController, column: ColumnId): Task[] {
  const selector = useMemo(() => {
    let source: Task[] | null = null;
    let result: Task[] = [];
    return (state: WorkspaceControllerState) => {
      if (state.data.tasks !== source) {
        source = state.data.tasks;
        result = getColumnTasks(state.data.tasks, column);
      }
      return result;
    };
  }, [column]);
  return useWorkspaceSelector(controller, selector, sameTaskList);
}

/** One task, or undefined when no task has the id. */
export function useTask(controller: WorkspaceStateController, id: string | null): Task | undefined {
  const selector = useCallback(
    (state: WorkspaceControllerState) => (id === null ? undefined : state.data.tasks.find((task) => task.id === id)),
    [id],
  );
  return useWorkspaceSelector(controller, selector);
}
