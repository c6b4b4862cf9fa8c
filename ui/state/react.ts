// React bindings for the workspace controller.

import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { type ControllerOptions, WorkspaceStateController, type WorkspaceControllerState } from "./workspaceController";

/** The controller's current state; the component re-renders on every change. Prefer a selector. */
export function useWorkspaceState(controller: WorkspaceStateController): WorkspaceControllerState {
  return useSyncExternalStore(controller.subscribe, controller.getSnapshot, controller.getSnapshot);
}

/** Equal when both are the same value, or objects with the same keys holding identical values. */
export function shallowEqual<T>(a: T, b: T): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  const keysA = Object.keys(a);
  if (keysA.length !== Object.keys(b).length) return false;
  return keysA.every(
    (key) => Object.prototype.hasOwnProperty.call(b, key) && Object.is((a as never)[key], (b as never)[key]),
  );
}

/**
 * One slice of the controller's state: the component re-renders only when `isEqual` (identity by
 * default) says the slice changed. A selector may be written inline; while the slice stays equal the
 * same value is answered, so it can be used in effect dependencies.
 *
 *   const tasks = useWorkspaceSelector(controller, selectTasks);
 *   const note = useWorkspaceSelector(controller, (s) => s.data.dailyNotes[date] ?? "");
 */
export function useWorkspaceSelector<T>(
  controller: WorkspaceStateController,
  selector: (state: WorkspaceControllerState) => T,
  isEqual: (a: T, b: T) => boolean = Object.is,
): T {
  // The value last rendered, so a new selector function that selects an equal slice answers it.
  const rendered = useRef<{ value: T } | null>(null);
  const getSelection = useMemo(() => {
    let memo: { state: WorkspaceControllerState; value: T } | null = null;
    return () => {
      const state = controller.getSnapshot();
      if (memo && memo.state === state) return memo.value;
      let value = selector(state);
      const previous = memo ?? rendered.current;
      if (previous && isEqual(previous.value, value)) value = previous.value;
      memo = { state, value };
      return value;
    };
  }, [controller, selector, isEqual]);
  const value = useSyncExternalStore(controller.subscribe, getSelection, getSelection);
  useEffect(() => {
    rendered.current = { value };
  }, [value]);
  return value;
}

/**
 * Creates the page's one controller for the life of the calling component and runs its start-up
 * (and teardown on unmount). A framework that mounts twice runs start, stop, start; the controller
 * makes the second run reuse the first one's commands.
 */
export function useWorkspaceController(options?: ControllerOptions): WorkspaceStateController {
  const [controller] = useState(() => new WorkspaceStateController(options));
  useEffect(() => {
    void controller.start();
    return () => controller.stop();
  }, [controller]);
  return controller;
}
