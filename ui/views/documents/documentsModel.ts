// The documents view's state and flows, without React: the tab row, the per-tab autosave timers,
// flushing, closing, naming and renaming, removal, outside changes and their resolutions, import and
// the daily template. The view component only draws `getState()` and calls these operations.

import { dailyDateFromPath, dailyNotePath, localDateKey } from "../../state/domain/dailyNotes";
import { EditHistories } from "../../state/domain/editHistory";
import { failureOrigin, failureText } from "../../state/core/failure";
import type { SaveTarget } from "../../state/core/workspaceController";
import type { DailyFile, WorkspaceChangeEvent, WorkspaceTextFile } from "../../state/domain/types";
import { importFileProblem, importedText } from "./importCheck";
import { fileNameOf, normalizePath, samePath, withoutSupportedEnding } from "./paths";
import { DRAFT_FOLDER, renameTarget } from "./rename";
import {
  activeAfterClose,
  cycledPath,
  draftPath,
  findTab,
  isDirty,
  newDraftTab,
  tabFromRead,
  type DocumentTab,
} from "./tabs";
import { DOCUMENT_TEXTS } from "./texts";

/** Milliseconds without an edit after which a tab is saved. */
export const AUTOSAVE_DELAY_MS = 700;
/** Milliseconds without typing after which the view shows what typing changed beyond the text. */
export const SETTLE_DELAY_MS = 150;
/** The longest the view waits behind typing that does not pause (the mark of unsaved text, the state). */
export const SETTLE_LONGEST_MS = 2000;

/** What the model needs from the workspace state controller. */
export interface DocumentsPort {
  readFile(path: string): Promise<WorkspaceTextFile>;
  createFile(folder: string, name: string, text?: string): Promise<string>;
  renameFile(from: string, to: string): Promise<string>;
  saveFileCopy(path: string, text: string): Promise<string>;
  deleteFile(path: string): Promise<string>;
  reloadDaily(date: string): Promise<DailyFile>;
  /** Today's note when start-up already read it (once); null otherwise. */
  takeStartNote?(date: string): DailyFile | null;
  /** Saves a tab's text: a daily note (`dailyDate` set) or a document, through one route. */
  saveDocument(target: SaveTarget, text: string, force?: boolean): Promise<void>;
  /** Saves a daily note's text as a copy; answers the copy's path. */
  saveNoteCopy(date: string, text: string): Promise<string>;
  getDailyTemplate(): Promise<string>;
  /** Paths of every listed Workspace file. */
  listedFiles(): readonly string[];
}

/** How a flush of tabs ended: saved (or nothing to save), or the text that says why not. */
type FlushAnswer = { ok: true } | { ok: false; error: string };

interface DocumentsEnvironment {
  port: DocumentsPort;
  /** Asks a yes/no question (the desktop shell answers asynchronously). */
  confirm(message: string): boolean | Promise<boolean>;
  now?: () => Date;
  random?: () => number;
}

interface RenameState {
  path: string;
  value: string;
  error: string | null;
}

interface DraftCloseState {
  path: string;
  value: string;
  error: string | null;
}

interface PendingImport {
  path: string;
  text: string;
  fileName: string;
}

interface DocumentsState {
  tabs: DocumentTab[];
  activePath: string | null;
  viewMessage: string | null;
  toolbarShown: boolean;
  selectedDate: string;
  rename: RenameState | null;
  draftClose: DraftCloseState | null;
  pendingImport: PendingImport | null;
  /** The last import replacement, for its Undo. */
  lastImport: { path: string; previous: string } | null;
}

/** Why everything is being saved: before a Workspace switch, or before the window closes. */
type FlushReason = "switch" | "close";

/** A selection to restore with an edit (start and end offsets). */
interface EditSelection {
  start: number;
  end: number;
}

/** The text for a failure: the interface's own message, or `fallback` for a back-end failure. */
function shownFailure(error: unknown, fallback: string): string {
  return failureOrigin(error) === "interface" ? failureText(error, fallback) : fallback;
}

