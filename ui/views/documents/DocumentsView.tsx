import { useEffect, useId, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { Download, FileText, Plus, Trash2, Upload, X } from "lucide-react";
import { dailyFullDate, localDateKey } from "../../state/domain/dailyNotes";
import { downloadText } from "../../shared/downloadText";
import { conflictCopiesOf } from "../../state/domain/syncConflicts";
import { ConflictCopyBanner } from "./ConflictCopyBanner";
import { ConflictDialog, DraftDialog, ReplaceDialog } from "./DocumentDialogs";
import { DocumentsModel } from "./documentsModel";
import { controllerPort, tabsFlush } from "./documentsPort";
import { isDirty, messageLines, tabLabel, tabTooltip, downloadBaseName, type DocumentTab } from "./tabs";
import { NoteEditorPane } from "./NoteEditorPane";
import type { NoteEditorCallbacks, NoteEditorTab } from "./noteEditor";
import { DOCUMENT_TEXTS, IMPORT_ACCEPT } from "./texts";
import type { TextEditorHandle } from "../../shared/textEditorHandle";
import type { DocumentsViewProps, EditorSlot } from "./types";

const actionButton =
  "inline-flex items-center gap-1.5 rounded-md border border-slate-300 px-2.5 py-1 text-xs font-medium text-slate-700 hover:bg-slate-100 disabled:cursor-not-allowed disabled:opacity-50 dark:border-slate-700 dark:text-slate-200 dark:hover:bg-slate-800";

/**
 * The "workspace" view: the tab row, the header with its actions, the message line, the editor and
 * the calendar column. Everything it does lives in `DocumentsModel`; this component draws it.
 */
export function DocumentsView(props: DocumentsViewProps) {
  const { controller, commands, focusMode, onFocusModeChange, onActiveFileChange, calendarVisible, onToggleCalendar } =
    props;
  const confirm = props.confirm;
  const [model] = useState(
    () =>
      new DocumentsModel({
        port: controllerPort(controller),
        confirm: (message) => (confirm ? confirm(message) : window.confirm(message)),
      }),
  );
  const state = useSyncExternalStore(model.subscribe, model.getState, model.getState);
  const port = useMemo(() => controllerPort(controller), [controller]);
  const section = useRef<HTMLElement>(null);
  const editor = useRef<TextEditorHandle | null>(null);
  const importInput = useRef<HTMLInputElement>(null);

  // Life: today's note, the flush registration, outside changes, page hiding and leaving.
  useEffect(() => {
    void model.start();
    const unregister = controller.registerFlush("workspace-tabs", tabsFlush(model));
    const unsubscribe = controller.subscribeToChanges((event) => void model.externalChange(event));
    const onVisibility = () => {
      if (document.visibilityState === "hidden") void model.saveQuietly();
    };
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      if (!model.hasUnsavedText()) return;
      event.preventDefault();
      event.returnValue = "";
    };
    document.addEventListener("visibilitychange", onVisibility);
    // The desktop window asks the page itself before it closes; only a browser tab needs this.
    if (!controller.native) window.addEventListener("beforeunload", onBeforeUnload);
    return () => {
      unregister();
      unsubscribe();
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("beforeunload", onBeforeUnload);
      model.dispose();
    };
  }, [controller, model]);

  // Commands from the shell and other features.
  useEffect(
    () =>
      commands.subscribe((command) => {
        if (command.type === "open-path") void model.open(command.path);
        else if (command.type === "new-draft") model.newDraft();
        else if (command.type === "close-tab") void model.closeActive();
        else model.cycle(command.direction);
      }),
    [commands, model],
  );

  const active = state.tabs.find((tab) => tab.path === state.activePath) ?? null;
  // The active tab's conflict copies, read as one text so that a listing re-renders only when they change.
  const copiesPath = active && !active.untitled ? active.path : null;
  const selectCopies = () =>
    copiesPath === null
      ? ""
      : conflictCopiesOf(controller.getSnapshot().files, copiesPath)
          .map((file) => file.relativePath)
          .join("\n");
  const activeCopiesKey = useSyncExternalStore(controller.subscribe, selectCopies, selectCopies);
  const activeCopies = useMemo(() => (activeCopiesKey ? activeCopiesKey.split("\n") : []), [activeCopiesKey]);
  const activeFile = active && !active.untitled ? active.path : null;
  useEffect(() => onActiveFileChange(activeFile), [activeFile, onActiveFileChange]);
  const { onSelectedDateChange } = props;
  useEffect(() => onSelectedDateChange?.(state.selectedDate), [state.selectedDate, onSelectedDateChange]);

  // F2 renames, while this view is the one shown.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "F2" || section.current?.closest("[hidden]")) return;
      event.preventDefault();
      model.startRename();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [model]);

  const editorCallbacks = useMemo<NoteEditorCallbacks>(
    () => ({
      onChange: (path, text, selection, blank) => model.typed(path, text, selection, blank),
      onRemember: (path, start, end, scrollTop) => model.remember(path, start, end, scrollTop),
      onUndo: (path) => void model.undo(path),
      onRedo: (path) => void model.redo(path),
    }),
    [model],
  );
  const editorTab = useMemo<NoteEditorTab | null>(
    () =>
      active
        ? {
            path: active.path,
            text: active.content,
            readOnly: !active.writable || active.missing,
            cursorStart: active.cursorStart,
            cursorEnd: active.cursorEnd,
            scrollTop: active.scrollTop,
          }
        : null,
    // The remembered selection matters only when a tab is first shown.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [active?.path, active?.content, active?.writable, active?.missing],
  );
  const openPaths = useMemo(() => state.tabs.map((tab) => tab.path), [state.tabs.map((tab) => tab.path).join("\n")]); // eslint-disable-line react-hooks/exhaustive-deps

  const editorSlot = useMemo<EditorSlot | null>(
    () =>
      active
        ? {
            path: active.path,
            text: active.content,
            writable: active.writable && !active.missing,
            editor,
            onEdit: (text, selection) => model.edit(active.path, text, selection),
            onUndo: () => void model.undo(active.path),
            onRedo: () => void model.redo(active.path),
            onOpen: (path) => model.open(path),
            onMessage: (text) => model.setViewMessage(text),
          }
        : null,
    [active, model],
  );

  const now = new Date();
  const messages = messageLines(active?.message, state.viewMessage);
  const canUndoImport = active !== null && state.lastImport !== null && state.lastImport.path === active.path;

  return (
    <section
      ref={section}
      aria-label="Documents"
      className="flex min-w-0 flex-1 shrink-0 flex-col lg:min-h-0 lg:shrink"
    >
      <div className={`relative flex min-w-0 flex-1 flex-col lg:min-h-0 ${focusMode ? "" : "gap-3 p-4"}`}>
        {!focusMode && <TabRow tabs={state.tabs} activePath={state.activePath} now={now} model={model} />}

        {focusMode ? (
          <button
            type="button"
            className={`${actionButton} absolute right-4 top-3 z-10 bg-white dark:bg-slate-900`}
            onClick={() => onFocusModeChange(false)}
          >
            {DOCUMENT_TEXTS.exitFocus}
          </button>
        ) : (
          <Header
            tab={active}
            model={model}
            rename={state.rename}
            calendarVisible={calendarVisible}
            onToggleCalendar={onToggleCalendar}
            onFocus={() => onFocusModeChange(true)}
            onImport={() => importInput.current?.click()}
          />
        )}

        {messages.length > 0 && (
          <div
            role="status"
            className="flex items-center gap-3 rounded-lg bg-blue-50 px-3 py-2 text-sm text-blue-900 dark:bg-blue-950/60 dark:text-blue-100"
          >
            <span className="flex min-w-0 flex-1 flex-col break-words">
              {messages.map((line) => (
                <span key={line}>{line}</span>
              ))}
            </span>
            {canUndoImport && (
              <button type="button" className="font-semibold underline" onClick={() => model.undoImport()}>
                {DOCUMENT_TEXTS.undo}
              </button>
            )}
          </div>
        )}

        {active ? (
          <div
            className={
              focusMode
                ? "flex flex-1 flex-col lg:min-h-0"
                : "flex flex-1 flex-col gap-3 rounded-xl border border-slate-200 bg-white p-3 lg:min-h-0 dark:border-slate-800 dark:bg-slate-900"
            }
          >
            {!focusMode && state.toolbarShown && active.writable && editorSlot && props.renderToolbar?.(editorSlot)}
            {activeCopies.length > 0 && (
              <ConflictCopyBanner
                tabPath={active.path}
                copies={activeCopies}
                model={model}
                port={port}
                onOpen={(path) => void model.open(path)}
                onMessage={(text) => model.setViewMessage(text)}
              />
            )}
            {!active.writable && (
              <p className="rounded-lg bg-amber-50 px-3 py-2 text-sm text-amber-900 dark:bg-amber-950/60 dark:text-amber-100">
                {DOCUMENT_TEXTS.readOnlyBanner}
              </p>
            )}
            {editorTab && (
              <NoteEditorPane
                tab={editorTab}
                openPaths={openPaths}
                focusMode={focusMode}
                label={DOCUMENT_TEXTS.editorName}
                callbacks={editorCallbacks}
                handle={editor}
              />
            )}
            {!focusMode && editorSlot && props.renderTasksAndLinks?.(editorSlot)}
          </div>
        ) : (
          <p className="flex flex-1 items-center justify-center rounded-xl border border-dashed border-slate-300 p-8 text-center text-sm text-slate-500 dark:border-slate-700 dark:text-slate-400">
            {DOCUMENT_TEXTS.emptyEditor}
          </p>
        )}
      </div>

      <input
        ref={importInput}
        type="file"
        accept={IMPORT_ACCEPT}
        hidden
        aria-hidden="true"
        tabIndex={-1}
        data-testid="import-file"
        onChange={(event) => {
          const file = event.target.files?.[0];
          event.target.value = "";
          if (file) void model.importFile(file);
        }}
      />

      {active?.conflict && (
        <ConflictDialog
          tab={active}
          onReload={() => model.reloadExternal(active.path)}
          onClose={() => void model.close(active.path)}
          onCopy={() => void model.saveCopy(active.path)}
          onKeep={() => void model.keepCurrent(active.path)}
        />
      )}
      {state.pendingImport && (
        <ReplaceDialog onCancel={() => model.cancelImport()} onReplace={() => model.confirmImport()} />
      )}
      {state.draftClose && (
        <DraftDialog
          value={state.draftClose.value}
          error={state.draftClose.error}
          onChange={(value) => model.setDraftName(value)}
          onCancel={() => model.cancelDraftClose()}
          onDiscard={() => model.discardDraft()}
          onSave={() => void model.saveDraft()}
        />
      )}
    </section>
  );
}

