import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import {
  Archive,
  Download,
  FileText,
  FolderOpen,
  HardDrive,
  Moon,
  Sun,
  Upload,
  X,
  type LucideIcon,
} from "lucide-react";
import type { MergeRule } from "../../state/backup/backupMerge";
import { STORAGE_HEALTH_LABELS } from "../../state/core/workspaceController";
import type { Theme, WorkspaceCandidate } from "../../state/domain/types";
import { downloadText } from "../../shared/downloadText";
import {
  WORKSPACE_NAME_MAX_LENGTH,
  canSaveName,
  candidateTone,
  formatBackupTime,
  healthTone,
  initialPathField,
  nameFieldAfterStoredChange,
  pageOffersPersistence,
  type Tone,
} from "./panelRules";
import * as flows from "./settingsFlows";
import type { BackupMode, FlowContext, PanelView, PendingMerge } from "./settingsFlows";
import { SETTINGS_MESSAGES, SETTINGS_TEXT as T, conflictHeading, conflictSummary } from "./texts";
import type { SettingsPanelProps } from "./types";
import { ModalBackdrop } from "../../shared/ModalBackdrop";

const TONE_TEXT: Record<Tone, string> = {
  success: "text-emerald-700 dark:text-emerald-300",
  warning: "text-amber-700 dark:text-amber-300",
  failure: "text-red-700 dark:text-red-300",
  neutral: "text-slate-500 dark:text-slate-400",
};

const TONE_BADGE: Record<Tone, string> = {
  success:
    "border-emerald-200 bg-emerald-50 text-emerald-800 dark:border-emerald-900 dark:bg-emerald-950 dark:text-emerald-200",
  warning: "border-amber-200 bg-amber-50 text-amber-800 dark:border-amber-900 dark:bg-amber-950 dark:text-amber-200",
  failure: "border-red-200 bg-red-50 text-red-800 dark:border-red-900 dark:bg-red-950 dark:text-red-200",
  neutral: "border-slate-200 bg-slate-50 text-slate-700 dark:border-slate-700 dark:bg-slate-800 dark:text-slate-200",
};

const plainButton =
  "rounded-lg border border-slate-300 bg-white px-3 py-2 text-sm font-medium text-slate-700 hover:bg-slate-100 disabled:cursor-not-allowed disabled:opacity-50 dark:border-slate-700 dark:bg-slate-900 dark:text-slate-200 dark:hover:bg-slate-800";
const primaryButton =
  "rounded-lg bg-indigo-600 px-3 py-2 text-sm font-medium text-white hover:bg-indigo-500 disabled:cursor-not-allowed disabled:opacity-50";
const linkButton =
  "text-sm font-medium text-indigo-700 underline-offset-2 hover:underline disabled:opacity-50 dark:text-indigo-300";
const fieldClass =
  "min-w-0 flex-1 rounded-lg border border-slate-300 bg-white px-3 py-2 text-sm text-slate-900 outline-none focus:border-indigo-500 focus:ring-2 focus:ring-indigo-500/30 dark:border-slate-700 dark:bg-slate-950 dark:text-slate-100";

interface Message {
  text: string;
  failure: boolean;
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  const id = useId();
  return (
    <section aria-labelledby={id} className="flex flex-col gap-3">
      <h3 id={id} className="text-sm font-semibold text-slate-900 dark:text-slate-100">
        {title}
      </h3>
      {children}
    </section>
  );
}

/** A button with a bold title (its name) and a small subtitle (its description). */
function ActionButton(props: {
  title: string;
  subtitle: string;
  icon: LucideIcon;
  disabled?: boolean;
  onClick(): void;
}) {
  const titleId = useId();
  const subtitleId = useId();
  const Icon = props.icon;
  return (
    <button
      type="button"
      aria-labelledby={titleId}
      aria-describedby={subtitleId}
      disabled={props.disabled}
      onClick={props.onClick}
      className="flex items-start gap-3 rounded-xl border border-slate-200 bg-white p-3 text-left hover:border-indigo-300 hover:bg-indigo-50/50 disabled:cursor-not-allowed disabled:opacity-50 dark:border-slate-700 dark:bg-slate-900 dark:hover:border-indigo-700 dark:hover:bg-indigo-950/40"
    >
      <Icon aria-hidden="true" className="mt-0.5 h-4 w-4 shrink-0 text-indigo-600 dark:text-indigo-300" />
      <span className="flex min-w-0 flex-col">
        <span id={titleId} className="text-sm font-semibold text-slate-900 dark:text-slate-100">
          {props.title}
        </span>
        <span id={subtitleId} className="text-xs text-slate-500 dark:text-slate-400">
          {props.subtitle}
        </span>
      </span>
    </button>
  );
}

