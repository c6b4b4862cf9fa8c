import { memo } from "react";
import clsx from "clsx";
import { statusBadgeTitle, statusLabel } from "./boardModel";
import { SpriteIcon } from "../../shared/spriteIcons";
import { statusLook, statusSpriteName } from "./boardStyles";

interface StatusBadgeProps {
  status: string;
  /** 24 px with a 14 px icon on cards, 28 px with a 16 px icon in the editor. */
  size: "small" | "medium";
  onCycle(): void;
}

/** A square button with the status icon; a click advances the status. */
export const StatusBadge = memo(function StatusBadge({ status, size, onCycle }: StatusBadgeProps) {
  const look = statusLook(status);
  const title = statusBadgeTitle(status);
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      data-status={status}
      onClick={(event) => {
        event.stopPropagation();
        onCycle();
      }}
      className={clsx(
        "inline-flex shrink-0 items-center justify-center rounded-md border border-slate-200 bg-white hover:bg-slate-100 dark:border-slate-700 dark:bg-slate-900 dark:hover:bg-slate-800",
        size === "small" ? "h-6 w-6" : "h-7 w-7",
        look.iconClass,
      )}
    >
      <SpriteIcon name={statusSpriteName(status)} className={size === "small" ? "h-3.5 w-3.5" : "h-4 w-4"} />
    </button>
  );
});

/** The small badge's look without its action, for the floating copy of a dragged card. */
export function StatusIcon({ status }: { status: string }) {
  const look = statusLook(status);
  return (
    <span
      className={clsx(
        "inline-flex h-6 w-6 shrink-0 items-center justify-center rounded-md border border-slate-200 bg-white dark:border-slate-700 dark:bg-slate-900",
        look.iconClass,
      )}
    >
      <SpriteIcon name={statusSpriteName(status)} className="h-3.5 w-3.5" />
    </span>
  );
}

/** The status label in the status's badge colours. */
export function StatusLabel({ status, className }: { status: string; className?: string }) {
  return (
    <span
      className={clsx(
        "inline-flex items-center rounded px-1.5 py-0.5 text-[11px] font-medium",
        statusLook(status).badgeClass,
        className,
      )}
    >
      {statusLabel(status)}
    </span>
  );
}