function TabRow({
  tabs,
  activePath,
  now,
  model,
}: {
  tabs: DocumentTab[];
  activePath: string | null;
  now: Date;
  model: DocumentsModel;
}) {
  // Labels depend on the paths and the day only: typing does not format dates again.
  const day = localDateKey(now);
  const names = tabs.map((tab) => `${tab.untitled ? "u" : "f"}${tab.path}`).join("\n");
  // eslint-disable-next-line react-hooks/exhaustive-deps -- keyed by what the labels read
  const labels = useMemo(() => new Map(tabs.map((tab) => [tab.path, tabLabel(tabs, tab, now)])), [names, day]);
  // The tab list owns only the tabs: each close button stands beside its tab, outside the list.
  const idBase = useId();
  const tabId = (index: number) => `${idBase}tab${index}`;
  return (
    <div className="flex min-w-0 items-end gap-1 overflow-x-auto border-b border-slate-200 pl-10 dark:border-slate-800 lg:pl-0">
      <button
        type="button"
        title={DOCUMENT_TEXTS.newTab}
        aria-label={DOCUMENT_TEXTS.newTab}
        onClick={() => model.newDraft()}
        className="mb-1 shrink-0 rounded-md p-1.5 text-slate-500 hover:bg-slate-100 hover:text-slate-800 dark:text-slate-400 dark:hover:bg-slate-800 dark:hover:text-slate-100"
      >
        <Plus aria-hidden="true" className="h-4 w-4" />
      </button>
      {tabs.length === 0 && (
        <span className="mb-2 text-xs text-slate-500 dark:text-slate-400">{DOCUMENT_TEXTS.noTabs}</span>
      )}
      <div role="tablist" aria-label="Open documents" aria-owns={tabs.map((_, index) => tabId(index)).join(" ")} />
      <div className="flex min-w-0 items-end gap-1">
        {tabs.map((tab, index) => {
          const label = labels.get(tab.path) ?? tabLabel(tabs, tab, now);
          const selected = tab.path === activePath;
          return (
            <div
              key={tab.path}
              className={`group flex min-w-[120px] max-w-[220px] items-center rounded-t-lg border border-b-0 text-sm ${
                selected
                  ? "relative top-px border-slate-200 bg-white text-slate-900 shadow-sm dark:border-slate-700 dark:bg-slate-900 dark:text-slate-100"
                  : "border-transparent text-slate-500 hover:bg-slate-100 dark:text-slate-400 dark:hover:bg-slate-800/60"
              }`}
            >
              <button
                type="button"
                role="tab"
                id={tabId(index)}
                aria-selected={selected}
                title={tabTooltip(tab)}
                onClick={() => model.activate(tab.path)}
                className="min-w-0 flex-1 truncate px-3 py-1.5 text-left"
              >
                {label}
                {isDirty(tab) ? " •" : ""}
                {tab.conflict ? " !" : ""}
              </button>
              <button
                type="button"
                title={DOCUMENT_TEXTS.closeTab}
                aria-label={`Close ${label}`}
                onClick={() => void model.close(tab.path)}
                className="mr-1 flex h-6 w-6 shrink-0 items-center justify-center rounded text-slate-500 hover:bg-slate-200 hover:text-slate-700 dark:hover:bg-slate-700 dark:hover:text-slate-100"
              >
                <X aria-hidden="true" className="h-3.5 w-3.5" />
              </button>
            </div>
          );
        })}
      </div>
    </div>
  );
}