export class DocumentsModel {
  private state: DocumentsState;
  private readonly listeners = new Set<() => void>();
  private readonly timers = new Map<string, ReturnType<typeof setTimeout>>();
  /** The save of a tab that is running, so a second one waits and sends the new revision. */
  private readonly saving = new Map<string, Promise<unknown>>();
  private readonly opening = new Map<string, Promise<void>>();
  private changes: Promise<void> = Promise.resolve();
  private disposed = false;
  private renameBusy = false;
  /** The view's drawing that typing put off until it pauses, and the longest it may wait. */
  private settleTimer: ReturnType<typeof setTimeout> | undefined;
  private settleLongest: ReturnType<typeof setTimeout> | undefined;
  /** The last text asked about by `isBlank`, and the answer. */
  private blankness = { text: "", blank: true };
  /** Undo and redo per tab; every edit records into it. */
  readonly history = new EditHistories();
  private readonly port: DocumentsPort;
  private readonly now: () => Date;
  private readonly random: () => number;

  constructor(private readonly environment: DocumentsEnvironment) {
    this.port = environment.port;
    this.now = environment.now ?? (() => new Date());
    this.random = environment.random ?? Math.random;
    this.state = {
      tabs: [],
      activePath: null,
      viewMessage: null,
      toolbarShown: false,
      selectedDate: localDateKey(this.now()),
      rename: null,
      draftClose: null,
      pendingImport: null,
      lastImport: null,
    };
    // Today's note, when start-up read it already: the first drawing shows it (see `start`).
    const today = this.state.selectedDate;
    const held = this.port.takeStartNote?.(today);
    if (held) {
      const tab = tabFromRead(held, dailyDateFromPath(held.relativePath) ?? today);
      this.state = { ...this.state, tabs: [tab], activePath: tab.path };
    }
  }

  // ---- Reading ----

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  getState = (): DocumentsState => this.state;

  activeTab(): DocumentTab | undefined {
    return findTab(this.state.tabs, this.state.activePath);
  }

  tab(path: string): DocumentTab | undefined {
    return findTab(this.state.tabs, path);
  }

  /** Whether any tab holds text that is not on disk (a dirty tab, or a draft with text). */
  hasUnsavedText(): boolean {
    return this.state.tabs.some((tab) => isDirty(tab) || (tab.untitled && tab.content !== ""));
  }

  private set(patch: Partial<DocumentsState>, quiet = false): void {
    this.state = { ...this.state, ...patch };
    if (!quiet) this.notify();
  }

  private notify(): void {
    this.clearSettle();
    for (const listener of [...this.listeners]) listener();
  }

  private updateTab(
    path: string,
    change: (tab: DocumentTab) => Partial<DocumentTab>,
    quiet = false,
  ): DocumentTab | undefined {
    const current = findTab(this.state.tabs, path);
    if (!current) return undefined;
    const next = { ...current, ...change(current) };
    this.set({ tabs: this.state.tabs.map((tab) => (tab === current ? next : tab)) }, quiet);
    return next;
  }

  // ---- Life ----

  /**
   * Opens today's note; called when the view is created (at start and after every Workspace switch).
   * A note handed over at start is already its tab.
   */
  start(): Promise<void> {
    this.disposed = false;
    return this.open(dailyNotePath(localDateKey(this.now())));
  }

  /** Ends all timers; answers that arrive later change nothing. A later `start` revives the model. */
  dispose(): void {
    this.disposed = true;
    for (const timer of this.timers.values()) clearTimeout(timer);
    this.timers.clear();
    this.clearSettle();
  }

  /**
   * Saves every tab that can be saved without asking anything (drafts are left alone), going on past
   * failures, which stay visible on their tabs. Used when the page is hidden.
   */
  async saveQuietly(): Promise<void> {
    for (const tab of [...this.state.tabs]) {
      if (!tab.untitled && isDirty(tab)) await this.flush(tab.path);
    }
  }

  // ---- Opening and activating ----

  /** Activates the tab of `path`, or reads the file and appends a tab for it. */
  open(path: string): Promise<void> {
    if (this.tab(path)) {
      this.activate(path);
      return Promise.resolve();
    }
    const key = normalizePath(path).toLocaleLowerCase();
    const running = this.opening.get(key);
    if (running) return running.then(() => this.activate(path));
    const opened = this.read(path).finally(() => this.opening.delete(key));
    this.opening.set(key, opened);
    return opened;
  }

