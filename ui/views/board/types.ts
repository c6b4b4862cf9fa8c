import type { WorkspaceStateController } from "../../state/workspaceController";

export interface BoardViewProps {
  controller: WorkspaceStateController;
}