interface HeaderProps {
  tab: DocumentTab | null;
  model: DocumentsModel;
  rename: { path: string; value: string; error: string | null } | null;
  calendarVisible: boolean;
  onToggleCalendar(): void;
  onFocus(): void;
  onImport(): void;
}

function Header({ tab, model, rename, calendarVisible, onToggleCalendar, onFocus, onImport }: HeaderProps) {
  const renaming = tab !== null && rename !== null && rename.path === tab.path;
  const download = (ending: ".md" | ".txt") => {
    if (!tab) return;
    const type = ending === ".md" ? "text/markdown;charset=utf-8" : "text/plain;charset=utf-8";
    downloadText(downloadBaseName(tab) + ending, tab.content, type);
  };
  return (
    <header className="flex flex-wrap items-start justify-between gap-3">
      <div className="flex min-w-0 flex-1 basis-64 items-start gap-2">
        <FileText aria-hidden="true" className="mt-1 h-5 w-5 shrink-0 text-slate-400" />
        <div className="min-w-0 flex-1">
          <div className="flex min-w-0 items-center gap-3">
            {renaming ? (
              <RenameField
                value={rename.value}
                onChange={(value) => model.setRenameValue(value)}
                onCommit={() => void model.commitRename()}
                onCancel={() => model.cancelRename()}
              />
            ) : tab === null ? (
              <h2 className="truncate text-base font-semibold">{DOCUMENT_TEXTS.noDocument}</h2>
            ) : tab.dailyDate ? (
              <h2 className="break-all text-base font-semibold">{tab.path}</h2>
            ) : (
              <button
                type="button"
                title={DOCUMENT_TEXTS.renameTooltip}
                onClick={() => model.startRename()}
                className="min-w-0 break-all rounded text-left text-base font-semibold hover:underline"
              >
                {tab.untitled ? DOCUMENT_TEXTS.draftTitleButton : tab.path}
              </button>
            )}
            {tab && <SaveState tab={tab} />}
          </div>
          {renaming && rename.error && <p className="mt-1 text-sm text-red-600 dark:text-red-400">{rename.error}</p>}
          {tab?.dailyDate && (
            <p className="text-sm text-slate-500 dark:text-slate-400">{dailyFullDate(tab.dailyDate)}</p>
          )}
        </div>
      </div>
      <div className="flex flex-wrap items-center gap-2">
        {tab && (
          <>
            <button type="button" className={actionButton} onClick={() => model.toggleToolbar()}>
              {DOCUMENT_TEXTS.toolbar}
            </button>
            {tab.dailyDate && model.isBlank(tab.content) && (
              <button type="button" className={actionButton} onClick={() => void model.insertTemplate()}>
                {DOCUMENT_TEXTS.template}
              </button>
            )}
            <button type="button" className={actionButton} onClick={() => download(".md")}>
              <Download aria-hidden="true" className="h-3.5 w-3.5" />
              {DOCUMENT_TEXTS.md}
            </button>
            <button type="button" className={actionButton} onClick={() => download(".txt")}>
              <Download aria-hidden="true" className="h-3.5 w-3.5" />
              {DOCUMENT_TEXTS.txt}
            </button>
            <button type="button" className={actionButton} disabled={!tab.writable} onClick={onImport}>
              <Upload aria-hidden="true" className="h-3.5 w-3.5" />
              {DOCUMENT_TEXTS.import}
            </button>
            {!tab.dailyDate && (
              <button type="button" className={actionButton} onClick={() => model.startRename()}>
                {DOCUMENT_TEXTS.rename}
              </button>
            )}
            {!tab.dailyDate && !tab.untitled && (
              <button
                type="button"
                className={`${actionButton} border-red-300 text-red-700 hover:bg-red-50 dark:border-red-800 dark:text-red-300 dark:hover:bg-red-950`}
                onClick={() => void model.remove()}
              >
                <Trash2 aria-hidden="true" className="h-3.5 w-3.5" />
                {DOCUMENT_TEXTS.remove}
              </button>
            )}
            <button type="button" className={actionButton} onClick={onToggleCalendar}>
              {calendarVisible ? DOCUMENT_TEXTS.hideCalendar : DOCUMENT_TEXTS.calendar}
            </button>
          </>
        )}
        <button type="button" className={actionButton} onClick={onFocus}>
          {DOCUMENT_TEXTS.focus}
        </button>
      </div>
    </header>
  );
}

