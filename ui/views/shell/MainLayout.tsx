import { useCallback, useEffect, useRef, useState } from 'react';
import { PanelLeftOpen } from 'lucide-react';
import { FileContextMenu, type ContextMenuRecord } from './FileContextMenu';
import { effectivePanels, readPanelState, writePanelState, type PanelState, type PanelStorage } from './panelState';
import { BoardPlaceholder, DocumentsPlaceholder, SettingsPanelPlaceholder } from './Placeholders';
import {
  acknowledgeCounter,
  acknowledgeRequest,
  nextCounter,
  nextRequestId,
  type CycleDirection,
  type CycleTabRequest,
  type OpenRequest,
} from './requests';
import { shortcutAction } from './shortcuts';
import { Sidebar } from './Sidebar';
import { STORAGE_HEALTH_LABELS, type StorageHealth } from '../../state/workspaceController';
import type { ShellOperations, ShellState, ShellView } from './types';
import { WarningBanner } from './WarningBanner';

/** Identity of the Workspace: its folder, or a fixed name for browser storage. */
export function workspaceIdentity(state: Pick<ShellState, 'workspaceStatus'>): string {
  return state.workspaceStatus?.path ?? 'browser-workspace';
}

export interface MainLayoutProps {
  state: ShellState & { storageHealth?: string };
  controller: ShellOperations;
  /** Where the panel record is kept; the page's localStorage in the app. */
  panelStorage: PanelStorage | null;
}

/**
 * The normal window: sidebar, the two views (both always mounted), the warning banner, the
 * settings panel and the file context menu, plus the global keyboard shortcuts.
 */
