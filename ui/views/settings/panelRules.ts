// Small rules of the settings panel, kept out of the components.

import type { StorageHealth } from "../../state/core/workspaceController";
import type { WorkspaceCandidate, WorkspaceStatus } from "../../state/domain/types";

export const WORKSPACE_NAME_MAX_LENGTH = 80;

/** "Save" is offered only for a name that is not blank and differs from the current one once trimmed. */
export function canSaveName(input: string, currentName: string): boolean {
  const trimmed = input.trim();
  return trimmed.length > 0 && trimmed !== currentName;
}

/**
 * The name field when the stored Workspace name changes (saved here, or changed outside: another
 * computer, another editor). A field the user has not typed in follows the stored name; typed text
 * that is not the new name is kept, and the panel says the stored name changed.
 */
export function nameFieldAfterStoredChange(
  typed: string | null,
  storedName: string,
): { typed: string | null; storedNameChanged: boolean } {
  if (typed === null || typed.trim() === storedName) return { typed: null, storedNameChanged: false };
  return { typed, storedNameChanged: true };
}

/** What the path field starts with: the Workspace's path, else the default path, else nothing. */
export function initialPathField(status: WorkspaceStatus | null): string {
  return status?.path ?? status?.defaultPath ?? "";
}

export type Tone = "success" | "warning" | "failure" | "neutral";

/** The storage badge's colour: red for an error, amber when a backup is recommended, else green. */
export function healthTone(health: StorageHealth): Tone {
  if (health === "error") return "failure";
  if (health === "backup-recommended") return "warning";
  return "success";
}

/** An inspected folder's message is red for a development repository, grey otherwise. */
export function candidateTone(candidate: WorkspaceCandidate): Tone {
  return candidate.classification === "development-repository" ? "failure" : "neutral";
}

/** The last backup time in the user's local date and time format; the text as it is when unreadable. */
export function formatBackupTime(iso: string, locales?: string | string[]): string {
  const time = new Date(iso);
  return Number.isNaN(time.getTime()) ? iso : time.toLocaleString(locales);
}

/** Whether the page offers the storage manager's persistence request. */
export function pageOffersPersistence(): boolean {
  try {
    return typeof globalThis.navigator?.storage?.persist === "function";
  } catch {
    return false;
  }
}
