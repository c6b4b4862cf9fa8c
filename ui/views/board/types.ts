import type { WorkspaceStateController } from "../../state/core/workspaceController";

export interface BoardViewProps {
  controller: WorkspaceStateController;
}
