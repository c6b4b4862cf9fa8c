/**
 * Stand-ins for the views that are not built yet. They take the same inputs the real views will
 * take and show what they received, so the shell's requests can be observed.
 */
import { useEffect, useState } from 'react';
import type { CycleTabRequest, OpenRequest } from './requests';

export interface DocumentsViewProps {
  controller: unknown;
  focusMode: boolean;
  onFocusModeChange(focusMode: boolean): void;
  openRequest: OpenRequest | null;
  onOpenRequestHandled(id: number): void;
  newDraftRequest: number;
  onNewDraftRequestHandled(value: number): void;
  closeTabRequest: number;
  onCloseTabRequestHandled(value: number): void;
  cycleTabRequest: CycleTabRequest | null;
  onCycleTabRequestHandled(id: number): void;
  onActiveFileChange(path: string | null): void;
  calendarVisible: boolean;
  onToggleCalendar(): void;
}

/** The documents view until the editor exists: lists the requests it consumed, newest last. */
export function DocumentsPlaceholder(props: DocumentsViewProps) {
  const [received, setReceived] = useState<string[]>([]);
  const note = (line: string) => setReceived((lines) => [...lines, line]);
  const { openRequest, newDraftRequest, closeTabRequest, cycleTabRequest } = props;
  const { onOpenRequestHandled, onNewDraftRequestHandled, onCloseTabRequestHandled, onCycleTabRequestHandled } =
    props;
  const { onActiveFileChange } = props;

  useEffect(() => {
    if (!openRequest) return;
    note(`open ${openRequest.path}`);
    onActiveFileChange(openRequest.path);
    onOpenRequestHandled(openRequest.id);
  }, [openRequest, onOpenRequestHandled, onActiveFileChange]);

  useEffect(() => {
    if (newDraftRequest === 0) return;
    note('new draft');
    onNewDraftRequestHandled(newDraftRequest);
  }, [newDraftRequest, onNewDraftRequestHandled]);

  useEffect(() => {
    if (closeTabRequest === 0) return;
    note('close tab');
    onCloseTabRequestHandled(closeTabRequest);
  }, [closeTabRequest, onCloseTabRequestHandled]);

  useEffect(() => {
    if (!cycleTabRequest) return;
    note(`${cycleTabRequest.direction} tab`);
    onCycleTabRequestHandled(cycleTabRequest.id);
  }, [cycleTabRequest, onCycleTabRequestHandled]);

  const buttonClass =
    'rounded-md border border-slate-300 px-2.5 py-1 text-xs font-medium text-slate-700 hover:bg-slate-100 dark:border-slate-700 dark:text-slate-200 dark:hover:bg-slate-800';

  return (
    <section aria-label="Documents" className="flex h-full min-h-0 flex-1">
      <div className="flex min-w-0 flex-1 flex-col gap-4 p-6">
        <div className="flex items-center justify-between gap-2">
          <h2 className="text-lg font-semibold text-slate-900 dark:text-slate-100">Documents</h2>
          <div className="flex gap-2">
            {!props.focusMode && (
              <button type="button" className={buttonClass} onClick={props.onToggleCalendar}>
                {props.calendarVisible ? 'Hide Calendar' : 'Calendar'}
              </button>
            )}
            <button type="button" className={buttonClass} onClick={() => props.onFocusModeChange(!props.focusMode)}>
              {props.focusMode ? 'Exit Focus' : 'Focus'}
            </button>
          </div>
        </div>
        <p className="text-sm text-slate-500 dark:text-slate-400">The document editor is not available yet.</p>
        <p className="text-sm text-slate-500 dark:text-slate-400">
          Last request:{' '}
          <output aria-label="Last document request" className="font-medium text-slate-800 dark:text-slate-100">
            {received.length > 0 ? received[received.length - 1] : 'none'}
          </output>
        </p>
        <ol aria-label="Document requests" className="list-decimal pl-5 text-xs text-slate-500 dark:text-slate-400">
          {received.map((line, index) => (
            <li key={index}>{line}</li>
          ))}
        </ol>
      </div>
      {props.calendarVisible && !props.focusMode && (
        <aside
          aria-label="Calendar"
          className="hidden w-[280px] shrink-0 border-l border-slate-200 p-4 text-sm text-slate-500 lg:block dark:border-slate-800 dark:text-slate-400"
        >
          The calendar is not available yet.
        </aside>
      )}
    </section>
  );
}

export interface BoardViewProps {
  controller: unknown;
}

/** The board view until the board exists. */
export function BoardPlaceholder(_props: BoardViewProps) {
  return (
    <section aria-label="Board" className="flex h-full flex-col gap-2 p-6">
      <h2 className="text-lg font-semibold text-slate-900 dark:text-slate-100">Board</h2>
      <p className="text-sm text-slate-500 dark:text-slate-400">The task board is not available yet.</p>
    </section>
  );
}

export interface SettingsPanelPlaceholderProps {
  storageHealthLabel: string;
  onClose(): void;
}

/** The settings dialog until it exists: a modal with its title and close button. */
export function SettingsPanelPlaceholder({ storageHealthLabel, onClose }: SettingsPanelPlaceholderProps) {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [onClose]);

  return (
    <div
      className="fixed inset-0 z-40 flex items-center justify-center bg-slate-950/50 p-4 backdrop-blur-sm"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="settings-title"
        className="w-full max-w-lg rounded-2xl bg-white p-6 shadow-2xl dark:bg-slate-900"
      >
        <div className="flex items-start justify-between">
          <div>
            <p className="text-xs font-semibold uppercase tracking-wide text-slate-500">Workspace</p>
            <h2 id="settings-title" className="text-xl font-semibold text-slate-900 dark:text-slate-100">
              Settings
            </h2>
          </div>
          <button
            type="button"
            aria-label="Close settings"
            title="Close settings"
            onClick={onClose}
            className="rounded-md px-2 py-1 text-slate-500 hover:bg-slate-100 dark:hover:bg-slate-800"
          >
            ×
          </button>
        </div>
        <p className="mt-4 text-sm text-slate-600 dark:text-slate-300">{storageHealthLabel}</p>
      </div>
    </div>
  );
}
