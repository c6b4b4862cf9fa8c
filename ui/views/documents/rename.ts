// The rule that turns a typed name into the path a note is named or renamed to.

import { folderOf, normalizePath, pathKey, samePath, supportedEnding } from "./paths";
import { DOCUMENT_TEXTS } from "./texts";
import { hasForbiddenCharacters, isReservedName } from "../../state/domain/fileNames";

/** Where a draft is named into, and the base path its target is computed from. */
export const DRAFT_FOLDER = "Notes";
const DRAFT_BASE_PATH = "Notes/Untitled.md";

/** Checks a trimmed file name; the message to show, or null when the name may be used. */
function fileNameProblem(trimmed: string): string | null {
  if (trimmed.length === 0) return DOCUMENT_TEXTS.enterName;
  if (hasForbiddenCharacters(trimmed) || trimmed.endsWith(".") || trimmed.endsWith(" ")) {
    return DOCUMENT_TEXTS.forbiddenCharacters;
  }
  if (isReservedName(trimmed)) return DOCUMENT_TEXTS.reservedName;
  return null;
}

type RenameTarget =
  | { kind: "target"; target: string }
  /** An existing file whose name did not change (or changed only in letter case). */
  | { kind: "unchanged" }
  | { kind: "refused"; error: string };

interface RenameInput {
  /** The tab's path, or null for a draft. */
  path: string | null;
  /** The name as typed. */
  name: string;
  /** Every listed Workspace file. */
  listed: readonly string[];
}

/**
 * The target of naming a draft or renaming a file. The base path's ending (".md" when it has
 * none) is added to the typed name, unless the typed name already ends in ".md", ".markdown" or
 * ".txt": then it keeps its own ending, so "Plan.md" names "Plan.md", never "Plan.md.md".
 */
export function renameTarget({ path, name, listed }: RenameInput): RenameTarget {
  const trimmed = name.trim();
  const problem = fileNameProblem(trimmed);
  if (problem) return { kind: "refused", error: problem };
  const base = normalizePath(path ?? DRAFT_BASE_PATH);
  const folder = folderOf(base);
  const ending = supportedEnding(trimmed) ? "" : supportedEnding(base) || ".md";
  const target = `${folder ? `${folder}/` : ""}${trimmed}${ending}`;
  const targetKey = pathKey(target);
  const taken = listed.some((file) => pathKey(file) === targetKey && (path === null || !samePath(file, base)));
  if (taken) return { kind: "refused", error: DOCUMENT_TEXTS.nameTaken };
  if (path !== null && samePath(target, base)) return { kind: "unchanged" };
  return { kind: "target", target };
}
