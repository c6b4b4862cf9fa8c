// React bindings for the workspace controller.

import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  startTransition,
  useSyncExternalStore,
} from "react";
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
 * How the `useWorkspaceSelector` calls below a `WorkspaceUpdates` provider take a change:
 * - "at-once" (the default): rendered at once, in one piece, before the next frame;
 * - "in-background": rendered as a transition, which React does in small pieces between frames and
 *   sets aside for more urgent work, so a large change (a restored or merged backup) does not hold
 *   the page; for lists that may lag a frame behind (the file tree, the calendar's dots);
 * - "when-shown": not rendered at all; for a view that is hidden. What it showed stays until it
 *   is shown again ("at-once"), and the change is then rendered as a transition too.
 * Actions read the controller itself, so they always act on the current state.
 */
export type WorkspaceUpdateMode = "at-once" | "in-background" | "when-shown";

const UpdateMode = createContext<WorkspaceUpdateMode>("at-once");

/** Sets how the views below take changes of the Workspace (see `WorkspaceUpdateMode`). */
export const WorkspaceUpdates = UpdateMode.Provider;

interface Held<T> {
  state: WorkspaceControllerState;
  value: T;
  selectFrom: (state: WorkspaceControllerState) => T;
}

function holding<T>(controller: WorkspaceStateController, selectFrom: (state: WorkspaceControllerState) => T): Held<T> {
  const state = controller.getSnapshot();
  return { state, value: selectFrom(state), selectFrom };
}

const NOTHING: unique symbol = Symbol("held");
const subscribeToNothing = () => () => undefined;
const getNothing = (): typeof NOTHING => NOTHING;

/**
 * One slice of the controller's state: the component re-renders only when `isEqual` (identity by
 * default) says the slice changed. A selector may be written inline; while the slice stays equal the
 * same value is answered, so it can be used in effect dependencies.
 *
 *   const tasks = useWorkspaceSelector(controller, selectTasks);
 *   const note = useWorkspaceSelector(controller, (s) => s.data.dailyNotes[date] ?? "");
 */
/**
 * Equal file lists for views that show paths only: a save changes its file's size and time, which
 * must not make them derive anything again. Entries a patch left alone keep their path strings, so
 * the comparison is cheap.
 */
export function samePaths(a: readonly { relativePath: string }[], b: readonly { relativePath: string }[]): boolean {
  return a === b || (a.length === b.length && a.every((entry, index) => entry.relativePath === b[index].relativePath));
}

export function useWorkspaceSelector<T>(
  controller: WorkspaceStateController,
  selector: (state: WorkspaceControllerState) => T,
  isEqual: (a: T, b: T) => boolean = Object.is,
): T {
  // The value last rendered, so a new selector function that selects an equal slice answers it.
  const rendered = useRef<{ value: T } | null>(null);
  const selectFrom = useMemo(() => {
    let memo: { state: WorkspaceControllerState; value: T } | null = null;
    return (state: WorkspaceControllerState) => {
      if (memo && memo.state === state) return memo.value;
      let value = selector(state);
      const previous = memo ?? rendered.current;
      if (previous && isEqual(previous.value, value)) value = previous.value;
      memo = { state, value };
      return value;
    };
  }, [selector, isEqual]);
  const getSelection = useCallback(() => selectFrom(controller.getSnapshot()), [controller, selectFrom]);

  // Outside "at-once" the component renders from a state of the controller held in its own state,
  // and React's store subscription (which renders a change at once, and renders everything again at
  // once when the store changed under a background render) is left out.
  const mode = useContext(UpdateMode);
  const atOnce = mode === "at-once";
  const live = useSyncExternalStore<T | typeof NOTHING>(
    atOnce ? controller.subscribe : subscribeToNothing,
    atOnce ? getSelection : getNothing,
    atOnce ? getSelection : getNothing,
  );
  // The held state with its slice as the selector then in use chose it.
  const [held, setHeld] = useState<Held<T> | null>(() => (atOnce ? null : holding(controller, selectFrom)));
  if (held === null && !atOnce) {
    // Leaving "at-once": hold the current state (what is shown, as nothing lags behind "at-once").
    setHeld(holding(controller, selectFrom));
  }
  const value =
    held === null
      ? atOnce
        ? (live as T)
        : getSelection()
      : held.selectFrom === selectFrom
        ? held.value
        : selectFrom(held.state);

  useEffect(() => {
    rendered.current = { value };
  }, [value]);

  // Shown again: let go of the held state in a transition, which renders the current one.
  useEffect(() => {
    if (atOnce && held !== null) startTransition(() => setHeld(null));
  }, [atOnce, held]);

  // In the background: each change that alters the slice is taken in a transition.
  useEffect(() => {
    if (mode !== "in-background") return;
    let taken = rendered.current;
    const take = () => {
      const next = holding(controller, selectFrom);
      if (taken !== null && taken.value === next.value) return;
      taken = next;
      startTransition(() => setHeld(next));
    };
    take();
    return controller.subscribe(take);
  }, [controller, mode, selectFrom]);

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
