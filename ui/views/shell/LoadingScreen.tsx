/** Full-window line shown until the workspace controller has finished starting. */
export function LoadingScreen() {
  return (
    <div
      role="status"
      className="flex h-screen w-full items-center justify-center bg-slate-50 text-sm text-slate-600 dark:bg-slate-950 dark:text-slate-300"
    >
      Preparing your local workspace…
    </div>
  );
}
