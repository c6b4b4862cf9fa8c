import { useEffect } from "react";
import { useWorkspaceSelector } from "../../state/react";
import { STORAGE_HEALTH_LABELS } from "../../state/workspaceController";
import type { SettingsViewProps } from "./types";

/** The settings feature until its panel is composed here: a modal with its title, close button and storage health. */
export function SettingsView({ controller, onClose }: SettingsViewProps) {
  const health = useWorkspaceSelector(controller, (state) => state.storageHealth);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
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
        <p className="mt-4 text-sm text-slate-600 dark:text-slate-300">{STORAGE_HEALTH_LABELS[health]}</p>
      </div>
    </div>
  );
}
