import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { PanelLeftOpen } from "lucide-react";
import { WorkspaceUpdates } from "../../state/core/react";
import type { WorkspaceStateController } from "../../state/core/workspaceController";
import { CalendarPanel } from "../calendar";
import { dailyNotePath, localDateKey } from "../../state/domain/dailyNotes";
import { createDocumentCommands, DocumentsView, type DocumentCommand, type DocumentCommandSender } from "../documents";
import { TreeView } from "../tree";
import { DocumentTasksAndLinks, MarkdownToolbar } from "../markdown";
import { FileContextMenu, type ContextMenuRecord } from "./FileContextMenu";
import { afterNextPaint } from "./lazyModule";
import { LazyBoardView, LazySettingsView, preloadLaterParts } from "./LazyViews";
import { effectivePanels, readPanelState, writePanelState, type PanelState, type PanelStorage } from "./panelState";
import { shortcutAction } from "./shortcuts";
import { Sidebar } from "./Sidebar";
import type { ShellState, ShellView } from "./types";
import { WarningBanner } from "./WarningBanner";

/** Identity of the Workspace: its folder, or a fixed name for browser storage. */
function workspaceIdentity(state: Pick<ShellState, "workspaceStatus">): string {
  return state.workspaceStatus?.path ?? "browser-workspace";
}

interface MainLayoutProps {
  state: ShellState;
  controller: WorkspaceStateController;
  /** Where the panel record is kept; the page's localStorage in the app. */
  panelStorage: PanelStorage | null;
}

/**
 * The normal window: sidebar (with the tree), the two views (the documents view always mounted with
 * the calendar beside it, the board from its first showing on), the warning banner, the settings
 * panel and the file context menu, plus the global keyboard shortcuts. It only composes the features; they read the controller themselves.
 */