  private async read(path: string): Promise<void> {
    const date = dailyDateFromPath(path);
    try {
      const answer = date ? await this.port.reloadDaily(date) : await this.port.readFile(normalizePath(path));
      if (this.disposed) return;
      if (this.tab(answer.relativePath)) {
        this.activate(answer.relativePath);
        return;
      }
      const tab = tabFromRead(answer, dailyDateFromPath(answer.relativePath) ?? date);
      this.set({ tabs: [...this.state.tabs, tab], viewMessage: null }, true);
      this.activate(tab.path);
    } catch (error) {
      if (!this.disposed) this.set({ viewMessage: shownFailure(error, DOCUMENT_TEXTS.openFailed) });
    }
  }

  /** Opens the note of a date (the calendar's selection). */
  selectDate(dateKey: string): Promise<void> {
    this.set({ selectedDate: dateKey });
    return this.open(dailyNotePath(dateKey));
  }

  newDraft(): void {
    const tab = newDraftTab(draftPath(this.now().getTime(), this.random));
    this.set({ tabs: [...this.state.tabs, tab] }, true);
    this.activate(tab.path);
  }

  activate(path: string): void {
    const tab = this.tab(path);
    if (!tab) return;
    this.set({ activePath: tab.path, ...(tab.dailyDate ? { selectedDate: tab.dailyDate } : {}) });
  }

  cycle(direction: "next" | "previous"): void {
    const next = cycledPath(this.state.tabs, this.state.activePath, direction);
    if (next !== null) this.activate(next);
  }

  /** Keeps the selection and scroll position of a tab for when it is shown again (draws nothing). */
  remember(path: string, cursorStart: number, cursorEnd: number, scrollTop: number): void {
    this.updateTab(path, () => ({ cursorStart, cursorEnd, scrollTop }), true);
  }

  // ---- Editing and autosave ----

  /**
   * The one way text changes: typing, the toolbar, the template, a checkbox, an import. Ignored for
   * a tab that is read-only or whose file is missing.
   */
  edit(path: string, text: string, selection?: EditSelection, record = true): void {
    this.applyEdit(path, text, selection, record, false);
  }

  /**
   * Typing: an edit the note editor already shows. The view is drawn again at once only when the
   * edit changes the tab's marks (dirty, the save state, the message); everything else that follows
   * the text (a blank note's template button, the tasks-and-links panel) once typing pauses, so a
   * key press costs no drawing of the view and no reading of the whole text. The tab's state holds
   * the new text at once either way.
   */
  typed(path: string, text: string, selection?: EditSelection, blank?: boolean): void {
    if (blank !== undefined) this.blankness = { text, blank };
    this.applyEdit(path, text, selection, true, true);
  }

  /**
   * Whether `text` holds nothing but white space. The editor tells it for typed text (it knows
   * without reading the whole note); other texts are read once.
   */
  isBlank(text: string): boolean {
    if (this.blankness.text !== text) this.blankness = { text, blank: !/\S/.test(text) };
    return this.blankness.blank;
  }

  private applyEdit(
    path: string,
    text: string,
    selection: EditSelection | undefined,
    record: boolean,
    shown: boolean,
  ): void {
    const tab = this.tab(path);
    if (!tab || !tab.writable || tab.missing) return;
    if (record) this.history.record(tab.path, tab.content, text);
    const saveState = tab.untitled ? "idle" : "saving";
    // Typing in the tab shown draws nothing else on the key's frame: the editor shows the text, and
    // the rest (the mark of unsaved text, the save state, a message cleared) follows when typing
    // pauses. In WebKit that drawing costs a few frames, which would fall on a key press.
    const quiet = shown;
    this.updateTab(
      tab.path,
      () => ({
        content: text,
        message: null,
        saveState,
        ...(selection ? { cursorStart: selection.start, cursorEnd: selection.end } : {}),
      }),
      quiet,
    );
    if (quiet) this.settleLater();
    if (!tab.untitled) this.schedule(tab.path);
  }

  /** Draws the view once typing has paused for `SETTLE_DELAY_MS`, or `SETTLE_LONGEST_MS` after it began. */
  private settleLater(): void {
    if (this.settleTimer !== undefined) clearTimeout(this.settleTimer);
    this.settleTimer = setTimeout(() => this.notify(), SETTLE_DELAY_MS);
    this.settleLongest ??= setTimeout(() => this.notify(), SETTLE_LONGEST_MS);
  }

