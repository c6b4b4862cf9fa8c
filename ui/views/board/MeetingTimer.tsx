import { memo, useEffect, useReducer, useRef } from "react";
import clsx from "clsx";
import { Timer, X } from "lucide-react";
import type { Task } from "../../state/domain/types";
import { formatElapsed, MEETING_IDLE, meetingGroups, meetingReducer } from "./boardModel";
import { buttonClass, statusLook } from "./boardStyles";
import { ModalBackdrop } from "../../shared/ModalBackdrop";

interface MeetingTimerProps {
  tasks: readonly Task[];
}

function PulsingDot() {
  return (
    <span className="relative flex h-2.5 w-2.5" aria-hidden="true">
      <span className="absolute inline-flex h-full w-full animate-ping rounded-full bg-red-400 opacity-75" />
      <span className="relative inline-flex h-2.5 w-2.5 rounded-full bg-red-500" />
    </span>
  );
}

/** The meeting timer in the board's header and its overlay with every task grouped by status. */
export const MeetingTimer = memo(function MeetingTimer({ tasks }: MeetingTimerProps) {
  const [meeting, dispatch] = useReducer(meetingReducer, MEETING_IDLE);

  useEffect(() => {
    if (!meeting.running) return;
    const timer = window.setInterval(() => dispatch("tick"), 1000);
    return () => window.clearInterval(timer);
  }, [meeting.running]);

  const elapsed = formatElapsed(meeting.elapsed);

  if (!meeting.running) {
    return (
      <button type="button" title="Start meeting timer" onClick={() => dispatch("start")} className={buttonClass}>
        <Timer size={14} aria-hidden="true" />
        Meeting
      </button>
    );
  }

  return (
    <div className="flex items-center gap-1">
      <button
        type="button"
        aria-expanded={meeting.overlayOpen}
        onClick={() => dispatch("toggle-overlay")}
        className="inline-flex items-center gap-2 rounded-full border border-red-200 bg-red-50 px-3 py-1 font-mono text-xs font-semibold text-red-700 tabular-nums hover:bg-red-100 dark:border-red-500/30 dark:bg-red-500/10 dark:text-red-300 dark:hover:bg-red-500/20"
      >
        <PulsingDot />
        {elapsed}
      </button>
      <button
        type="button"
        title="End meeting"
        aria-label="End meeting"
        onClick={() => dispatch("end")}
        className="rounded-full p-1 text-slate-500 hover:bg-slate-200 hover:text-slate-800 dark:text-slate-400 dark:hover:bg-slate-800 dark:hover:text-slate-100"
      >
        <X size={14} aria-hidden="true" />
      </button>
      {meeting.overlayOpen && (
        <MeetingOverlay
          tasks={tasks}
          elapsed={elapsed}
          onClose={() => dispatch("close-overlay")}
          onEnd={() => dispatch("end")}
        />
      )}
    </div>
  );
});

interface MeetingOverlayProps {
  tasks: readonly Task[];
  elapsed: string;
  onClose(): void;
  onEnd(): void;
}

function MeetingOverlay({ tasks, elapsed, onClose, onEnd }: MeetingOverlayProps) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => box.current?.focus(), []);
  const groups = meetingGroups(tasks);
  return (
    <ModalBackdrop onClose={onClose}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby="meeting-title"
        tabIndex={-1}
        onKeyDown={(event) => {
          if (event.key === "Escape") onClose();
        }}
        className="flex w-full max-w-lg flex-col rounded-2xl bg-white shadow-2xl outline-none dark:bg-slate-900"
      >
        <div className="flex items-center gap-3 border-b border-slate-200 px-5 py-4 dark:border-slate-800">
          <PulsingDot />
          <h2 id="meeting-title" className="text-base font-semibold text-slate-900 dark:text-slate-100">
            Meeting in progress
          </h2>
          <span className="font-mono text-sm font-semibold text-red-600 tabular-nums dark:text-red-400">{elapsed}</span>
          <button
            type="button"
            title="Close"
            aria-label="Close"
            onClick={onClose}
            className="ml-auto rounded-md p-1 text-slate-500 hover:bg-slate-100 hover:text-slate-800 dark:text-slate-400 dark:hover:bg-slate-800 dark:hover:text-slate-100"
          >
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        <div className="max-h-[60vh] overflow-y-auto px-5 py-4">
          {groups.length === 0 ? (
            <p className="py-6 text-center text-sm text-slate-500 dark:text-slate-400">No tasks yet.</p>
          ) : (
            groups.map((group) => (
              <section key={group.label} aria-label={group.label} className="mb-4 last:mb-0">
                <h3 className="mb-1.5 flex items-center gap-2 text-xs font-semibold tracking-wide text-slate-500 uppercase dark:text-slate-400">
                  <span aria-hidden="true">{group.emoji}</span>
                  <span>{group.label}</span>
                  <span className="rounded-full bg-slate-100 px-1.5 text-[11px] text-slate-600 dark:bg-slate-800 dark:text-slate-300">
                    {group.tasks.length}
                  </span>
                </h3>
                <ul className="space-y-1">
                  {group.tasks.map((task) => (
                    <li key={task.id} className="flex items-start gap-2 text-sm">
                      <span className={clsx("leading-5", statusLook(task.status).dotClass)} aria-hidden="true">
                        ●
                      </span>
                      <span className="min-w-0">
                        <span className="block break-words text-slate-800 dark:text-slate-100">{task.title}</span>
                        {task.ownerName !== "" && (
                          <span className="block text-xs text-slate-500 dark:text-slate-400">{task.ownerName}</span>
                        )}
                      </span>
                    </li>
                  ))}
                </ul>
              </section>
            ))
          )}
        </div>
        <div className="flex justify-end border-t border-slate-200 px-5 py-3 dark:border-slate-800">
          <button
            type="button"
            onClick={onEnd}
            className="rounded-lg bg-red-600 px-3 py-1.5 text-sm font-semibold text-white hover:bg-red-700"
          >
            End meeting
          </button>
        </div>
      </div>
    </ModalBackdrop>
  );
}
