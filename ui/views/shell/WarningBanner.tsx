import { AlertTriangle, X } from "lucide-react";

interface WarningBannerProps {
  lastError: string | null;
  warnings: readonly string[];
  onDismiss(): void;
}

/**
 * Floating notice at the top of the main area: the last error (dismissable) or, when there is
 * none, every warning joined by spaces (not dismissable).
 */
export function WarningBanner({ lastError, warnings, onDismiss }: WarningBannerProps) {
  if (lastError === null && warnings.length === 0) return null;
  const text = lastError ?? warnings.join(" ");
  return (
    <div className="pointer-events-none absolute inset-x-0 top-3 z-30 flex justify-center">
      <div
        role="alert"
        className="pointer-events-auto flex max-w-[90%] items-start gap-2 rounded-lg border border-amber-300 bg-amber-50 px-3 py-2 text-sm text-amber-900 shadow-lg dark:border-amber-700 dark:bg-amber-950 dark:text-amber-100"
      >
        <AlertTriangle aria-hidden="true" className="mt-0.5 h-4 w-4 shrink-0" />
        <span className="min-w-0 break-words">{text}</span>
        {lastError !== null && (
          <button
            type="button"
            aria-label="Dismiss"
            title="Dismiss"
            onClick={onDismiss}
            className="ml-1 shrink-0 rounded p-0.5 hover:bg-amber-200 dark:hover:bg-amber-800"
          >
            <X aria-hidden="true" className="h-4 w-4" />
          </button>
        )}
      </div>
    </div>
  );
}
