import { useEffect } from "react";
import { useWorkspaceController, useWorkspaceSelector } from "../../state/core/react";
import type { ControllerOptions, WorkspaceStateController } from "../../state/core/workspaceController";
import { LoadingScreen } from "./LoadingScreen";
import { MainLayout } from "./MainLayout";
import type { PanelStorage } from "./panelState";
import { RecoveryScreen } from "./RecoveryScreen";
import { sameShellState, selectShellState } from "./shellState";
import { applyThemeClass } from "./theme";
import { browserDialogs, type ShellDialogs, type ShellState } from "./types";

interface ShellFrameProps {
  state: ShellState;
  controller: WorkspaceStateController;
  dialogs?: ShellDialogs;
  panelStorage?: PanelStorage | null;
}

function pageStorage(): PanelStorage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/**
 * Chooses the one screen to show: loading until the controller is ready, the recovery screen while
 * the desktop Workspace is unusable, otherwise the main layout. Also keeps the theme class.
 */
export function ShellFrame({ state, controller, dialogs = browserDialogs, panelStorage }: ShellFrameProps) {
  const theme = state.data.settings.theme;
  useEffect(() => {
    // Until start-up ends the data is only a default; the early theme script has already chosen.
    if (state.ready) applyThemeClass(theme);
  }, [state.ready, theme]);

  if (!state.ready) return <LoadingScreen />;
  if (state.native && state.workspaceStatus?.state !== "ready") {
    return <RecoveryScreen status={state.workspaceStatus} operations={controller.location} dialogs={dialogs} />;
  }
  return (
    <MainLayout
      state={state}
      controller={controller}
      panelStorage={panelStorage === undefined ? pageStorage() : panelStorage}
    />
  );
}

interface AppShellProps {
  /** Options for the one workspace controller (tests choose the mode and storage). */
  controllerOptions?: ControllerOptions;
  dialogs?: ShellDialogs;
}

/** The page's top-level component: creates the workspace controller and shows the shell. */
export function AppShell({ controllerOptions, dialogs }: AppShellProps) {
  const controller = useWorkspaceController(controllerOptions);
  const state = useWorkspaceSelector(controller, selectShellState, sameShellState);
  return <ShellFrame state={state} controller={controller} dialogs={dialogs} />;
}
