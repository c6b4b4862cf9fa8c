// The settings panel's flows as plain functions: each takes the panel's operations and a small view
// interface through which it sets the panel's message, fields and conflict panel. No React here.

import {
  BACKUP_FORMAT,
  BACKUP_MEDIA_TYPE,
  MAX_BACKUP_BYTES,
  backupFileName,
  buildBackup,
  serializeBackup,
} from "../../state/backup/backupFormat";
import { restoreFromBackup, type MergeConflicts, type MergeRule } from "../../state/backup/backupMerge";
import { findConflicts, mergeBackupData, parseBackupFile } from "../../state/backup/backupWork";
import type {
  MigrationChoice,
  Theme,
  WorkspaceBackup,
  WorkspaceCandidate,
  WorkspaceData,
  WorkspaceStatus,
} from "../../state/domain/types";
import { failureText } from "../../state/core/failure";
import { SETTINGS_MESSAGES as M, conflictsResolved } from "./texts";
import type { SettingsOperations } from "./types";

/** A backup read from a file (or browser data wrapped as one) waiting for the user's rule. */
export interface PendingMerge {
  backup: WorkspaceBackup;
  conflicts: MergeConflicts;
  /** Where the data came from: a backup file (when absent) or this browser's own data. */
  origin?: "backup" | "browser-data";
}

export type BackupMode = "merge" | "replace";

/** The board's single entry in a desktop conflict list. */
const NATIVE_BOARD_CONFLICT = "native-board";

/** What the flows may change in the panel. */
export interface PanelView {
  /** Sets the message and its look. */
  show(text: string, failure?: boolean): void;
  /** Sets the message and keeps the look of the previous one. */
  notice(text: string): void;
  clearMessage(): void;
  openConflicts(pending: PendingMerge): void;
  closeConflicts(): void;
  setPathField(text: string): void;
  setInspected(candidate: WorkspaceCandidate | null): void;
  /** Makes the name field show the current Workspace name again. */
  resetNameField(): void;
}

type Confirm = (message: string) => boolean | Promise<boolean>;
type Download = (fileName: string, text: string, mediaType: string) => void;

/** A chosen backup file: what the page's file input gives. */
interface BackupFile {
  size: number;
  text(): Promise<string>;
}

export interface FlowContext {
  ops: SettingsOperations;
  view: PanelView;
  native: boolean;
  /** The controller's snapshot as it is now (not as it was when the flow started). */
  currentData(): WorkspaceData;
  currentStatus(): WorkspaceStatus | null;
  confirm: Confirm;
  download: Download;
  now(): Date;
}

/** Thrown to stop a flow with a message shown as a failure. */
class FlowFailure extends Error {}

function fail(message: string | null | undefined, fallback: string): never {
  throw new FlowFailure(message || fallback);
}

/** Runs `operation`; a failure is shown as an error and answers false. */
async function succeeded(ctx: FlowContext, operation: () => Promise<unknown>): Promise<boolean> {
  try {
    await operation();
    return true;
  } catch (error) {
    ctx.view.show(failureText(error), true);
    return false;
  }
}

// ---- Name, theme, persistence ----

export async function saveWorkspaceName(ctx: FlowContext, typed: string): Promise<void> {
  if (await succeeded(ctx, () => ctx.ops.onSetWorkspaceName(typed))) ctx.view.show(M.nameSaved);
}

export async function selectTheme(ctx: FlowContext, theme: Theme): Promise<void> {
  if (await succeeded(ctx, () => ctx.ops.onSetTheme(theme))) {
    ctx.view.show(theme === "light" ? M.lightSelected : M.darkSelected);
  }
}

export async function requestPersistence(ctx: FlowContext): Promise<void> {
  try {
    ctx.view.show(await ctx.ops.onRequestPersistence());
  } catch (error) {
    ctx.view.show(failureText(error), true);
  }
}

// ---- Workspace location ----

/** Stops a development repository, then asks before taking over a non-empty folder. */
async function acceptCandidate(ctx: FlowContext, candidate: WorkspaceCandidate): Promise<boolean> {
  if (candidate.classification === "development-repository") fail(candidate.message, M.developmentRepository);
  if (candidate.requiresConfirmation) return await ctx.confirm(M.nonEmptyQuestion);
  return true;
}