  private clearSettle(): void {
    clearTimeout(this.settleTimer);
    clearTimeout(this.settleLongest);
    this.settleTimer = this.settleLongest = undefined;
  }

  /** Puts back the text before the tab's last edit; false when there is nothing to undo. */
  undo(path: string): boolean {
    const tab = this.tab(path);
    const text = tab && tab.writable && !tab.missing ? this.history.undo(tab.path, tab.content) : null;
    if (text === null) return false;
    this.edit(tab!.path, text, undefined, false);
    return true;
  }

  /** Applies again what Undo took back; false when there is nothing to redo. */
  redo(path: string): boolean {
    const tab = this.tab(path);
    const text = tab && tab.writable && !tab.missing ? this.history.redo(tab.path, tab.content) : null;
    if (text === null) return false;
    this.edit(tab!.path, text, undefined, false);
    return true;
  }

  private schedule(path: string): void {
    this.cancelTimer(path);
    const timer = setTimeout(() => {
      this.timers.delete(path);
      void this.flush(path);
    }, AUTOSAVE_DELAY_MS);
    this.timers.set(path, timer);
  }

  private cancelTimer(path: string): void {
    const timer = this.timers.get(path);
    if (timer !== undefined) clearTimeout(timer);
    this.timers.delete(path);
  }

  /** Saves one tab now if it needs it. */
  async flush(path: string, force = false): Promise<FlushAnswer> {
    for (;;) {
      const running = this.saving.get(path);
      if (!running) break;
      await running.catch(() => undefined);
    }
    const tab = this.tab(path);
    if (!tab) return { ok: true };
    this.cancelTimer(tab.path);
    if (tab.untitled) {
      if (tab.content === "") return { ok: true };
      this.set({ rename: { path: tab.path, value: "", error: DOCUMENT_TEXTS.enterName } });
      return { ok: false, error: DOCUMENT_TEXTS.draftBlocks };
    }
    if (tab.conflict && !force) return { ok: false, error: DOCUMENT_TEXTS.conflictBlocks(tab.path) };
    if (!tab.writable) {
      return isDirty(tab) ? { ok: false, error: DOCUMENT_TEXTS.readOnlyBlocks(tab.path) } : { ok: true };
    }
    if (!isDirty(tab) && !force) return { ok: true };

    const text = tab.content;
    this.updateTab(tab.path, () => ({ saveState: "saving" }));
    const save = this.port.saveDocument({ path: tab.path, dailyDate: tab.dailyDate }, text, force);
    this.saving.set(tab.path, save);
    let answer: FlushAnswer;
    try {
      await save;
      answer = { ok: true };
    } catch (error) {
      answer = { ok: false, error: failureText(error) };
    } finally {
      this.saving.delete(tab.path);
    }
    if (this.disposed) return answer;
    if (answer.ok) {
      this.updateTab(tab.path, (current) => ({
        savedContent: text,
        // Typing during the save keeps the tab dirty; its own timer saves it next.
        saveState: current.content === text ? "saved" : "saving",
        message: null,
        conflict: null,
        missing: false,
      }));
    } else {
      const error = answer.error;
      this.updateTab(tab.path, () => ({ saveState: "failed", message: error }));
    }
    return answer;
  }

  /**
   * Saves every tab in tab order and stops at the first failure, answering it. The tab concerned is
   * made active; before the window closes, a draft with text opens its "Save untitled note?" dialog
   * instead of the rename field, and a failure that no tab shows becomes the view message.
   */
  async flushAll(reason: FlushReason = "switch"): Promise<FlushAnswer> {
    for (const { path } of [...this.state.tabs]) {
      const answer = await this.flush(path);
      if (answer.ok) continue;
      const tab = this.tab(path);
      if (tab && !this.disposed) {
        this.activate(tab.path);
        if (reason === "close") {
          if (tab.untitled) {
            this.set({ rename: null, draftClose: { path: tab.path, value: "", error: null } });
          } else if (tab.message !== answer.error) {
            this.set({ viewMessage: answer.error });
          }
        }
      }
      return answer;
    }
    return { ok: true };
  }