export function MainLayout({ state, controller, panelStorage }: MainLayoutProps) {
  const [view, setView] = useState<ShellView>('workspace');
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [focusMode, setFocusMode] = useState(false);
  const [panelState, setPanelState] = useState<PanelState>(() => readPanelState(panelStorage));
  const [openRequest, setOpenRequest] = useState<OpenRequest | null>(null);
  const [newDraftRequest, setNewDraftRequest] = useState(0);
  const [closeTabRequest, setCloseTabRequest] = useState(0);
  const [cycleTabRequest, setCycleTabRequest] = useState<CycleTabRequest | null>(null);
  const [activeFilePath, setActiveFilePath] = useState<string | null>(null);
  const [contextMenu, setContextMenu] = useState<ContextMenuRecord | null>(null);

  useEffect(() => {
    writePanelState(panelStorage, panelState);
  }, [panelStorage, panelState]);

  const panels = effectivePanels(panelState, focusMode);
  const identity = workspaceIdentity(state);

  // A new Workspace gets fresh views; nothing that names a file of the old one may linger. This is
  // reset while rendering, before the new views mount and report their own active file.
  const [shownIdentity, setShownIdentity] = useState(identity);
  if (shownIdentity !== identity) {
    setShownIdentity(identity);
    setActiveFilePath(null);
    setContextMenu(null);
  }

  const changeView = useCallback((next: ShellView) => {
    setSettingsOpen(false);
    setFocusMode(false);
    setView(next);
  }, []);

  const openFile = useCallback((path: string) => {
    setFocusMode(false);
    setView('workspace');
    setOpenRequest((pending) => ({ path, id: nextRequestId(pending) }));
  }, []);

  const newDraft = useCallback(() => {
    setSettingsOpen(false);
    setFocusMode(false);
    setView('workspace');
    setNewDraftRequest((pending) => nextCounter(pending));
  }, []);

  // The key listener is installed once; it reads the latest view and panel flag through a ref.
  const latest = useRef({ view, settingsOpen });
  latest.current = { view, settingsOpen };

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const action = shortcutAction(event);
      if (action === null) return;
      event.preventDefault();
      if (action === 'new-tab') {
        newDraft();
        return;
      }
      const { view: currentView, settingsOpen: panelOpen } = latest.current;
      if (currentView !== 'workspace' || panelOpen) return;
      if (action === 'close-tab') {
        setCloseTabRequest((pending) => nextCounter(pending));
      } else {
        const direction: CycleDirection = action === 'next-tab' ? 'next' : 'previous';
        setCycleTabRequest((pending) => ({ id: nextRequestId(pending), direction }));
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [newDraft]);

  const onOpenRequestHandled = useCallback(
    (id: number) => setOpenRequest((pending) => acknowledgeRequest(pending, id)),
    [],
  );
  const onNewDraftRequestHandled = useCallback(
    (value: number) => setNewDraftRequest((pending) => acknowledgeCounter(pending, value)),
    [],
  );
  const onCloseTabRequestHandled = useCallback(
    (value: number) => setCloseTabRequest((pending) => acknowledgeCounter(pending, value)),
    [],
  );
  const onCycleTabRequestHandled = useCallback(
    (id: number) => setCycleTabRequest((pending) => acknowledgeRequest(pending, id)),
    [],
  );
  const onToggleCalendar = useCallback(
    () => setPanelState((current) => ({ ...current, rightVisible: !current.rightVisible })),
    [],
  );
  const closeContextMenu = useCallback(() => setContextMenu(null), []);
  const closeSettings = useCallback(() => setSettingsOpen(false), []);

  const refreshFiles = () => {
    void controller.refreshWorkspaceFiles().catch(() => undefined);
  };

  return (
    <div className="flex h-screen min-h-[520px] w-full overflow-hidden bg-slate-50 text-slate-900 dark:bg-slate-950 dark:text-slate-100">
      {panels.leftVisible && (
        <Sidebar
          key={identity}
          currentView={view}
          workspaceName={state.data.workspace.name}
          workspaceIdentity={identity}
          onViewChange={changeView}
          onOpenSettings={() => setSettingsOpen(true)}
          onCollapse={() => setPanelState((current) => ({ ...current, leftVisible: false }))}
          files={state.files}
          directories={state.directories}
          native={state.native}
          activeFilePath={activeFilePath}
          onOpenFile={openFile}
          onRefreshFiles={refreshFiles}
          onFileContextMenu={(path, x, y) => setContextMenu({ path, x, y })}
          inspectFile={(path) => controller.inspectFile(path)}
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

        <WarningBanner lastError={state.lastError} warnings={state.warnings} onDismiss={() => controller.clearError()} />

        <div
          hidden={view !== 'workspace'}
          aria-hidden={view !== 'workspace'}
          className="flex min-h-0 flex-1 flex-col"
        >
          <DocumentsPlaceholder
            key={identity}
            controller={controller}
            focusMode={focusMode && view === 'workspace'}
            onFocusModeChange={setFocusMode}
            openRequest={openRequest}
            onOpenRequestHandled={onOpenRequestHandled}
            newDraftRequest={newDraftRequest}
            onNewDraftRequestHandled={onNewDraftRequestHandled}
            closeTabRequest={closeTabRequest}
            onCloseTabRequestHandled={onCloseTabRequestHandled}
            cycleTabRequest={cycleTabRequest}
            onCycleTabRequestHandled={onCycleTabRequestHandled}
            onActiveFileChange={setActiveFilePath}
            calendarVisible={panels.rightVisible}
            onToggleCalendar={onToggleCalendar}
          />
        </div>
        <div hidden={view !== 'board'} aria-hidden={view !== 'board'} className="flex min-h-0 flex-1 flex-col">
          <BoardPlaceholder key={identity} controller={controller} />
        </div>
      </main>

      {settingsOpen && (
        <SettingsPanelPlaceholder
          storageHealthLabel={STORAGE_HEALTH_LABELS[state.storageHealth as StorageHealth] ?? ''}
          onClose={closeSettings}
        />
      )}

      {contextMenu && <FileContextMenu menu={contextMenu} onClose={closeContextMenu} onOpenFile={openFile} />}
    </div>
  );
}