export async function chooseWorkspace(ctx: FlowContext): Promise<void> {
  try {
    const candidate = await ctx.ops.onChooseWorkspace();
    if (!candidate) return;
    ctx.view.setInspected(candidate);
    ctx.view.setPathField(candidate.path);
    if (!(await acceptCandidate(ctx, candidate))) return;
    const status = await ctx.ops.onActivateWorkspace(candidate.path, true);
    // A status other than "ready" means the Workspace did not change; saying it did would be false.
    if (status.state !== "ready") fail(status.message, M.workspaceNotChanged);
    ctx.view.resetNameField();
    ctx.view.show(M.workspaceChanged);
  } catch (error) {
    ctx.view.show(failureText(error, M.workspaceNotChanged), true);
  }
}

export async function inspectPath(ctx: FlowContext, pathField: string): Promise<void> {
  try {
    const candidate = await ctx.ops.onInspectWorkspace(pathField.trim());
    ctx.view.setInspected(candidate);
    if (candidate.message) ctx.view.show(candidate.message, candidate.classification === "development-repository");
    else ctx.view.clearMessage();
  } catch (error) {
    ctx.view.setInspected(null);
    ctx.view.show(failureText(error, M.notInspected), true);
  }
}

export async function useTypedPath(
  ctx: FlowContext,
  pathField: string,
  inspected: WorkspaceCandidate | null,
): Promise<void> {
  const typed = pathField.trim();
  try {
    let candidate = inspected;
    if (!candidate || candidate.path !== typed) {
      candidate = await ctx.ops.onInspectWorkspace(typed);
      ctx.view.setInspected(candidate);
    }
    if (!(await acceptCandidate(ctx, candidate))) return;
    const status = await ctx.ops.onActivateWorkspace(candidate.path, true);
    if (status.state !== "ready") fail(status.message, M.notOpened);
    ctx.view.setPathField(status.path ?? candidate.path);
    ctx.view.setInspected(null);
    ctx.view.show(candidate.validWorkspace ? M.openedExisting : M.initialized);
  } catch (error) {
    ctx.view.show(failureText(error, M.notOpened), true);
  }
}

export async function chooseDefaultWorkspace(ctx: FlowContext): Promise<void> {
  try {
    const known = ctx.currentStatus();
    if (known && !known.isDefault && !(await ctx.confirm(M.switchToDefaultQuestion))) return;
    let status = await ctx.ops.onReturnToDefaultWorkspace(false);
    if (status.state === "needs-confirmation") {
      if (!(await ctx.confirm(status.message || M.initDefaultQuestion))) return;
      status = await ctx.ops.onReturnToDefaultWorkspace(true);
    }
    // Any other answer than "ready" left the previous Workspace in place.
    if (status.state !== "ready") fail(status.message, M.defaultNotOpened);
    ctx.view.show(M.defaultOpened);
  } catch (error) {
    ctx.view.show(failureText(error, M.defaultNotOpened), true);
  }
}

export async function openWorkspaceFolder(ctx: FlowContext): Promise<void> {
  await succeeded(ctx, () => ctx.ops.onOpenWorkspaceFolder());
}

export async function importBrowserData(ctx: FlowContext): Promise<void> {
  try {
    const { source, preview } = await ctx.ops.onImportBrowserData();
    if (preview.conflictCount > 0) {
      const backup: WorkspaceBackup = { format: BACKUP_FORMAT, exportedAt: ctx.now().toISOString(), data: source };
      ctx.view.openConflicts({
        backup,
        conflicts: {
          count: preview.conflictCount,
          noteDates: [...preview.noteConflicts],
          taskIds: preview.boardConflict ? [NATIVE_BOARD_CONFLICT] : [],
        },
        origin: "browser-data",
      });
      ctx.view.notice(M.browserDataFound);
      return;
    }
    const result = await ctx.ops.onMigrateData(source, "current");
    ctx.view.show(result.alreadyCompleted ? M.browserDataAlreadyImported : M.browserDataImported);
  } catch (error) {
    ctx.view.show(failureText(error, M.browserDataNotImported), true);
  }
}

// ---- Backups ----

export async function downloadBackup(ctx: FlowContext): Promise<void> {
  try {
    const time = ctx.now();
    const files = ctx.native ? await ctx.ops.onCollectBackupFiles() : undefined;
    const data = ctx.native && ctx.ops.onCollectBackupData ? await ctx.ops.onCollectBackupData() : ctx.currentData();
    const backup = buildBackup(data, time, files);
    ctx.download(backupFileName(time), serializeBackup(backup), BACKUP_MEDIA_TYPE);
  } catch (error) {
    ctx.view.show(failureText(error, M.backupNotCreated), true);
    return;
  }
  try {
    await ctx.ops.onBackupCreated();
  } catch (error) {
    ctx.view.show(M.backupTimestampNotSaved + failureText(error), true);
    return;
  }
  ctx.view.show(M.backupDownloaded);
}