  // ---- Closing ----

  /** Closes a tab, saving it first; a draft with text asks, a failed save keeps the tab. */
  async close(path: string): Promise<void> {
    const tab = this.tab(path);
    if (!tab) return;
    if (tab.untitled) {
      if (tab.content !== "") {
        this.activate(tab.path);
        this.set({ draftClose: { path: tab.path, value: "", error: null } });
        return;
      }
      this.removeTab(tab.path);
      return;
    }
    if (isDirty(tab) || tab.saveState === "saving") {
      const answer = await this.flush(tab.path);
      if (!answer.ok) {
        this.set({ viewMessage: answer.error });
        return;
      }
    }
    this.removeTab(tab.path);
  }

  closeActive(): Promise<void> {
    return this.state.activePath === null ? Promise.resolve() : this.close(this.state.activePath);
  }

  private removeTab(path: string): void {
    const tab = this.tab(path);
    if (!tab) return;
    this.cancelTimer(tab.path);
    this.history.drop(tab.path);
    const { rename, draftClose, pendingImport, lastImport } = this.state;
    this.set({
      activePath: activeAfterClose(this.state.tabs, tab.path, this.state.activePath),
      tabs: this.state.tabs.filter((other) => other !== tab),
      rename: rename && samePath(rename.path, tab.path) ? null : rename,
      draftClose: draftClose && samePath(draftClose.path, tab.path) ? null : draftClose,
      pendingImport: pendingImport && samePath(pendingImport.path, tab.path) ? null : pendingImport,
      lastImport: lastImport && samePath(lastImport.path, tab.path) ? null : lastImport,
    });
    const active = this.activeTab();
    if (active?.dailyDate) this.set({ selectedDate: active.dailyDate });
  }

  // ---- The draft dialog ----

  setDraftName(value: string): void {
    if (this.state.draftClose) this.set({ draftClose: { ...this.state.draftClose, value } });
  }

  cancelDraftClose(): void {
    this.set({ draftClose: null });
  }

  discardDraft(): void {
    const draftClose = this.state.draftClose;
    if (!draftClose) return;
    this.set({ draftClose: null }, true);
    this.removeTab(draftClose.path);
  }

  async saveDraft(): Promise<void> {
    const draftClose = this.state.draftClose;
    if (!draftClose || draftClose.value.trim() === "") return;
    const ok = await this.rename(draftClose.path, draftClose.value);
    if (!ok && this.state.draftClose)
      this.set({ draftClose: { ...this.state.draftClose, error: this.state.viewMessage } });
  }

  // ---- Naming and renaming ----

  /** Opens the rename field for the active tab (F2, the title button, "Rename"). */
  startRename(): void {
    if (this.state.rename) return;
    const tab = this.activeTab();
    if (!tab) return;
    if (tab.dailyDate) {
      this.set({ viewMessage: DOCUMENT_TEXTS.dailyRename });
      return;
    }
    const value = tab.untitled ? "" : withoutSupportedEnding(fileNameOf(tab.path));
    this.set({ rename: { path: tab.path, value, error: null } });
  }

  setRenameValue(value: string): void {
    if (this.state.rename) this.set({ rename: { ...this.state.rename, value } });
  }

  cancelRename(): void {
    if (this.state.rename) this.set({ rename: null });
  }

  /** Commits the rename field (Enter, or leaving it); a commit while one runs is ignored. */
  async commitRename(): Promise<boolean> {
    const rename = this.state.rename;
    if (!rename || this.renameBusy) return false;
    this.renameBusy = true;
    try {
      return await this.rename(rename.path, rename.value);
    } finally {
      this.renameBusy = false;
    }
  }

