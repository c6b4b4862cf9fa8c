// The parts of the window that load apart from the first screen: the board (with the drag-and-drop
// kit) and the settings panel (with backup and merge). The shell preloads both right after the first
// paint; until a part is there its place shows a small loading line.
import { Component, lazy, Suspense, useState, type ComponentType, type ReactNode } from "react";
import type { BoardViewProps } from "../board";
import type { SettingsViewProps } from "../settings";
import { lazyModule, type LazyModule } from "./lazyModule";

export const boardModule = lazyModule(
  () => import("../board"),
  (module) => module.BoardView,
);
export const settingsModule = lazyModule(
  () => import("../settings"),
  (module) => module.SettingsView,
);

/** Loads every part that is not on the first screen. */
export function preloadLaterParts(): void {
  for (const part of [boardModule, settingsModule]) {
    // A failure shows where the part is opened, with a way to try again.
    part.preload().catch(() => {});
  }
}

function PartLoading({ overlay }: { overlay: boolean }) {
  return (
    <div
      role="status"
      className={
        overlay
          ? "fixed inset-0 z-50 flex items-center justify-center bg-slate-900/20 text-sm text-slate-700 dark:text-slate-200"
          : "flex flex-1 items-center justify-center p-6 text-sm text-slate-600 dark:text-slate-300"
      }
    >
      Loading…
    </div>
  );
}

interface PartBoundaryProps {
  overlay: boolean;
  onRetry(): void;
  children: ReactNode;
}

/** Shows a failed load (the file did not arrive) with a way to try again, not a blank window. */
class PartBoundary extends Component<PartBoundaryProps, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div
        role="alert"
        className={
          this.props.overlay
            ? "fixed inset-0 z-50 flex flex-col items-center justify-center gap-3 bg-slate-900/20 text-sm text-slate-800 dark:text-slate-100"
            : "flex flex-1 flex-col items-center justify-center gap-3 p-6 text-sm text-slate-700 dark:text-slate-200"
        }
      >
        <p>This part of the window could not be loaded.</p>
        <button
          type="button"
          onClick={() => {
            this.setState({ failed: false });
            this.props.onRetry();
          }}
          className="rounded-lg border border-slate-300 bg-white px-3 py-1.5 text-slate-800 hover:bg-slate-100 dark:border-slate-600 dark:bg-slate-900 dark:text-slate-100 dark:hover:bg-slate-800"
        >
          Try again
        </button>
      </div>
    );
  }
}

/**
 * The component that shows `part` where it is used: a loading line until its code is there, then the
 * part; a failed load says so, and "Try again" loads it anew (React keeps a failed lazy load, so each
 * attempt gets its own lazy component). `overlay` draws both lines over the window (for a dialog).
 */
export function lazyPart<P extends object>(part: LazyModule<ComponentType<P>>, overlay: boolean) {
  return function LazyPart(props: P) {
    const [attempt, setAttempt] = useState(() => ({ Part: lazy(part.factory) }));
    const Part = attempt.Part;
    return (
      <PartBoundary overlay={overlay} onRetry={() => setAttempt({ Part: lazy(part.factory) })}>
        <Suspense fallback={<PartLoading overlay={overlay} />}>
          <Part {...props} />
        </Suspense>
      </PartBoundary>
    );
  };
}

export const LazyBoardView = lazyPart<BoardViewProps>(boardModule, false);
export const LazySettingsView = lazyPart<SettingsViewProps>(settingsModule, true);