/** Reads a chosen backup file and merges it or replaces the workspace with it. */
export async function readBackupFile(ctx: FlowContext, file: BackupFile, mode: BackupMode): Promise<void> {
  try {
    if (file.size > MAX_BACKUP_BYTES) fail(M.backupTooLarge, M.backupTooLarge);
    // The reading, the conflict search and the merge run off the page when they can (a worker).
    const parsed = await parseBackupFile(file);
    if (!parsed.ok) fail(parsed.error, M.backupRestoreFailed);
    const { backup } = parsed;
    if (!ctx.native && backup.files && Object.keys(backup.files).length > 0) fail(M.backupHasFiles, M.backupHasFiles);
    if (mode === "merge") await mergeBackup(ctx, backup);
    else await replaceFromBackup(ctx, backup);
  } catch (error) {
    ctx.view.show(failureText(error, M.backupRestoreFailed), true);
  }
}

async function mergeBackup(ctx: FlowContext, backup: WorkspaceBackup): Promise<void> {
  if (ctx.native) {
    const files = backup.files ?? {};
    const [preview, filePreview] = await Promise.all([
      ctx.ops.onPreviewMigration(backup.data),
      ctx.ops.onPreviewBackupFiles(files),
    ]);
    const count = preview.conflictCount + filePreview.conflictCount;
    if (count > 0) {
      ctx.view.openConflicts({
        backup,
        conflicts: {
          count,
          noteDates: [...preview.noteConflicts, ...filePreview.conflicts],
          taskIds: preview.boardConflict ? [NATIVE_BOARD_CONFLICT] : [],
        },
      });
      ctx.view.clearMessage();
      return;
    }
    const result = await ctx.ops.onMigrateData(backup.data, "current");
    await ctx.ops.onImportBackupFiles(files, "current");
    ctx.view.show(result.alreadyCompleted ? M.backupAlreadyImported : M.backupImportedNoConflicts);
    return;
  }
  const conflicts = await findConflicts(ctx.currentData(), backup.data);
  if (conflicts.count > 0) {
    ctx.view.openConflicts({ backup, conflicts });
    ctx.view.clearMessage();
    return;
  }
  const merged = await mergeBackupData(ctx.currentData(), backup.data, "current", ctx.now());
  if (await succeeded(ctx, () => ctx.ops.onRestore(merged))) ctx.view.show(M.backupMergedNoConflicts);
}

async function replaceFromBackup(ctx: FlowContext, backup: WorkspaceBackup): Promise<void> {
  if (!(await ctx.confirm(M.replaceQuestion))) return;
  const next = restoreFromBackup(ctx.currentData(), backup.data, ctx.now());
  const files = backup.files ?? {};
  // A path the import would refuse stops the flow before anything is replaced.
  if (ctx.native) await ctx.ops.onPreviewBackupFiles(files);
  if (!(await succeeded(ctx, () => ctx.ops.onRestore(next)))) return;
  if (ctx.native) await ctx.ops.onImportBackupFiles(files, "imported", true);
  ctx.view.show(M.backupRestored);
}

/** The rule as the back end names it. */
function migrationChoice(rule: MergeRule): MigrationChoice {
  return rule === "backup" ? "imported" : rule;
}

/** Settles every conflict of the pending merge with one rule. */
export async function resolveConflicts(ctx: FlowContext, pending: PendingMerge, rule: MergeRule): Promise<void> {
  const count = pending.conflicts.count;
  if (ctx.native) {
    try {
      const choice = migrationChoice(rule);
      const result = await ctx.ops.onMigrateData(pending.backup.data, choice);
      await ctx.ops.onImportBackupFiles(pending.backup.files ?? {}, choice);
      ctx.view.closeConflicts();
      // A snapshot migrated completely before is left as it is whatever the rule: saying its
      // conflicts were resolved would claim a change that was not made.
      if (result.alreadyCompleted) {
        ctx.view.show(pending.origin === "browser-data" ? M.browserDataAlreadyImported : M.backupAlreadyImported);
      } else {
        ctx.view.show(conflictsResolved(true, count));
      }
    } catch (error) {
      ctx.view.show(failureText(error, M.backupImportFailed), true);
    }
    return;
  }
  try {
    const merged = await mergeBackupData(ctx.currentData(), pending.backup.data, rule, ctx.now());
    // On a failure the conflict panel stays open, so another rule may be tried.
    if (!(await succeeded(ctx, () => ctx.ops.onRestore(merged)))) return;
    ctx.view.closeConflicts();
    ctx.view.show(conflictsResolved(false, count));
  } catch (error) {
    ctx.view.show(failureText(error, M.backupImportFailed), true);
  }
}