  /** Names a draft into a file in "Notes", or renames a file; true when the tab now has the new path. */
  async rename(path: string, name: string): Promise<boolean> {
    const tab = this.tab(path);
    if (!tab) return false;
    if (tab.dailyDate) {
      this.set({ viewMessage: DOCUMENT_TEXTS.dailyRename, rename: null });
      return false;
    }
    const target = renameTarget({ path: tab.untitled ? null : tab.path, name, listed: this.port.listedFiles() });
    if (target.kind === "refused") return this.renameFailed(tab.path, target.error);
    if (target.kind === "unchanged") {
      this.set({ rename: null });
      return true;
    }
    let sent = tab.content;
    let newPath: string;
    try {
      if (tab.untitled) {
        newPath = await this.port.createFile(DRAFT_FOLDER, fileNameOf(target.target), sent);
      } else {
        const flushed = await this.flush(tab.path);
        if (!flushed.ok) return this.renameFailed(tab.path, flushed.error);
        sent = this.tab(tab.path)?.savedContent ?? sent;
        newPath = await this.port.renameFile(tab.path, target.target);
      }
    } catch (error) {
      return this.renameFailed(tab.path, failureText(error, DOCUMENT_TEXTS.renameFailed));
    }
    if (this.disposed) return true;
    this.cancelTimer(tab.path);
    this.history.move(tab.path, newPath);
    const wasActive = this.state.activePath !== null && samePath(this.state.activePath, tab.path);
    const moved = this.updateTab(
      tab.path,
      () => ({
        path: newPath,
        untitled: false,
        savedContent: sent,
        saveState: "saved",
        message: null,
        dailyDate: dailyDateFromPath(newPath),
      }),
      true,
    );
    const { lastImport, pendingImport } = this.state;
    this.set({
      activePath: wasActive ? newPath : this.state.activePath,
      lastImport: lastImport && samePath(lastImport.path, tab.path) ? { ...lastImport, path: newPath } : lastImport,
      pendingImport:
        pendingImport && samePath(pendingImport.path, tab.path) ? { ...pendingImport, path: newPath } : pendingImport,
      rename: null,
      draftClose: null,
      viewMessage: DOCUMENT_TEXTS.renamed,
    });
    // Text typed while the name was being written is saved under the new name.
    if (moved && this.tab(newPath) && isDirty(this.tab(newPath)!)) this.schedule(newPath);
    return true;
  }

  private renameFailed(path: string, error: string): false {
    const rename = this.state.rename;
    this.set({
      viewMessage: error,
      rename: rename && samePath(rename.path, path) ? { ...rename, error } : rename,
    });
    return false;
  }

  // ---- Removing ----

  /** Moves the active file to Workspace recovery after asking. */
  async remove(): Promise<void> {
    const tab = this.activeTab();
    if (!tab || tab.untitled || tab.dailyDate) return;
    if (!(await this.environment.confirm(DOCUMENT_TEXTS.removeQuestion(tab.path)))) return;
    const flushed = await this.flush(tab.path);
    if (!flushed.ok) {
      this.set({ viewMessage: flushed.error });
      return;
    }
    try {
      const recoveryPath = await this.port.deleteFile(tab.path);
      this.removeTab(tab.path);
      this.set({ viewMessage: DOCUMENT_TEXTS.removed(recoveryPath) });
    } catch (error) {
      this.set({ viewMessage: shownFailure(error, DOCUMENT_TEXTS.removeFailed) });
    }
  }

  // ---- Outside changes ----

  /** Handles one outside change; changes are handled one after another, in arrival order. */
  externalChange(event: WorkspaceChangeEvent): Promise<void> {
    const handled = this.changes.then(() => this.handleChange(event));
    this.changes = handled.catch(() => undefined);
    return handled;
  }

  private async handleChange(event: WorkspaceChangeEvent): Promise<void> {
    const tab = this.tab(event.relativePath);
    if (!tab || tab.untitled || this.disposed) return;
    this.cancelTimer(tab.path);
    if (event.kind === "removed") {
      this.updateTab(tab.path, () => ({ conflict: { kind: "removed", external: "" }, missing: true }));
      return;
    }
    try {
      const read = tab.dailyDate ? await this.port.reloadDaily(tab.dailyDate) : await this.port.readFile(tab.path);
      if (this.disposed) return;
      this.updateTab(tab.path, (current) =>
        isDirty(current)
          ? {
              conflict: { kind: "changed", external: read.content },
              missing: false,
              writable: read.writableAsUtf8,
              encoding: read.encoding,
            }
          : {
              content: read.content,
              savedContent: read.content,
              conflict: null,
              missing: false,
              writable: read.writableAsUtf8,
              encoding: read.encoding,
            },
      );
    } catch (error) {
      this.updateTab(tab.path, () => ({
        message: shownFailure(error, DOCUMENT_TEXTS.rereadFailed),
        saveState: "failed",
      }));
    }
  }

