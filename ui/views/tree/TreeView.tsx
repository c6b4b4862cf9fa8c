import { useCallback, useMemo } from "react";
import { samePaths, useWorkspaceSelector } from "../../state/core/react";
import type { WorkspaceControllerState } from "../../state/core/workspaceController";
import type { TreeStorage } from "./treeState";
import type { TreeViewProps } from "./types";
import { WorkspaceTreeSection } from "./WorkspaceTreeSection";

const selectFiles = (state: WorkspaceControllerState) => state.files;

const selectDirectories = (state: WorkspaceControllerState) => state.directories;
const selectNative = (state: WorkspaceControllerState) => state.native;

function pageStorage(): TreeStorage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The Workspace section of the sidebar: search and file tree, over the controller's lists. */
export function TreeView({
  controller,
  documents,
  workspaceIdentity,
  activeFilePath,
  onFileContextMenu,
  storage,
}: TreeViewProps) {
  const files = useWorkspaceSelector(controller, selectFiles, samePaths);
  const directories = useWorkspaceSelector(controller, selectDirectories);
  const native = useWorkspaceSelector(controller, selectNative);
  const treeStorage = useMemo(() => (storage === undefined ? pageStorage() : storage), [storage]);
  const openFile = useCallback((path: string) => documents.send({ type: "open-path", path }), [documents]);
  const refresh = useCallback(() => {
    controller.documents.refreshLists().catch(() => undefined);
  }, [controller]);
  const inspectFile = useCallback((path: string) => controller.documents.inspectFile(path), [controller]);
  const searchContent = useCallback((query: string) => controller.documents.searchContents(query), [controller]);
  const cancelContentSearch = useCallback(() => controller.documents.cancelSearch(), [controller]);
  return (
    <WorkspaceTreeSection
      files={files}
      directories={directories}
      native={native}
      activeFilePath={activeFilePath}
      workspaceIdentity={workspaceIdentity}
      onOpenFile={openFile}
      onRefresh={refresh}
      onFileContextMenu={onFileContextMenu}
      inspectFile={inspectFile}
      searchContent={searchContent}
      cancelContentSearch={cancelContentSearch}
      storage={treeStorage}
    />
  );
}