export function MainLayout({ state, controller, panelStorage }: MainLayoutProps) {
  const [view, setView] = useState<ShellView>("workspace");
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [focusMode, setFocusMode] = useState(false);
  const [panelState, setPanelState] = useState<PanelState>(() => readPanelState(panelStorage));
  const [activeFilePath, setActiveFilePath] = useState<string | null>(null);
  // The documents view's selected date, shown by the calendar beside it.
  const [selectedDate, setSelectedDate] = useState(() => localDateKey());
  const [contextMenu, setContextMenu] = useState<ContextMenuRecord | null>(null);

  useEffect(() => {
    writePanelState(panelStorage, panelState);
  }, [panelStorage, panelState]);

  // The board and the settings panel are not on the first screen: their code loads right after it
  // is drawn, so that opening either shows it at once.
  useEffect(() => afterNextPaint(preloadLaterParts), []);
  // The board mounts when first shown and then stays, hidden while the other view is shown.
  const [boardShown, setBoardShown] = useState(view === "board");
  if (view === "board" && !boardShown) setBoardShown(true);

  const panels = effectivePanels(panelState, focusMode);
  // The file tree and the calendar follow the Workspace in the background (the calendar not at all
  // while the board is shown); the hidden board waits until it is shown again. The tasks-and-links
  // panel stays at once: what its buttons do depends on the files it lists.
  const documentsUpdates = view === "workspace" ? "in-background" : "when-shown";
  const identity = workspaceIdentity(state);

  // A new Workspace gets fresh views; nothing that names a file of the old one may linger. This is
  // reset while rendering, before the new views mount and report their own active file.
  // The documents view's command channel is one per Workspace too.
  const [shownIdentity, setShownIdentity] = useState(identity);
  const [commands, setCommands] = useState(createDocumentCommands);
  if (shownIdentity !== identity) {
    setShownIdentity(identity);
    setActiveFilePath(null);
    setSelectedDate(localDateKey());
    setContextMenu(null);
    setCommands(createDocumentCommands());
  }

  const changeView = useCallback((next: ShellView) => {
    setSettingsOpen(false);
    setFocusMode(false);
    setView(next);
  }, []);

  /**
   * What the shell and other features send through: opening a file or a new draft first shows the
   * documents view (a new draft also closes the settings panel).
   */
  const documents = useMemo<DocumentCommandSender>(
    () => ({
      send(command: DocumentCommand) {
        if (command.type === "open-path" || command.type === "new-draft") {
          if (command.type === "new-draft") setSettingsOpen(false);
          setFocusMode(false);
          setView("workspace");
        }
        commands.send(command);
      },
    }),
    [commands],
  );
  const openFile = useCallback((path: string) => documents.send({ type: "open-path", path }), [documents]);
  // Picking a date selects it and opens its note through the documents view's open flow.
  const selectDate = useCallback(
    (date: string) => {
      setSelectedDate(date);
      openFile(dailyNotePath(date));
    },
    [openFile],
  );

  // The key listener is installed once; it reads the latest view and panel flag through a ref.
  const latest = useRef({ view, settingsOpen });
  latest.current = { view, settingsOpen };

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const action = shortcutAction(event);
      if (action === null) return;
      event.preventDefault();
      if (action === "new-tab") {
        documents.send({ type: "new-draft" });
        return;
      }
      const { view: currentView, settingsOpen: panelOpen } = latest.current;
      if (currentView !== "workspace" || panelOpen) return;
      if (action === "close-tab") documents.send({ type: "close-tab" });
      else documents.send({ type: "cycle-tab", direction: action === "next-tab" ? "next" : "previous" });
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [documents]);
  const onToggleCalendar = useCallback(
    () => setPanelState((current) => ({ ...current, rightVisible: !current.rightVisible })),
    [],
  );
  const closeContextMenu = useCallback(() => setContextMenu(null), []);
  const closeSettings = useCallback(() => setSettingsOpen(false), []);
  const openContextMenu = useCallback((path: string, x: number, y: number) => setContextMenu({ path, x, y }), []);

  return (
    <>
      <div className="flex h-screen min-h-[520px] w-full overflow-hidden bg-slate-50 text-slate-900 dark:bg-slate-950 dark:text-slate-100">
        {panels.leftVisible && (
          <Sidebar
            key={identity}
            currentView={view}
            workspaceName={state.data.workspace.name}
            onViewChange={changeView}
            onOpenSettings={() => setSettingsOpen(true)}
            onCollapse={() => setPanelState((current) => ({ ...current, leftVisible: false }))}
            workspaceSection={
              <WorkspaceUpdates value="in-background">
                <TreeView
                  controller={controller}
                  documents={documents}
                  workspaceIdentity={identity}
                  activeFilePath={activeFilePath}
                  onFileContextMenu={openContextMenu}
                />
              </WorkspaceUpdates>
            }
          />
        )}

        <main className="relative flex min-w-0 flex-1 flex-col overflow-hidden">
          {!focusMode && !panelState.leftVisible && (
            <button
              type="button"
              title="Show sidebar"
              aria-label="Show sidebar"
              onClick={() => setPanelState((current) => ({ ...current, leftVisible: true }))}
              className="absolute left-3 top-3 z-20 rounded-lg border border-slate-200 bg-white p-2 text-slate-600 shadow-sm hover:bg-slate-100 dark:border-slate-700 dark:bg-slate-900 dark:text-slate-300 dark:hover:bg-slate-800"
            >
              <PanelLeftOpen aria-hidden="true" className="h-4 w-4" />
            </button>
          )}

          <WarningBanner
            lastError={state.lastError}
            warnings={state.warnings}
            onDismiss={() => controller.clearError()}
          />

          <div
            hidden={view !== "workspace"}
            aria-hidden={view !== "workspace"}
            className="min-h-0 flex-1 overflow-y-auto lg:flex lg:flex-row lg:overflow-hidden"
          >
            <DocumentsView
              key={identity}
              controller={controller}
              commands={commands}
              focusMode={focusMode && view === "workspace"}
              onFocusModeChange={setFocusMode}
              onActiveFileChange={setActiveFilePath}
              calendarVisible={panels.rightVisible}
              onToggleCalendar={onToggleCalendar}
              onSelectedDateChange={setSelectedDate}
              renderToolbar={(editor) => <MarkdownToolbar {...editor} />}
              renderTasksAndLinks={(editor) => <DocumentTasksAndLinks controller={controller} {...editor} />}
            />
            {panels.rightVisible && (
              <div className="shrink-0 px-4 pb-4 lg:w-[280px] lg:py-4 lg:pl-0">
                <WorkspaceUpdates value={documentsUpdates}>
                  <CalendarPanel
                    key={`calendar ${identity}`}
                    controller={controller}
                    selectedDate={selectedDate}
                    onSelectDate={selectDate}
                  />
                </WorkspaceUpdates>
              </div>
            )}
          </div>
          <div hidden={view !== "board"} aria-hidden={view !== "board"} className="flex min-h-0 flex-1 flex-col">
            <WorkspaceUpdates value={view === "board" ? "at-once" : "when-shown"}>
              {boardShown && <LazyBoardView key={identity} controller={controller} />}
            </WorkspaceUpdates>
          </div>
        </main>

        {contextMenu && <FileContextMenu menu={contextMenu} onClose={closeContextMenu} onOpenFile={openFile} />}
      </div>

      {settingsOpen && <LazySettingsView controller={controller} onClose={closeSettings} />}
    </>
  );
}
