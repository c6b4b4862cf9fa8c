import { shallowEqual, useWorkspaceSelector } from "../../state/core/react";
import type { WorkspaceControllerState, WorkspaceStateController } from "../../state/core/workspaceController";
import { SettingsPanel } from "./SettingsPanel";
import type { SettingsInputs, SettingsOperations, SettingsViewProps } from "./types";

/** The slice of the controller's state the panel shows (a typing save elsewhere does not touch it). */
function selectSettingsInputs(state: WorkspaceControllerState): SettingsInputs {
  return {
    data: state.data,
    storageHealth: state.storageHealth,
    lastBackupAt: state.lastBackupAt,
    native: state.native,
    workspaceStatus: state.workspaceStatus,
  };
}

/** The controller's operations under the panel's names. */
export function settingsOperations(controller: WorkspaceStateController): SettingsOperations {
  return {
    onSetWorkspaceName: (text) => controller.setWorkspaceName(text),
    onSetTheme: (theme) => controller.setTheme(theme),
    onRestore: (snapshot) => controller.restoreData(snapshot),
    onBackupCreated: () => controller.markBackupCreated(),
    onRequestPersistence: () => controller.requestPersistentStorage(),
    onChooseWorkspace: () => controller.location.chooseWorkspace(),
    onInspectWorkspace: (path) => controller.location.inspectWorkspace(path),
    onActivateWorkspace: (path, allowNonEmpty) => controller.location.activateWorkspace(path, allowNonEmpty),
    onReturnToDefaultWorkspace: (allowNonEmpty) => controller.location.returnToDefaultWorkspace(allowNonEmpty),
    onOpenWorkspaceFolder: () => controller.location.openWorkspaceFolder(),
    onPreviewMigration: (snapshot) => controller.location.previewMigration(snapshot),
    onMigrateData: (snapshot, choice) => controller.location.migrateData(snapshot, choice),
    onImportBrowserData: () => controller.location.importExistingBrowserData(),
    onCollectBackupFiles: () => controller.documents.collectBackupFiles(),
    onCollectBackupData: () => controller.collectBackupData(),
    onPreviewBackupFiles: (files) => controller.documents.previewBackupFiles(files),
    onImportBackupFiles: (files, choice, replace) => controller.documents.importBackupFiles(files, choice, replace),
  };
}

/** The settings panel over the workspace controller: its state in, its operations out. */
export function SettingsView({ controller, onClose, ...options }: SettingsViewProps) {
  const state = useWorkspaceSelector(controller, selectSettingsInputs, shallowEqual);
  return <SettingsPanel {...state} onClose={onClose} {...settingsOperations(controller)} {...options} />;
}