function SaveState({ tab }: { tab: DocumentTab }) {
  if (tab.saveState === "saving")
    return <span className="shrink-0 text-xs text-slate-500 dark:text-slate-400">{DOCUMENT_TEXTS.saving}</span>;
  if (tab.saveState === "saved")
    return (
      <span className="shrink-0 text-xs font-medium text-green-600 dark:text-green-400">{DOCUMENT_TEXTS.saved}</span>
    );
  if (tab.saveState === "failed")
    return (
      <span className="shrink-0 text-xs font-medium text-red-600 dark:text-red-400">{DOCUMENT_TEXTS.saveFailed}</span>
    );
  return null;
}

function RenameField({
  value,
  onChange,
  onCommit,
  onCancel,
}: {
  value: string;
  onChange(value: string): void;
  onCommit(): void;
  onCancel(): void;
}) {
  const field = useRef<HTMLInputElement>(null);
  const abandoned = useRef(false);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  return (
    <input
      ref={field}
      aria-label={DOCUMENT_TEXTS.renameFieldName}
      value={value}
      onChange={(event) => onChange(event.target.value)}
      onKeyDown={(event) => {
        if (event.key === "Enter") {
          event.preventDefault();
          onCommit();
        } else if (event.key === "Escape") {
          event.preventDefault();
          abandoned.current = true;
          onCancel();
        }
      }}
      onBlur={() => {
        if (!abandoned.current) onCommit();
      }}
      className="min-w-0 flex-1 rounded-md border border-blue-400 bg-white px-2 py-1 text-base font-semibold text-slate-900 outline-none dark:bg-slate-950 dark:text-slate-100"
    />
  );
}
