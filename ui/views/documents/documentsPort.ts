// The documents model's view of the workspace state controller.

import { interfaceFailure } from "../../state/core/failure";
import type { FlushFunction, WorkspaceStateController } from "../../state/core/workspaceController";
import type { DocumentsModel, DocumentsPort } from "./documentsModel";

export function controllerPort(controller: WorkspaceStateController): DocumentsPort {
  return {
    readFile: (path) => controller.documents.readFile(path),
    createFile: (folder, name, text) => controller.documents.createFile(folder, name, text),
    renameFile: (from, to) => controller.documents.renameFile(from, to),
    saveFileCopy: (path, text) => controller.documents.saveFileCopy(path, text),
    deleteFile: (path) => controller.documents.deleteFile(path),
    reloadDaily: (date) => controller.reloadDaily(date),
    takeStartNote: (date) => controller.takeStartNote(date),
    saveDocument: (target, text, force) => controller.saveDocument(target, text, force),
    saveNoteCopy: (date, text) => controller.documents.saveNoteCopy(date, text),
    getDailyTemplate: () => controller.documents.getDailyTemplate(),
    listedFiles: () => controller.getSnapshot().files.map((file) => file.relativePath),
  };
}

/**
 * The model's "save every tab" as the controller's flush function: it rejects with the text the
 * model answers when a tab could not be saved.
 */
export function tabsFlush(model: Pick<DocumentsModel, "flushAll">): FlushFunction {
  return async (reason) => {
    const answer = await model.flushAll(reason);
    if (!answer.ok) throw interfaceFailure(answer.error);
  };
}
