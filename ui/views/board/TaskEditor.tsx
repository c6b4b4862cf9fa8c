import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import clsx from "clsx";
import { Trash2, X } from "lucide-react";
import type { Task } from "../../state/domain/types";
import { ask } from "./ask";
import { BOARD_COLUMN_INFO, columnTitle, STATUS_INFO } from "./boardModel";
import { statusLook } from "./boardStyles";
import { StatusBadge, StatusLabel } from "./StatusBadge";
import { draftOf, savedFields, taskDatesLine, type TaskDraft } from "./taskEditorModel";
import { ModalBackdrop } from "../../shared/ModalBackdrop";

interface TaskEditorProps {
  task: Task;
  onClose(): void;
  /** `updateTask` for this task. */
  onUpdate(changes: Partial<Task>): void;
  /** `deleteTask` for this task, then close; asked first. */
  onDelete(): void;
  /** `cycleStatus` for this task. */
  onCycleStatus(): void;
}

const labelClass = "mb-1.5 block text-xs font-semibold text-slate-600 dark:text-slate-300";
const fieldClass =
  "w-full rounded-lg border border-slate-300 bg-white px-3 py-2 text-sm text-slate-900 outline-none placeholder:text-slate-400 focus:border-blue-500 focus:ring-2 focus:ring-blue-500/20 dark:border-slate-700 dark:bg-slate-950 dark:text-slate-100 dark:placeholder:text-slate-500";
const choiceClass = "rounded-lg border px-2.5 py-1 text-xs font-medium transition-colors";
const idleChoiceClass =
  "border-slate-200 text-slate-600 hover:bg-slate-100 dark:border-slate-700 dark:text-slate-300 dark:hover:bg-slate-800";

/**
 * One task in full. The texts are the editor's own until saved; the board shows this component
 * keyed by task id, so they are reset only when another task is shown.
 */
