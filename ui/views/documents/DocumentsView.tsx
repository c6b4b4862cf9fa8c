import { useEffect, useState } from "react";
import type { DocumentCommand } from "./commands";
import type { DocumentsViewProps } from "./types";

/** Text the placeholder logs for a command it received. */
export function describeCommand(command: DocumentCommand): string {
  switch (command.type) {
    case "open-path":
      return `open ${command.path}`;
    case "new-draft":
      return "new draft";
    case "close-tab":
      return "close tab";
    case "cycle-tab":
      return `${command.direction} tab`;
  }
}

/** The documents view until the editor exists: lists the commands it received, newest last. */
export function DocumentsView({
  commands,
  focusMode,
  onFocusModeChange,
  onActiveFileChange,
  calendarVisible,
  onToggleCalendar,
}: DocumentsViewProps) {
  const [received, setReceived] = useState<string[]>([]);

  useEffect(
    () =>
      commands.subscribe((command) => {
        setReceived((lines) => [...lines, describeCommand(command)]);
        if (command.type === "open-path") onActiveFileChange(command.path);
      }),
    [commands, onActiveFileChange],
  );

  const buttonClass =
    "rounded-md border border-slate-300 px-2.5 py-1 text-xs font-medium text-slate-700 hover:bg-slate-100 dark:border-slate-700 dark:text-slate-200 dark:hover:bg-slate-800";

  return (
    <section aria-label="Documents" className="flex h-full min-h-0 min-w-0 flex-1">
      <div className="flex min-w-0 flex-1 flex-col gap-4 p-6">
        <div className="flex items-center justify-between gap-2">
          <h2 className="text-lg font-semibold text-slate-900 dark:text-slate-100">Documents</h2>
          <div className="flex gap-2">
            {!focusMode && (
              <button type="button" className={buttonClass} onClick={onToggleCalendar}>
                {calendarVisible ? "Hide Calendar" : "Calendar"}
              </button>
            )}
            <button type="button" className={buttonClass} onClick={() => onFocusModeChange(!focusMode)}>
              {focusMode ? "Exit Focus" : "Focus"}
            </button>
          </div>
        </div>
        <p className="text-sm text-slate-500 dark:text-slate-400">The document editor is not available yet.</p>
        <p className="text-sm text-slate-500 dark:text-slate-400">
          Last request:{" "}
          <output aria-label="Last document request" className="font-medium text-slate-800 dark:text-slate-100">
            {received.length > 0 ? received[received.length - 1] : "none"}
          </output>
        </p>
        <ol aria-label="Document requests" className="list-decimal pl-5 text-xs text-slate-500 dark:text-slate-400">
          {received.map((line, index) => (
            <li key={index}>{line}</li>
          ))}
        </ol>
      </div>
    </section>
  );
}