function InfoBox({ icon: Icon, title, text }: { icon: LucideIcon; title: string; text: string }) {
  return (
    <div className="flex items-start gap-3 rounded-xl border border-slate-200 bg-slate-50 p-3 dark:border-slate-700 dark:bg-slate-800/60">
      <Icon aria-hidden="true" className="mt-0.5 h-4 w-4 shrink-0 text-slate-500 dark:text-slate-400" />
      <div className="flex flex-col gap-1">
        <p className="text-sm font-semibold text-slate-800 dark:text-slate-100">{title}</p>
        <p className="text-sm text-slate-600 dark:text-slate-300">{text}</p>
      </div>
    </div>
  );
}

const FOCUSABLE =
  'button:not([disabled]), input:not([disabled]):not([type="hidden"]):not([hidden]), [href], [tabindex]:not([tabindex="-1"])';

/**
 * The settings dialog: Workspace name, theme, where the workspace is stored, browser-data import and
 * backups. It keeps only its fields and messages; every change goes through the operations it gets.
 */
export function SettingsPanel(props: SettingsPanelProps) {
  const { data, storageHealth, lastBackupAt, native, workspaceStatus, onClose } = props;
  const currentName = data.workspace.name;

  // The name field follows the Workspace's name until the user types; null means "follow".
  const [typedName, setTypedName] = useState<string | null>(null);
  const [shownName, setShownName] = useState(currentName);
  const [storedNameChanged, setStoredNameChanged] = useState(false);
  if (shownName !== currentName) {
    setShownName(currentName);
    const field = nameFieldAfterStoredChange(typedName, currentName);
    setTypedName(field.typed);
    setStoredNameChanged(field.storedNameChanged);
  }
  const nameField = typedName ?? currentName;

  const [message, setMessage] = useState<Message | null>(null);
  const [pathField, setPathField] = useState(() => initialPathField(workspaceStatus));
  const [inspected, setInspected] = useState<WorkspaceCandidate | null>(null);
  const statusKey = `${workspaceStatus?.path ?? ""}\u0000${workspaceStatus?.defaultPath ?? ""}`;
  const [shownStatusKey, setShownStatusKey] = useState(statusKey);
  if (shownStatusKey !== statusKey) {
    setShownStatusKey(statusKey);
    setPathField(initialPathField(workspaceStatus));
    setInspected(null);
  }
  const [pending, setPending] = useState<PendingMerge | null>(null);
  const [busy, setBusy] = useState(false);
  const backupMode = useRef<BackupMode>("merge");
  const picker = useRef<HTMLInputElement>(null);
  const dialog = useRef<HTMLDivElement>(null);
  const conflictHeadingRef = useRef<HTMLHeadingElement>(null);

  // Flows read the controller's state as it is when they need it, not as it was when they started.
  const latest = useRef(props);
  latest.current = props;

  const persistenceOffered = props.persistenceOffered ?? pageOffersPersistence();

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        latest.current.onClose();
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);

  useEffect(() => {
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    dialog.current?.focus();
    return () => {
      if (opener?.isConnected) opener.focus();
    };
  }, []);

  // A conflict panel that opens takes focus, so it is announced; when it closes, the dialog keeps focus.
  const hasPending = pending !== null;
  const hadPending = useRef(false);
  useEffect(() => {
    if (hasPending) conflictHeadingRef.current?.focus();
    else if (hadPending.current && !dialog.current?.contains(document.activeElement)) dialog.current?.focus();
    hadPending.current = hasPending;
  }, [hasPending, pending]);

  const view: PanelView = {
    show: (text, failure = false) => setMessage({ text, failure }),
    notice: (text) => setMessage((previous) => ({ text, failure: previous?.failure ?? false })),
    clearMessage: () => setMessage(null),
    openConflicts: setPending,
    closeConflicts: () => setPending(null),
    setPathField,
    setInspected,
    resetNameField: () => {
      setTypedName(null);
      setStoredNameChanged(false);
    },
  };

  const context = (): FlowContext => ({
    ops: latest.current,
    view,
    native: latest.current.native,
    currentData: () => latest.current.data,
    currentStatus: () => latest.current.workspaceStatus,
    confirm: latest.current.confirm ?? ((text) => window.confirm(text)),
    download: latest.current.download ?? downloadText,
    now: latest.current.now ?? (() => new Date()),
  });

  /** Runs one flow at a time; the actions wait while one runs. */
  const running = useRef(false);
  const run = (flow: (ctx: FlowContext) => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    void flow(context()).finally(() => {
      running.current = false;
      setBusy(false);
    });
  };

  const openPicker = (mode: BackupMode) => {
    backupMode.current = mode;
    picker.current?.click();
  };

  const onFileChosen = (input: HTMLInputElement) => {
    const file = input.files?.[0];
    // Cleared at once, so choosing the same file again starts the flow again.
    input.value = "";
    if (file) run((ctx) => flows.readBackupFile(ctx, file, backupMode.current));
  };

  const resolve = (rule: MergeRule) => {
    if (pending) run((ctx) => flows.resolveConflicts(ctx, pending, rule));
  };

  // Keeps Tab inside the dialog.
  const onDialogKeyDown = (event: React.KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Tab" || !dialog.current) return;
    const items = [...dialog.current.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
      (item) => item.offsetParent !== null || item === document.activeElement,
    );
    if (items.length === 0) return;
    const first = items[0];
    const last = items[items.length - 1];
    if (event.shiftKey && (document.activeElement === first || document.activeElement === dialog.current)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };

  const titleId = useId();
  const pathId = useId();
  const theme = data.settings.theme;
  const healthLabel = STORAGE_HEALTH_LABELS[storageHealth] ?? "";

  const themeButton = (value: Theme, label: string, Icon: LucideIcon) => {
    const active = theme === value;
    return (
      <button
        type="button"
        aria-pressed={active}
        disabled={busy}
        onClick={() => run((ctx) => flows.selectTheme(ctx, value))}
        className={`flex flex-1 items-center justify-center gap-2 rounded-lg border px-3 py-2 text-sm font-medium disabled:cursor-not-allowed ${
          active
            ? "border-indigo-500 bg-indigo-50 text-indigo-800 dark:border-indigo-400 dark:bg-indigo-950 dark:text-indigo-100"
            : "border-slate-300 bg-white text-slate-700 hover:bg-slate-100 dark:border-slate-700 dark:bg-slate-900 dark:text-slate-200 dark:hover:bg-slate-800"
        }`}
      >
        <Icon aria-hidden="true" className="h-4 w-4" />
        {label}
      </button>
    );
  };

  return (
    <ModalBackdrop onClose={onClose} className="z-40 bg-slate-950/50">
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-busy={busy}
        tabIndex={-1}
        onKeyDown={onDialogKeyDown}
        className="flex max-h-[90vh] w-full max-w-2xl flex-col overflow-hidden rounded-2xl bg-white shadow-2xl outline-none dark:bg-slate-900"
      >
        <header className="flex items-start justify-between gap-4 border-b border-slate-200 px-6 py-4 dark:border-slate-800">
          <div>
            <p className="text-xs font-semibold uppercase tracking-wide text-slate-500 dark:text-slate-400">
              {T.eyebrow}
            </p>
            <h2 id={titleId} className="text-xl font-semibold text-slate-900 dark:text-slate-100">
              {T.title}
            </h2>
          </div>
          <button
            type="button"
            aria-label={T.close}
            title={T.close}
            onClick={onClose}
            className="rounded-md p-1.5 text-slate-500 hover:bg-slate-100 hover:text-slate-800 dark:text-slate-400 dark:hover:bg-slate-800 dark:hover:text-slate-100"
          >
            <X aria-hidden="true" className="h-5 w-5" />
          </button>
        </header>

        {/* The message and the conflict panel stay in view above the scrolling sections. */}
        {(message || pending) && (
          <div className="flex shrink-0 flex-col gap-3 border-b border-slate-200 px-6 py-3 dark:border-slate-800">
            {message && (
              <p
                role={message.failure ? "alert" : "status"}
                className={`rounded-lg border px-3 py-2 text-sm ${TONE_BADGE[message.failure ? "failure" : "success"]}`}
              >
                {message.text}
              </p>
            )}

            {pending && (
              <section
                aria-labelledby={`${titleId}-conflicts`}
                className="flex flex-col gap-3 rounded-xl border border-amber-300 bg-amber-50 p-4 dark:border-amber-800 dark:bg-amber-950/50"
              >
                <h3
                  ref={conflictHeadingRef}
                  id={`${titleId}-conflicts`}
                  tabIndex={-1}
                  className="text-sm font-semibold text-amber-900 outline-none dark:text-amber-100"
                >
                  {conflictHeading(pending.conflicts.count)}
                </h3>
                <p className="text-sm text-amber-900 dark:text-amber-100">
                  {conflictSummary(pending.conflicts.noteDates.length, pending.conflicts.taskIds.length)}
                </p>
                <div className="flex flex-wrap items-center gap-2">
                  <button type="button" className={plainButton} disabled={busy} onClick={() => resolve("current")}>
                    {T.keepCurrent}
                  </button>
                  <button type="button" className={plainButton} disabled={busy} onClick={() => resolve("backup")}>
                    {T.useBackup}
                  </button>
                  <button type="button" className={plainButton} disabled={busy} onClick={() => resolve("both")}>
                    {T.keepBoth}
                  </button>
                  <button
                    type="button"
                    className={`${linkButton} ml-1`}
                    disabled={busy}
                    onClick={() => setPending(null)}
                  >
                    {T.cancelMerge}
                  </button>
                </div>
              </section>
            )}
          </div>
        )}

        <div className="flex min-h-0 flex-col gap-6 overflow-y-auto px-6 py-5">
          <Section title={T.nameSection}>
            <form
              className="flex gap-2"
              onSubmit={(event) => {
                event.preventDefault();
                if (canSaveName(nameField, currentName)) run((ctx) => flows.saveWorkspaceName(ctx, nameField));
              }}
            >
              <input
                aria-label={T.nameSection}
                className={fieldClass}
                maxLength={WORKSPACE_NAME_MAX_LENGTH}
                value={nameField}
                onChange={(event) => setTypedName(event.target.value)}
              />
              <button type="submit" className={primaryButton} disabled={busy || !canSaveName(nameField, currentName)}>
                {T.save}
              </button>
            </form>
            {storedNameChanged && (
              <p role="note" className="mt-2 text-xs text-amber-700 dark:text-amber-300">
                {SETTINGS_MESSAGES.storedNameChanged(currentName)}
              </p>
            )}
          </Section>

          <Section title={T.appearanceSection}>
            <div className="flex gap-2">
              {themeButton("light", T.light, Sun)}
              {themeButton("dark", T.dark, Moon)}
            </div>
          </Section>

          <Section title={T.storageSection}>
            <div className="flex flex-col gap-3 rounded-xl border border-slate-200 p-4 dark:border-slate-700">
              <div className="flex flex-wrap items-center gap-2">
                <HardDrive aria-hidden="true" className="h-4 w-4 text-slate-500 dark:text-slate-400" />
                <span className="text-sm font-semibold text-slate-900 dark:text-slate-100">
                  {native ? T.desktopStorageTitle : T.browserStorageTitle}
                </span>
                <span
                  className={`rounded-full border px-2 py-0.5 text-xs font-medium ${TONE_BADGE[healthTone(storageHealth)]}`}
                >
                  {healthLabel}
                </span>
              </div>
              <p className="text-sm text-slate-600 dark:text-slate-300">
                {native ? T.desktopStorageText : T.browserStorageText}
              </p>
              {native && (
                <div className="flex flex-col gap-2">
                  <label htmlFor={pathId} className="text-xs font-medium text-slate-600 dark:text-slate-300">
                    {T.pathLabel}
                  </label>
                  <input
                    id={pathId}
                    className={`${fieldClass} font-mono text-xs`}
                    value={pathField}
                    spellCheck={false}
                    onChange={(event) => {
                      setPathField(event.target.value);
                      setInspected(null);
                    }}
                  />
                  {inspected?.message && (
                    <p className={`text-xs ${TONE_TEXT[candidateTone(inspected)]}`}>{inspected.message}</p>
                  )}
                  <div className="flex flex-wrap gap-2">
                    <button
                      type="button"
                      className={plainButton}
                      disabled={busy}
                      onClick={() => run((ctx) => flows.inspectPath(ctx, pathField))}
                    >
                      {T.inspectPath}
                    </button>
                    <button
                      type="button"
                      className={plainButton}
                      disabled={busy}
                      onClick={() => run((ctx) => flows.useTypedPath(ctx, pathField, inspected))}
                    >
                      {T.useTypedPath}
                    </button>
                  </div>
                </div>
              )}
              {lastBackupAt && (
                <p className="text-xs text-slate-500 dark:text-slate-400">
                  {T.lastBackup}
                  {formatBackupTime(lastBackupAt)}
                </p>
              )}
              {!native && persistenceOffered && (
                <div>
                  <button
                    type="button"
                    className={linkButton}
                    disabled={busy}
                    onClick={() => run(flows.requestPersistence)}
                  >
                    {T.requestPersistence}
                  </button>
                </div>
              )}
            </div>
            {native ? (
              <div className="grid grid-cols-1 gap-2 sm:grid-cols-2">
                <ActionButton
                  title={T.chooseWorkspace}
                  subtitle={T.chooseWorkspaceSub}
                  icon={FolderOpen}
                  disabled={busy}
                  onClick={() => run(flows.chooseWorkspace)}
                />
                <ActionButton
                  title={T.openFolder}
                  subtitle={T.openFolderSub}
                  icon={FolderOpen}
                  disabled={busy}
                  onClick={() => run(flows.openWorkspaceFolder)}
                />
                <ActionButton
                  title={T.defaultWorkspace}
                  subtitle={T.defaultWorkspaceSub}
                  icon={HardDrive}
                  disabled={busy}
                  onClick={() => run(flows.chooseDefaultWorkspace)}
                />
                <ActionButton
                  title={T.importBrowserData}
                  subtitle={T.importBrowserDataSub}
                  icon={Upload}
                  disabled={busy}
                  onClick={() => run(flows.importBrowserData)}
                />
              </div>
            ) : (
              <InfoBox icon={FolderOpen} title={T.browserNoticeTitle} text={T.browserNoticeText} />
            )}
          </Section>

          <Section title={T.textFilesSection}>
            <InfoBox icon={FileText} title={T.textFilesTitle} text={T.textFilesText} />
          </Section>

          <Section title={T.backupSection}>
            <p className="text-sm text-slate-600 dark:text-slate-300">{T.backupText}</p>
            <div className="grid grid-cols-1 gap-2 sm:grid-cols-3">
              <ActionButton
                title={T.downloadBackup}
                subtitle={T.downloadBackupSub}
                icon={Download}
                disabled={busy}
                onClick={() => run(flows.downloadBackup)}
              />
              <ActionButton
                title={T.mergeBackup}
                subtitle={T.mergeBackupSub}
                icon={Upload}
                disabled={busy}
                onClick={() => openPicker("merge")}
              />
              <ActionButton
                title={T.replaceBackup}
                subtitle={T.replaceBackupSub}
                icon={Archive}
                disabled={busy}
                onClick={() => openPicker("replace")}
              />
            </div>
            <input
              ref={picker}
              type="file"
              accept=".json,application/json"
              hidden
              tabIndex={-1}
              onChange={(event) => onFileChosen(event.currentTarget)}
            />
          </Section>
        </div>
      </div>
    </ModalBackdrop>
  );
}