export function TaskEditor({ task, onClose, onUpdate, onDelete, onCycleStatus }: TaskEditorProps) {
  const [draft, setDraft] = useState<TaskDraft>(() => draftOf(task));
  const [dirty, setDirty] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => box.current?.focus(), []);

  const edit = (field: keyof TaskDraft) => (event: { target: { value: string } }) => {
    setDraft((current) => ({ ...current, [field]: event.target.value }));
    setDirty(true);
  };

  const save = () => {
    const fields = savedFields(draft);
    if (!fields) return;
    onUpdate(fields);
    setDraft(fields);
    setDirty(false);
  };

  const remove = async () => {
    if (await ask("Delete this Board task?")) onDelete();
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      onClose();
    } else if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      save();
    }
  };

  return (
    <ModalBackdrop onClose={onClose}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-label="Edit task"
        tabIndex={-1}
        onKeyDown={onKeyDown}
        className="flex max-h-full w-full max-w-lg flex-col overflow-y-auto rounded-2xl bg-white shadow-2xl outline-none dark:bg-slate-900"
      >
        <div className="flex items-start gap-3 border-b border-slate-200 px-5 pt-5 pb-4 dark:border-slate-800">
          <div className="pt-1">
            <StatusBadge status={task.status} size="medium" onCycle={onCycleStatus} />
          </div>
          <div className="min-w-0 flex-1">
            <input
              value={draft.title}
              onChange={edit("title")}
              placeholder="Task title…"
              className="w-full rounded-md border border-transparent bg-transparent px-1.5 py-1 text-lg font-semibold text-slate-900 outline-none placeholder:text-slate-400 focus:border-blue-500 focus:ring-2 focus:ring-blue-500/20 dark:text-slate-100"
            />
            <div className="mt-1 flex items-center gap-1.5 px-1.5 text-xs text-slate-500 dark:text-slate-400">
              <StatusLabel status={task.status} />
              <span>·</span>
              <span>{columnTitle(task.column)}</span>
            </div>
          </div>
          <button
            type="button"
            title="Close dialog"
            aria-label="Close dialog"
            onClick={onClose}
            className="rounded-md p-1 text-slate-500 hover:bg-slate-100 hover:text-slate-800 dark:text-slate-400 dark:hover:bg-slate-800 dark:hover:text-slate-100"
          >
            <X size={18} aria-hidden="true" />
          </button>
        </div>

        <div className="space-y-4 px-5 py-4">
          <div role="group" aria-labelledby="task-editor-column">
            <span id="task-editor-column" className={labelClass}>
              Column
            </span>
            <div className="flex flex-wrap gap-1.5">
              {BOARD_COLUMN_INFO.map((column) => {
                const current = task.column === column.id;
                return (
                  <button
                    key={column.id}
                    type="button"
                    aria-pressed={current}
                    onClick={() => onUpdate({ column: column.id })}
                    className={clsx(
                      choiceClass,
                      current
                        ? "border-blue-500 bg-blue-50 text-blue-700 dark:border-blue-400 dark:bg-blue-500/15 dark:text-blue-300"
                        : idleChoiceClass,
                    )}
                  >
                    {column.title}
                  </button>
                );
              })}
            </div>
          </div>

          <div role="group" aria-labelledby="task-editor-status">
            <span id="task-editor-status" className={labelClass}>
              Status
            </span>
            <div className="flex flex-wrap gap-1.5">
              {STATUS_INFO.map(({ status, label }) => {
                const current = task.status === status;
                return (
                  <button
                    key={status}
                    type="button"
                    aria-pressed={current}
                    onClick={() => onUpdate({ status })}
                    className={clsx(
                      choiceClass,
                      current ? ["border-transparent", statusLook(status).badgeClass] : idleChoiceClass,
                    )}
                  >
                    {label}
                  </button>
                );
              })}
            </div>
          </div>

          <label className="block">
            <span className={labelClass}>Notes</span>
            <textarea
              rows={4}
              value={draft.note}
              onChange={edit("note")}
              placeholder="Add notes, context, links…"
              className={clsx(fieldClass, "resize-none")}
            />
          </label>

          <div className="grid grid-cols-2 gap-3">
            <label className="block">
              <span className={labelClass}>Owner</span>
              <input value={draft.ownerName} onChange={edit("ownerName")} placeholder="Name" className={fieldClass} />
            </label>
            <div>
              <span className={labelClass} aria-hidden="true">
                {"\u00a0"}
              </span>
              <input
                type="text"
                inputMode="email"
                value={draft.ownerEmail}
                onChange={edit("ownerEmail")}
                placeholder="Email"
                aria-label="Email"
                className={fieldClass}
              />
            </div>
          </div>
        </div>

        <div className="flex flex-wrap items-center gap-3 border-t border-slate-200 px-5 py-3 dark:border-slate-800">
          <p className="min-w-0 flex-1 text-xs text-slate-500 dark:text-slate-400">{taskDatesLine(task)}</p>
          <button
            type="button"
            onClick={() => void remove()}
            className="inline-flex items-center gap-1.5 rounded-lg px-2.5 py-1.5 text-sm font-medium text-red-600 hover:bg-red-50 dark:text-red-400 dark:hover:bg-red-500/10"
          >
            <Trash2 size={15} aria-hidden="true" />
            Delete
          </button>
          {dirty ? (
            <button
              type="button"
              onClick={save}
              className="rounded-lg bg-blue-600 px-3.5 py-1.5 text-sm font-semibold text-white hover:bg-blue-700"
            >
              Save
            </button>
          ) : (
            <button
              type="button"
              onClick={onClose}
              className="rounded-lg border border-slate-300 px-3.5 py-1.5 text-sm font-medium text-slate-700 hover:bg-slate-100 dark:border-slate-700 dark:text-slate-200 dark:hover:bg-slate-800"
            >
              Close
            </button>
          )}
        </div>
      </div>
    </ModalBackdrop>
  );
}
