// React bindings for the workspace controller.

import { useEffect, useState, useSyncExternalStore } from "react";
import { type ControllerOptions, WorkspaceStateController, type WorkspaceControllerState } from "./workspaceController";

/** The controller's current state; the component re-renders on every change. */
export function useWorkspaceState(controller: WorkspaceStateController): WorkspaceControllerState {
  return useSyncExternalStore(controller.subscribe, controller.getSnapshot, controller.getSnapshot);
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
