// Colours and icons of columns and statuses.
import { Check, GripVertical, Hourglass, Square, TriangleAlert, User, X, type LucideIcon } from "lucide-react";
import type { ColumnId, TaskStatus } from "../../state/domain/types";

/** Top border of each column head. */
export const COLUMN_ACCENT: Record<ColumnId, string> = {
  col_todo: "border-t-slate-400 dark:border-t-slate-500",
  col_doing: "border-t-yellow-400 dark:border-t-yellow-500",
  col_done: "border-t-emerald-500",
  col_parking: "border-t-violet-500",
};

interface StatusLook {
  icon: LucideIcon;
  /** Icon colour. */
  iconClass: string;
  /** Background and text of the status label shown as a badge. */
  badgeClass: string;
  /** Colour of the meeting overview's dot. */
  dotClass: string;
}

const STATUS_LOOK: Record<TaskStatus, StatusLook> = {
  todo: {
    icon: Square,
    iconClass: "text-slate-500 dark:text-slate-400",
    badgeClass: "bg-slate-100 text-slate-700 dark:bg-slate-800 dark:text-slate-300",
    dotClass: "text-slate-400",
  },
  in_progress: {
    icon: Hourglass,
    iconClass: "text-yellow-600 dark:text-yellow-400",
    badgeClass: "bg-yellow-100 text-yellow-800 dark:bg-yellow-500/15 dark:text-yellow-300",
    dotClass: "text-yellow-500",
  },
  done: {
    icon: Check,
    iconClass: "text-emerald-600 dark:text-emerald-400",
    badgeClass: "bg-emerald-100 text-emerald-800 dark:bg-emerald-500/15 dark:text-emerald-300",
    dotClass: "text-emerald-500",
  },
  important: {
    icon: TriangleAlert,
    iconClass: "text-red-600 dark:text-red-400",
    badgeClass: "bg-red-100 text-red-700 dark:bg-red-500/15 dark:text-red-300",
    dotClass: "text-red-500",
  },
  stopped: {
    icon: X,
    iconClass: "text-red-800 dark:text-red-500",
    badgeClass: "bg-red-200 text-red-900 dark:bg-red-900/40 dark:text-red-300",
    dotClass: "text-red-800 dark:text-red-600",
  },
};

/**
 * The icons every card shows, drawn once per board and referenced by name (see `IconSprite`): the
 * status icons, drawn with thicker lines, and the grip and owner icons.
 */
export const STATUS_SPRITE: Readonly<Record<string, LucideIcon>> = Object.fromEntries(
  Object.entries(STATUS_LOOK).map(([status, look]) => [statusSpriteName(status), look.icon]),
);
export const CARD_SPRITE: Readonly<Record<string, LucideIcon>> = { "board-grip": GripVertical, "board-owner": User };

/** The sprite name of a status's icon; an unknown status has the icon of "todo". */
export function statusSpriteName(status: string): string {
  return `board-status-${status in STATUS_LOOK ? status : "todo"}`;
}

/** The look of a status; an unknown one looks like "todo". */
export function statusLook(status: string): StatusLook {
  return STATUS_LOOK[status as TaskStatus] ?? STATUS_LOOK.todo;
}

export const buttonClass =
  "inline-flex items-center gap-1.5 rounded-lg border border-slate-300 bg-white px-2.5 py-1.5 text-xs font-medium text-slate-700 hover:bg-slate-100 disabled:cursor-not-allowed disabled:opacity-50 dark:border-slate-700 dark:bg-slate-900 dark:text-slate-200 dark:hover:bg-slate-800";
