import type { WorkspaceStateController } from "../../state/core/workspaceController";
import type { DocumentCommandSender } from "../documents";
import type { TreeStorage } from "./treeState";

export interface TreeViewProps {
  controller: WorkspaceStateController;
  /** Opens a file in the documents view. */
  documents: DocumentCommandSender;
  /** Identity of the Workspace; the tree derives its stored state key from it. */
  workspaceIdentity: string;
  /** The file of the documents view's active tab, or null. */
  activeFilePath: string | null;
  /** Asks the shell for the file context menu at a window position. */
  onFileContextMenu(path: string, x: number, y: number): void;
  /** Where the open folders are kept; the page's localStorage when not given. */
  storage?: TreeStorage | null;
}
