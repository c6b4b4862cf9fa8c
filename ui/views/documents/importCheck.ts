// Checks of a text file picked for import into the active note.

import { DOCUMENT_TEXTS } from "./texts";

export const IMPORT_MAX_BYTES = 5_242_880;
export const BINARY_SAMPLE_LENGTH = 8192;
const RICH_DOCUMENTS = new Set(["doc", "docx", "pdf", "rtf", "pages", "odt"]);
const TEXT_ENDINGS = new Set(["md", "markdown", "txt"]);

/** The file's extension after its last full stop, lower-cased; "" without one. */
function importExtension(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  return dot < 0 ? "" : fileName.slice(dot + 1).toLowerCase();
}

/** The checks made before the file is read: the message refusing it, or null. */
export function importFileProblem(file: { name: string; size: number; type: string }): string | null {
  if (file.size > IMPORT_MAX_BYTES) return DOCUMENT_TEXTS.importTooLarge;
  const extension = importExtension(file.name);
  if (RICH_DOCUMENTS.has(extension)) return DOCUMENT_TEXTS.importRichDocument;
  if (!TEXT_ENDINGS.has(extension) && !file.type.startsWith("text/")) return DOCUMENT_TEXTS.importWrongType;
  return null;
}

function isControl(code: number): boolean {
  return code < 9 || (code >= 14 && code <= 31);
}

/** Whether the text looks binary: a NUL, or more than 2 % control characters, in its first 8,192. */
export function looksBinary(text: string): boolean {
  const sample = text.slice(0, BINARY_SAMPLE_LENGTH);
  if (sample.length === 0) return false;
  let controls = 0;
  for (let index = 0; index < sample.length; index += 1) {
    const code = sample.charCodeAt(index);
    if (code === 0) return true;
    if (isControl(code)) controls += 1;
  }
  return controls / sample.length > 0.02;
}

/** The note text made from the file's text: refused as binary, else without a leading byte-order mark. */
export function importedText(text: string): { ok: true; text: string } | { ok: false; error: string } {
  if (looksBinary(text)) return { ok: false, error: DOCUMENT_TEXTS.importBinary };
  return { ok: true, text: text.startsWith("\uFEFF") ? text.slice(1) : text };
}
