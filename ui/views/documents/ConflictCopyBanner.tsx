import { useId, useState } from "react";
import { ModalBackdrop } from "../../shared/ModalBackdrop";
import { compareTexts, keepThisVersion, takeOtherVersion } from "./conflictCopies";
import type { DocumentsModel, DocumentsPort } from "./documentsModel";
import { CONFLICT_COPY_TEXTS as T } from "./texts";

const bannerButton =
  "rounded-md border border-amber-400 px-2.5 py-1 text-xs font-medium text-amber-900 hover:bg-amber-100 disabled:opacity-50 dark:border-amber-700 dark:text-amber-100 dark:hover:bg-amber-900/60";

interface ConflictCopyBannerProps {
  /** The tab's file. */
  tabPath: string;
  /** Its conflict copies as listed, in listing order. */
  copies: readonly string[];
  model: DocumentsModel;
  port: Pick<DocumentsPort, "readFile" | "deleteFile">;
  onOpen(path: string): void;
  onMessage(text: string): void;
}

/** One banner per conflict copy of the tab's file, with the four choices. */
export function ConflictCopyBanner({ tabPath, copies, model, port, onOpen, onMessage }: ConflictCopyBannerProps) {
  const [busy, setBusy] = useState(false);
  const [compared, setCompared] = useState<{ copy: string; current: string; other: string } | null>(null);
  const run = async (work: () => Promise<string | void>) => {
    setBusy(true);
    try {
      const message = await work();
      if (message) onMessage(message);
    } finally {
      setBusy(false);
    }
  };
  return (
    <>
      {copies.map((copy) => (
        <div
          key={copy}
          role="region"
          aria-label={T.banner(copy)}
          className="flex flex-col gap-2 rounded-lg bg-amber-50 px-3 py-2 text-sm text-amber-900 dark:bg-amber-950/60 dark:text-amber-100"
        >
          <p className="break-words">
            {T.bannerLead} <span className="break-all font-medium">{copy}</span>.
          </p>
          <div className="flex flex-wrap gap-2">
            <button
              type="button"
              className={bannerButton}
              disabled={busy}
              onClick={() =>
                void run(async () => {
                  try {
                    setCompared({ copy, ...(await compareTexts(model, port, tabPath, copy)) });
                  } catch {
                    return T.failed;
                  }
                })
              }
            >
              {T.compare}
            </button>
            <button
              type="button"
              className={bannerButton}
              disabled={busy}
              onClick={() => void run(() => keepThisVersion(port, copy))}
            >
              {T.keep}
            </button>
            <button
              type="button"
              className={bannerButton}
              disabled={busy}
              onClick={() => void run(() => takeOtherVersion(model, port, tabPath, copy))}
            >
              {T.use}
            </button>
            <button type="button" className={bannerButton} onClick={() => onOpen(copy)}>
              {T.open}
            </button>
          </div>
        </div>
      ))}
      {compared && <CompareDialog {...compared} onClose={() => setCompared(null)} />}
    </>
  );
}

function CompareDialog({
  copy,
  current,
  other,
  onClose,
}: {
  copy: string;
  current: string;
  other: string;
  onClose(): void;
}) {
  const titleId = useId();
  const pane =
    "h-full min-h-[16rem] w-full resize-none rounded-lg border border-slate-300 bg-slate-50 p-2 font-mono text-xs text-slate-900 dark:border-slate-700 dark:bg-slate-950 dark:text-slate-100";
  return (
    <ModalBackdrop className="bg-slate-950/50" onClose={onClose}>
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onKeyDown={(event) => {
          if (event.key === "Escape") onClose();
        }}
        className="flex max-h-[85vh] w-full max-w-5xl flex-col gap-3 rounded-2xl bg-white p-6 shadow-2xl dark:bg-slate-900"
      >
        <h2 id={titleId} className="text-lg font-semibold text-slate-900 dark:text-slate-100">
          {T.compareTitle}
        </h2>
        <div className="grid min-h-0 flex-1 grid-cols-2 gap-3">
          <label className="flex min-h-0 flex-col gap-1 text-sm font-medium text-slate-700 dark:text-slate-200">
            {T.thisVersion}
            <textarea readOnly aria-label={T.thisVersion} className={pane} value={current} />
          </label>
          <label className="flex min-h-0 flex-col gap-1 text-sm font-medium text-slate-700 dark:text-slate-200">
            <span className="break-all">
              {T.otherVersion} <span className="font-normal text-slate-500 dark:text-slate-400">({copy})</span>
            </span>
            <textarea readOnly aria-label={T.otherVersion} className={pane} value={other} />
          </label>
        </div>
        <div className="flex justify-end">
          <button
            type="button"
            autoFocus
            onClick={onClose}
            className="rounded-lg bg-blue-600 px-3 py-2 text-sm font-semibold text-white hover:bg-blue-500"
          >
            {T.closeCompare}
          </button>
        </div>
      </div>
    </ModalBackdrop>
  );
}
