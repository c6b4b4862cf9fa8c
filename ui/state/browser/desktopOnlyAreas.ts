// The desktop-only areas in browser mode: `controller.documents` and `controller.location` answer
// with these stand-ins, so views call them the same way in both modes. Every operation is refused
// with the text views show; the few that have nothing to do in the browser do nothing.

import { CONTROLLER_MESSAGES } from "../core/controllerState";
import { interfaceFailure } from "../core/failure";
import type { DocumentsService } from "../desktop/workspaceDocuments";
import type { LocationService } from "../desktop/workspaceLocation";

const refuse = (message: string) => () => Promise.reject(interfaceFailure(message));

/** The documents area in the browser: a new object per controller (tests may replace its methods). */
export function browserDocuments(): DocumentsService {
  const files = refuse(CONTROLLER_MESSAGES.filesDesktopOnly);
  const desktop = refuse(CONTROLLER_MESSAGES.desktopOnly);
  return {
    readFile: files,
    inspectFile: files,
    searchContents: files,
    // Nothing runs, so nothing stops.
    cancelSearch: () => undefined,
    createFile: files,
    renameFile: files,
    saveFileCopy: files,
    deleteFile: files,
    saveNoteCopy: refuse(CONTROLLER_MESSAGES.copyDesktopOnly),
    getDailyTemplate: files,
    // The browser lists no files.
    refreshLists: () => Promise.resolve(),
    collectBackupFiles: files,
    previewBackupFiles: desktop,
    importBackupFiles: desktop,
  };
}

/** The location area in the browser: every operation is refused. */
export function browserLocation(): LocationService {
  const desktop = refuse(CONTROLLER_MESSAGES.desktopOnly);
  return {
    chooseWorkspace: desktop,
    inspectWorkspace: desktop,
    activateWorkspace: desktop,
    returnToDefaultWorkspace: desktop,
    openWorkspaceFolder: desktop,
    previewMigration: desktop,
    migrateData: desktop,
    importExistingBrowserData: desktop,
    reloadWorkspace: desktop,
  };
}
