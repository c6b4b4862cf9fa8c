import { useEffect, useState } from "react";
import { failureOrigin, failureText } from "../../state/core/failure";
import type { RecoveryOperations, ShellDialogs, WorkspaceCandidateView, WorkspaceStatusView } from "./types";

interface RecoveryScreenProps {
  status: WorkspaceStatusView | null;
  /** The controller's `location` (or the part of it the screen calls). */
  operations: RecoveryOperations;
  dialogs: ShellDialogs;
}

const DEVELOPMENT_REPOSITORY_MESSAGE = "Development repositories cannot be used as note storage.";
const NON_EMPTY_QUESTION =
  "This is a non-empty unrelated folder. Add the Kivo Daily Workspace structure without overwriting or resetting its existing files?";

/**
 * Alert text for a failed activation: the interface's own failures keep their message; back-end
 * failures get the action's fallback sentence.
 */
function activationFailureText(failure: unknown, fallback: string): string {
  return failureOrigin(failure) === "interface" ? failureText(failure, fallback) : fallback;
}

function initialPath(status: WorkspaceStatusView | null): string {
  return status?.path ?? status?.defaultPath ?? "";
}

/**
 * Shown in the desktop app while no Workspace can be used: explains why and offers four ways to
 * pick or create one.
 */
export function RecoveryScreen({ status, operations, dialogs }: RecoveryScreenProps) {
  const [pathText, setPathText] = useState(() => initialPath(status));
  const [inspection, setInspection] = useState<WorkspaceCandidateView | null>(null);
  const [busy, setBusy] = useState(false);

  const statusPath = status?.path ?? null;
  const statusDefault = status?.defaultPath ?? null;
  useEffect(() => {
    setPathText(statusPath ?? statusDefault ?? "");
  }, [statusPath, statusDefault]);

  const run = async (action: () => Promise<void>) => {
    setBusy(true);
    try {
      await action();
    } finally {
      setBusy(false);
    }
  };

  /** Checks a candidate, asks when the folder is unrelated and non-empty, then activates it. */
  const activateCandidate = async (candidate: WorkspaceCandidateView) => {
    if (candidate.classification === "development-repository") {
      throw new Error(candidate.message || DEVELOPMENT_REPOSITORY_MESSAGE);
    }
    if (candidate.requiresConfirmation && !(await dialogs.confirm(NON_EMPTY_QUESTION))) return;
    await operations.activateWorkspace(candidate.path, true);
  };

  const chooseWorkspace = () =>
    run(async () => {
      try {
        const candidate = await operations.chooseWorkspace();
        if (candidate) await activateCandidate(candidate);
      } catch (failure) {
        dialogs.alert(activationFailureText(failure, "The Workspace could not be opened."));
      }
    });

  const useTypedPath = () =>
    run(async () => {
      try {
        const candidate = await operations.inspectWorkspace(pathText.trim());
        await activateCandidate(candidate);
      } catch (failure) {
        dialogs.alert(activationFailureText(failure, "The Workspace path could not be used."));
      }
    });

  const inspectPath = () =>
    run(async () => {
      try {
        setInspection(await operations.inspectWorkspace(pathText.trim()));
      } catch (failure) {
        dialogs.alert(failureText(failure));
      }
    });

  const chooseDefault = () =>
    run(async () => {
      try {
        const answer = await operations.returnToDefaultWorkspace(false);
        if (answer.state === "needs-confirmation") {
          if (await dialogs.confirm(answer.message || "Initialize the default folder?")) {
            await operations.returnToDefaultWorkspace(true);
          }
        }
      } catch (failure) {
        dialogs.alert(failureText(failure));
      }
    });

  const buttonBase = "rounded-lg px-3 py-2 text-sm font-medium disabled:cursor-not-allowed disabled:opacity-60";
  const secondary = `${buttonBase} border border-slate-300 text-slate-700 hover:bg-slate-100 dark:border-slate-700 dark:text-slate-200 dark:hover:bg-slate-800`;

  return (
    <main className="flex min-h-screen w-full items-center justify-center bg-slate-100 p-6 dark:bg-slate-950">
      <section
        aria-labelledby="recovery-title"
        className="w-full max-w-xl rounded-2xl border border-slate-200 bg-white p-6 shadow-xl dark:border-slate-800 dark:bg-slate-900"
      >
        <p className="text-xs font-semibold tracking-wide text-indigo-600 dark:text-indigo-400">Workspace recovery</p>
        <h1 id="recovery-title" className="mt-1 text-xl font-semibold text-slate-900 dark:text-slate-100">
          Choose a local Workspace
        </h1>
        <p className="mt-3 text-sm text-slate-600 dark:text-slate-300">
          {status?.message || "Kivo Daily needs a valid Workspace folder before it can open."}
        </p>

        <label htmlFor="recovery-path" className="mt-5 block text-sm font-medium text-slate-700 dark:text-slate-200">
          Workspace path
        </label>
        <input
          id="recovery-path"
          type="text"
          value={pathText}
          spellCheck={false}
          onChange={(event) => {
            setPathText(event.target.value);
            setInspection(null);
          }}
          className="mt-1 w-full rounded-lg border border-slate-300 bg-white px-3 py-2 font-mono text-sm text-slate-900 focus:border-indigo-500 focus:outline-none dark:border-slate-700 dark:bg-slate-950 dark:text-slate-100"
        />
        <p className="mt-2 text-xs text-slate-500 dark:text-slate-400">
          Paste an existing Kivo Daily Workspace, an empty folder, or a new folder path. Unrelated non-empty folders
          require confirmation; development repositories are rejected.
        </p>

        {inspection && (
          <p
            role="status"
            data-classification={inspection.classification}
            className={`mt-3 rounded-lg px-3 py-2 text-sm ${
              inspection.classification === "development-repository"
                ? "bg-red-50 text-red-800 dark:bg-red-950 dark:text-red-200"
                : "bg-blue-50 text-blue-800 dark:bg-blue-950 dark:text-blue-200"
            }`}
          >
            {inspection.message}
          </p>
        )}

        <div className="mt-5 flex flex-wrap gap-2">
          <button
            type="button"
            disabled={busy}
            onClick={chooseWorkspace}
            className={`${buttonBase} bg-indigo-600 text-white hover:bg-indigo-700`}
          >
            Choose Workspace
          </button>
          <button type="button" disabled={busy} onClick={useTypedPath} className={secondary}>
            Use typed path
          </button>
          <button type="button" disabled={busy} onClick={inspectPath} className={secondary}>
            Inspect path
          </button>
          <button type="button" disabled={busy} onClick={chooseDefault} className={secondary}>
            Choose Default Workspace
          </button>
        </div>

        <p className="mt-5 text-xs text-slate-500 dark:text-slate-400">
          No note content is stored in a server or account. Existing folders are never initialized without confirmation.
        </p>
      </section>
    </main>
  );
}
