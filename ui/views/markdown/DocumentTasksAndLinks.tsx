import { useCallback } from "react";
import { samePaths, useWorkspaceSelector } from "../../state/core/react";
import type { WorkspaceControllerState } from "../../state/core/workspaceController";
import { TasksAndLinksPanel } from "./TasksAndLinksPanel";
import type { DocumentTasksAndLinksProps } from "./types";

const selectFiles = (state: WorkspaceControllerState) => state.files;

/** The tasks-and-links panel fed from the Workspace: listed files for the links, `createFile` for new notes. */
export function DocumentTasksAndLinks({
  controller,
  path,
  text,
  onEdit,
  onOpen,
  onMessage,
}: DocumentTasksAndLinksProps) {
  const files = useWorkspaceSelector(controller, selectFiles, samePaths);
  const createFile = useCallback(
    (folder: string, name: string, content?: string) => controller.documents.createFile(folder, name, content),
    [controller],
  );
  return (
    <TasksAndLinksPanel
      path={path}
      text={text}
      files={files}
      onEdit={(next) => onEdit(next)}
      onOpen={onOpen}
      createFile={createFile}
      onMessage={onMessage}
    />
  );
}
