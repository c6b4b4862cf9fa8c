// Every text the settings panel shows or asks, in one place.

import { plural } from "../../state/backup/backupMerge";

export const SETTINGS_TEXT = {
  eyebrow: "Workspace",
  title: "Settings",
  close: "Close settings",

  nameSection: "Workspace name",
  save: "Save",

  appearanceSection: "Appearance",
  light: "Light",
  dark: "Dark",

  storageSection: "Storage",
  desktopStorageTitle: "Local Workspace folder",
  browserStorageTitle: "IndexedDB browser storage",
  desktopStorageText: "Your notes are stored as ordinary Markdown and text files. No account. No cloud. No lock-in.",
  browserStorageText:
    "Your notes stay on this device. Create a backup regularly so your workspace can be restored if browser data is cleared.",
  pathLabel: "Current Workspace path",
  inspectPath: "Inspect path",
  useTypedPath: "Use typed path",
  lastBackup: "Last backup: ",
  requestPersistence: "Request persistent browser storage",
  browserNoticeTitle: "Desktop Workspace required for the final product",
  browserNoticeText:
    "This browser build remains available only for development, recovery, and downloading a backup for desktop import.",

  chooseWorkspace: "Choose / Change Workspace",
  chooseWorkspaceSub: "Select a local folder",
  openFolder: "Open Workspace Folder",
  openFolderSub: "Show in Explorer or Finder",
  defaultWorkspace: "Choose Default Workspace",
  defaultWorkspaceSub: "Documents/Kivo Daily",
  importBrowserData: "Import browser data",
  importBrowserDataSub: "Explicit, verified migration",

  textFilesSection: "Text files",
  textFilesTitle: "Markdown and plain text",
  textFilesText:
    "In Daily, use Download .md or Download .txt for the selected note, or Import to open a .md, .markdown, or .txt file.",

  backupSection: "Backup and restore",
  backupText:
    "A full JSON backup includes Daily notes, regular notes, Areas, Templates, Workspace settings, theme, and Board tasks. Copying the entire Workspace folder remains the simplest complete local backup.",
  downloadBackup: "Download backup",
  downloadBackupSub: "Download JSON",
  mergeBackup: "Merge backup",
  mergeBackupSub: "Choose when conflicts occur",
  replaceBackup: "Replace from backup",
  replaceBackupSub: "Confirmation required",
  backupPickerLabel: "Backup file",

  keepCurrent: "Keep current versions",
  useBackup: "Use backup versions",
  keepBoth: "Keep both",
  cancelMerge: "Cancel merge",
} as const;

export const SETTINGS_MESSAGES = {
  nameSaved: "Workspace name saved.",
  storedNameChanged: (name: string) => `The stored Workspace name changed to "${name}" meanwhile.`,
  lightSelected: "Light theme selected.",
  darkSelected: "Dark theme selected.",
  // Workspace location
  developmentRepository: "Development repositories cannot be used as note storage.",
  nonEmptyQuestion:
    "This is a non-empty unrelated folder. Add the Kivo Daily Workspace structure without overwriting or resetting its existing files?",
  workspaceChanged: "Workspace changed. The previous Workspace remains intact.",
  workspaceNotChanged: "The Workspace could not be changed.",
  notInspected: "The Workspace path could not be inspected.",
  notOpened: "The Workspace could not be opened.",
  openedExisting: "Existing Kivo Daily Workspace opened without reset or migration.",
  initialized: "Workspace initialized. Existing unrelated files were left untouched.",
  switchToDefaultQuestion: "Switch to Documents/Kivo Daily? The current Workspace will not be moved or deleted.",
  initDefaultQuestion: "Initialize the non-empty default folder as an Kivo Daily Workspace?",
  defaultNotOpened: "The default Workspace could not be opened.",
  defaultOpened: "Default Workspace opened. The previous Workspace remains intact.",
  // Browser data
  browserDataFound: "Browser data was found. Choose how to handle conflicts before importing.",
  browserDataAlreadyImported: "This browser data was already imported.",
  browserDataImported: "Browser data imported and verified. The original browser data was left untouched.",
  browserDataNotImported: "Browser data could not be imported.",
  // Backups
  backupDownloaded: "Backup downloaded.",
  backupTimestampNotSaved: "Backup downloaded, but its timestamp was not saved: ",
  backupNotCreated: "Backup could not be created.",
  backupTooLarge: "Backup files must be 10 MB or smaller.",
  backupHasFiles: "This backup contains native Workspace files. Restore it in the Kivo Daily desktop app.",
  backupRestoreFailed: "Backup restore failed.",
  backupAlreadyImported: "This backup was already imported.",
  backupImportedNoConflicts: "Backup imported into the Workspace. No conflicts were found.",
  backupMergedNoConflicts: "Backup merged. No conflicts were found.",
  replaceQuestion:
    "Replace all current Kivo Daily notes, settings, and board tasks with this backup? Legacy TaskBoard keys will remain untouched.",
  backupRestored: "Backup restored.",
  backupImportFailed: "Backup import failed.",
} as const;

/** "{count} merge conflict{s} found" */
export function conflictHeading(count: number): string {
  return `${count} merge conflict${plural(count)} found`;
}

/** The line under the conflict heading. */
export function conflictSummary(notes: number, tasks: number): string {
  return (
    `${notes} note/file conflict${plural(notes)} and ${tasks} Board conflict${plural(tasks)}. ` +
    "Choose one rule for every conflict; non-conflicting backup items will still be imported."
  );
}

/** "Backup imported with {N} conflict{s} resolved." (desktop) or "Backup merged with …" (browser). */
export function conflictsResolved(native: boolean, count: number): string {
  return `Backup ${native ? "imported" : "merged"} with ${count} conflict${plural(count)} resolved.`;
}