  // ---- Conflict resolution (the active tab's dialog) ----

  /** "Reload external version": the text on disk replaces the edits. */
  reloadExternal(path: string): void {
    this.updateTab(path, (tab) => ({
      content: tab.conflict?.external ?? tab.content,
      savedContent: tab.conflict?.external ?? tab.savedContent,
      conflict: null,
      missing: false,
      saveState: "idle",
    }));
  }

  /** "Keep current version" / "Recreate file": the editor's text is written over whatever is on disk. */
  async keepCurrent(path: string): Promise<void> {
    const answer = await this.flush(path, true);
    if (!answer.ok) this.set({ viewMessage: answer.error });
  }

  /** "Save current version as a copy": writes a copy, closes the conflicted tab and opens the copy. */
  async saveCopy(path: string): Promise<void> {
    const tab = this.tab(path);
    if (!tab) return;
    let copyPath: string;
    if (tab.dailyDate) {
      try {
        copyPath = await this.port.saveNoteCopy(tab.dailyDate, tab.content);
      } catch (error) {
        this.set({ viewMessage: failureText(error) });
        return;
      }
    } else {
      try {
        copyPath = await this.port.saveFileCopy(tab.path, tab.content);
      } catch (error) {
        this.set({ viewMessage: shownFailure(error, DOCUMENT_TEXTS.copyFailed) });
        return;
      }
    }
    this.removeTab(tab.path);
    await this.open(copyPath);
    this.set({ viewMessage: DOCUMENT_TEXTS.copySaved(copyPath) });
  }

  // ---- Import ----

  /** Checks a picked file and replaces the active note with it (asking first when the note has text). */
  async importFile(file: { name: string; size: number; type: string; text(): Promise<string> }): Promise<void> {
    const tab = this.activeTab();
    if (!tab || !tab.writable) return;
    try {
      const problem = importFileProblem(file);
      if (problem) throw new Error(problem);
      const checked = importedText(await file.text());
      if (!checked.ok) throw new Error(checked.error);
      const current = this.tab(tab.path);
      if (!current) return;
      if (current.content !== "") {
        this.set({ pendingImport: { path: current.path, text: checked.text, fileName: file.name } });
        return;
      }
      this.applyImport(current.path, checked.text, file.name);
    } catch (error) {
      this.set({ viewMessage: failureText(error, DOCUMENT_TEXTS.importFailed) });
    }
  }

  confirmImport(): void {
    const pending = this.state.pendingImport;
    if (!pending) return;
    this.set({ pendingImport: null }, true);
    this.applyImport(pending.path, pending.text, pending.fileName);
  }

  cancelImport(): void {
    this.set({ pendingImport: null });
  }

  private applyImport(path: string, text: string, fileName: string): void {
    const tab = this.tab(path);
    if (!tab) return;
    this.set({ lastImport: { path: tab.path, previous: tab.content } }, true);
    this.edit(tab.path, text);
    this.set({ viewMessage: DOCUMENT_TEXTS.imported(fileName) });
  }

  /** Puts back the text an import replaced. */
  undoImport(): void {
    const last = this.state.lastImport;
    if (!last || !this.tab(last.path)) return;
    this.set({ lastImport: null }, true);
    this.edit(last.path, last.previous);
    this.set({ viewMessage: DOCUMENT_TEXTS.importUndone });
  }

  // ---- Daily template, toolbar, messages ----

  /** Fills the blank daily note with the template, as an ordinary edit. */
  async insertTemplate(): Promise<void> {
    const tab = this.activeTab();
    if (!tab?.dailyDate) return;
    try {
      const template = await this.port.getDailyTemplate();
      this.edit(tab.path, template, { start: template.length, end: template.length });
    } catch (error) {
      this.set({ viewMessage: shownFailure(error, DOCUMENT_TEXTS.templateFailed) });
    }
  }

  toggleToolbar(): void {
    this.set({ toolbarShown: !this.state.toolbarShown });
  }

  setViewMessage(message: string | null): void {
    this.set({ viewMessage: message });
  }
}
