// The documents model's view of the workspace state controller.

import type { WorkspaceStateController } from "../../state/core/workspaceController";
import type { DocumentsPort } from "./documentsModel";

export function controllerPort(controller: WorkspaceStateController): DocumentsPort {
  return {
    readFile: (path) => controller.readFile(path),
    createFile: (folder, name, text) => controller.createFile(folder, name, text),
    renameFile: (from, to) => controller.renameFile(from, to),
    saveFileCopy: (path, text) => controller.saveFileCopy(path, text),
    deleteFile: (path) => controller.deleteFile(path),
    reloadDaily: (date) => controller.reloadDaily(date),
    saveDocument: (target, text, force) => controller.saveDocument(target, text, force),
    saveNoteCopy: (date, text) => controller.saveNoteCopy(date, text),
    getDailyTemplate: () => controller.getDailyTemplate(),
    listedFiles: () => controller.getSnapshot().files.map((file) => file.relativePath),
  };
}
