// The choices the conflict-copy banner offers for a tab whose file has a sync tool's conflict copy.
// Plain functions over the documents model and its port; the banner only calls them.

import { failureText } from "../../state/core/failure";
import type { DocumentsModel, DocumentsPort } from "./documentsModel";
import { CONFLICT_COPY_TEXTS } from "./texts";

type Port = Pick<DocumentsPort, "readFile" | "deleteFile">;

/** Both texts for "Compare": the tab's as it is now and the copy's as it is on disk. */
export async function compareTexts(
  model: DocumentsModel,
  port: Port,
  tabPath: string,
  copyPath: string,
): Promise<{ current: string; other: string }> {
  const copy = await port.readFile(copyPath);
  return { current: model.tab(tabPath)?.content ?? "", other: copy.content };
}

/** "Keep this version": the copy goes to recovery; the tab stays as it is. Answers the message to show. */
export async function keepThisVersion(port: Port, copyPath: string): Promise<string> {
  try {
    const recovered = await port.deleteFile(copyPath);
    return CONFLICT_COPY_TEXTS.kept(recovered);
  } catch (error) {
    return failureText(error, CONFLICT_COPY_TEXTS.failed);
  }
}

/**
 * "Use other version": the copy's text replaces the tab's as one edit (Undo brings the tab's text
 * back), the tab is saved at once, then the copy goes to recovery. Nothing is moved when the save
 * fails. Answers the message to show.
 */
export async function takeOtherVersion(
  model: DocumentsModel,
  port: Port,
  tabPath: string,
  copyPath: string,
): Promise<string> {
  try {
    const tab = model.tab(tabPath);
    if (!tab || !tab.writable || tab.missing) return CONFLICT_COPY_TEXTS.failed;
    const copy = await port.readFile(copyPath);
    model.edit(tabPath, copy.content);
    const saved = await model.flush(tabPath);
    if (!saved.ok) return saved.error;
    const recovered = await port.deleteFile(copyPath);
    return CONFLICT_COPY_TEXTS.used(recovered);
  } catch (error) {
    return failureText(error, CONFLICT_COPY_TEXTS.failed);
  }
}
