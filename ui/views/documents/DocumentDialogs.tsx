import { useEffect, useId, useRef, type ReactNode } from "react";
import type { DocumentTab } from "./tabs";
import { DOCUMENT_TEXTS } from "./texts";
import { ModalBackdrop } from "../../shared/ModalBackdrop";

const primaryButton =
  "rounded-lg bg-blue-600 px-3 py-2 text-sm font-semibold text-white hover:bg-blue-500 disabled:cursor-not-allowed disabled:opacity-50";
const secondaryButton =
  "rounded-lg border border-slate-300 px-3 py-2 text-sm font-medium text-slate-700 hover:bg-slate-100 dark:border-slate-600 dark:text-slate-200 dark:hover:bg-slate-800";

function Modal({ title, text, children }: { title: string; text: string; children: ReactNode }) {
  const titleId = useId();
  const textId = useId();
  return (
    <ModalBackdrop className="bg-slate-950/50">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={textId}
        className="w-full max-w-md rounded-2xl bg-white p-6 shadow-2xl dark:bg-slate-900"
      >
        <h2 id={titleId} className="text-lg font-semibold text-slate-900 dark:text-slate-100">
          {title}
        </h2>
        <p id={textId} className="mt-2 text-sm text-slate-600 dark:text-slate-300">
          {text}
        </p>
        {children}
      </div>
    </ModalBackdrop>
  );
}

interface ConflictDialogProps {
  tab: DocumentTab;
  onReload(): void;
  onClose(): void;
  onCopy(): void;
  onKeep(): void;
}

/** Shown while the active tab has a conflict; other tabs keep working. */
export function ConflictDialog({ tab, onReload, onClose, onCopy, onKeep }: ConflictDialogProps) {
  const removed = tab.conflict?.kind === "removed";
  return (
    <Modal
      title={removed ? DOCUMENT_TEXTS.conflictRemovedTitle : DOCUMENT_TEXTS.conflictChangedTitle}
      text={DOCUMENT_TEXTS.conflictText}
    >
      <div className="mt-5 flex flex-wrap justify-end gap-2">
        <button type="button" className={secondaryButton} onClick={removed ? onClose : onReload}>
          {removed ? DOCUMENT_TEXTS.closeNote : DOCUMENT_TEXTS.reloadExternal}
        </button>
        <button type="button" className={secondaryButton} onClick={onCopy}>
          {DOCUMENT_TEXTS.saveCopy}
        </button>
        <button type="button" className={primaryButton} onClick={onKeep} autoFocus>
          {removed ? DOCUMENT_TEXTS.recreate : DOCUMENT_TEXTS.keepCurrent}
        </button>
      </div>
    </Modal>
  );
}

export function ReplaceDialog({ onCancel, onReplace }: { onCancel(): void; onReplace(): void }) {
  return (
    <Modal title={DOCUMENT_TEXTS.replaceTitle} text={DOCUMENT_TEXTS.replaceText}>
      <div className="mt-5 flex justify-end gap-2">
        <button type="button" className={secondaryButton} onClick={onCancel}>
          {DOCUMENT_TEXTS.cancel}
        </button>
        <button type="button" className={primaryButton} onClick={onReplace} autoFocus>
          {DOCUMENT_TEXTS.replaceNote}
        </button>
      </div>
    </Modal>
  );
}

interface DraftDialogProps {
  value: string;
  error: string | null;
  onChange(value: string): void;
  onCancel(): void;
  onDiscard(): void;
  onSave(): void;
}

export function DraftDialog({ value, error, onChange, onCancel, onDiscard, onSave }: DraftDialogProps) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  const blank = value.trim() === "";
  return (
    <Modal title={DOCUMENT_TEXTS.draftTitle} text={DOCUMENT_TEXTS.draftText}>
      <form
        className="mt-4"
        onSubmit={(event) => {
          event.preventDefault();
          if (!blank) onSave();
        }}
      >
        <input
          ref={field}
          value={value}
          onChange={(event) => onChange(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Escape") onCancel();
          }}
          placeholder={DOCUMENT_TEXTS.draftPlaceholder}
          aria-label={DOCUMENT_TEXTS.draftFieldName}
          className="w-full rounded-lg border border-slate-300 bg-white px-3 py-2 text-sm text-slate-900 outline-none focus:border-blue-500 dark:border-slate-600 dark:bg-slate-950 dark:text-slate-100"
        />
        {error && <p className="mt-2 text-sm text-red-600 dark:text-red-400">{error}</p>}
        <div className="mt-5 flex justify-end gap-2">
          <button type="button" className={secondaryButton} onClick={onCancel}>
            {DOCUMENT_TEXTS.cancel}
          </button>
          <button type="button" className={secondaryButton} onClick={onDiscard}>
            {DOCUMENT_TEXTS.discard}
          </button>
          <button type="submit" className={primaryButton} disabled={blank}>
            {DOCUMENT_TEXTS.save}
          </button>
        </div>
      </form>
    </Modal>
  );
}
