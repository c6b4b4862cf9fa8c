// Every text the documents view shows, in one place.

import { FILE_NAME_MESSAGES } from "../../state/domain/fileNames";

export const DOCUMENT_TEXTS = {
  // Naming and renaming
  enterName: "Enter a name before saving.",
  forbiddenCharacters: FILE_NAME_MESSAGES.forbiddenCharacters,
  reservedName: FILE_NAME_MESSAGES.reservedName,
  nameTaken: "A note with this name already exists.",
  renamed: "Note renamed.",
  renameFailed: "The note could not be renamed.",
  dailyRename: "Daily filenames are managed by the Calendar.",
  // Opening, flushing, closing
  openFailed: "The file could not be opened.",
  draftBlocks: "Name, discard, or cancel the untitled draft before continuing.",
  conflictBlocks: (path: string) => `Resolve the external conflict in ${path} before continuing.`,
  readOnlyBlocks: (path: string) => `${path} is read-only because it is not UTF-8.`,
  readOnlyNote: (encoding: string) => `${encoding} file opened read-only until explicit UTF-8 conversion is supported.`,
  // Removing
  removeQuestion: (path: string) => `Move ${path} to Workspace recovery?`,
  removed: (recoveryPath: string) => `Note moved to recovery: ${recoveryPath}`,
  removeFailed: "The note could not be removed.",
  // Outside changes
  rereadFailed: "The external change could not be loaded.",
  copySaved: (copyPath: string) => `Current version saved as ${copyPath}.`,
  copyFailed: "Copy could not be saved.",
  conflictChangedTitle: "This file changed outside Kivo Daily.",
  conflictRemovedTitle: "This file was removed outside Kivo Daily.",
  conflictText: "Only this tab is paused. Other open notes and their autosaves remain independent.",
  reloadExternal: "Reload external version",
  closeNote: "Close note",
  saveCopy: "Save current version as a copy",
  keepCurrent: "Keep current version",
  recreate: "Recreate file",
  // Import
  importTooLarge: "Text files must be 5 MB or smaller.",
  importRichDocument: "Word, PDF, and rich document files are not supported.",
  importWrongType: "Choose a Markdown or plain-text file (.md, .markdown, or .txt).",
  importBinary: "This file appears to contain binary data and was rejected.",
  importFailed: "The file could not be imported.",
  imported: (fileName: string) => `${fileName} replaced the current note.`,
  importUndone: "Previous note content restored.",
  replaceTitle: "Replace current note?",
  replaceText: "This note already contains content. Importing this file will replace the entire note.",
  replaceNote: "Replace note",
  cancel: "Cancel",
  undo: "Undo",
  // Template
  templateFailed: "The Daily template could not be loaded.",
  // Draft dialog
  draftTitle: "Save untitled note?",
  draftText: "This draft has not been named or written to disk.",
  draftPlaceholder: "Note filename.md",
  draftFieldName: "Draft filename",
  discard: "Discard",
  save: "Save",
  // Layout
  newTab: "New blank note tab",
  noTabs: "Open documents appear as tabs",
  closeTab: "Close tab",
  untitled: "Untitled",
  untitledTooltip: "Untitled draft",
  today: "Today",
  renameTooltip: "Rename note",
  draftTitleButton: "Untitled draft — name when saving",
  noDocument: "Choose or create a document",
  renameFieldName: "Note filename",
  saving: "Saving…",
  saved: "Saved",
  saveFailed: "Save failed",
  toolbar: "Toolbar",
  template: "Template",
  md: "MD",
  txt: "TXT",
  import: "Import",
  rename: "Rename",
  remove: "Remove",
  calendar: "Calendar",
  hideCalendar: "Hide Calendar",
  focus: "Focus",
  exitFocus: "Exit Focus",
  readOnlyBanner: "This file is open read-only because its encoding is not UTF-8. Original bytes are protected.",
  editorName: "Note text",
  emptyEditor: "Select a document, search the Workspace, or create a new Markdown file.",
} as const;

/** What the import chooser accepts. */
export const IMPORT_ACCEPT = ".md,.markdown,.txt,text/plain,text/markdown";

/** The banner of a tab whose file has a conflict copy left by a sync tool, and its dialog. */
export const CONFLICT_COPY_TEXTS = {
  bannerLead: "Another device changed this note at the same time. Its version was kept as",
  banner: (copyPath: string) =>
    `Another device changed this note at the same time. Its version was kept as ${copyPath}.`,
  compare: "Compare",
  keep: "Keep this version",
  use: "Use other version",
  open: "Open other version",
  compareTitle: "Compare versions",
  thisVersion: "This version",
  otherVersion: "Other version",
  closeCompare: "Close",
  kept: (recoveryPath: string) => `The other version was moved to recovery: ${recoveryPath}`,
  used: (recoveryPath: string) =>
    `The other version replaced this one (Undo brings this one back); the copy was moved to recovery: ${recoveryPath}`,
  failed: "The conflict copy could not be settled.",
} as const;
