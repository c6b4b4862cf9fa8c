// The task editor's text fields as a draft of the task, and the footer's dates.
import type { Task } from "../../state/domain/types";

export interface TaskDraft {
  title: string;
  note: string;
  ownerName: string;
  ownerEmail: string;
}

export function draftOf(task: Pick<Task, keyof TaskDraft>): TaskDraft {
  return { title: task.title, note: task.note, ownerName: task.ownerName, ownerEmail: task.ownerEmail };
}

/** The fields Save passes on, each trimmed; null (nothing happens) when the title is blank. */
export function savedFields(draft: TaskDraft): TaskDraft | null {
  const title = draft.title.trim();
  if (title === "") return null;
  return { title, note: draft.note.trim(), ownerName: draft.ownerName.trim(), ownerEmail: draft.ownerEmail.trim() };
}

/** The local date with the month abbreviated, the day and the year. */
function createdText(time: number, locale?: string): string {
  return new Date(time).toLocaleDateString(locale, { month: "short", day: "numeric", year: "numeric" });
}

/** The local date with the month abbreviated and the day, and the time in two-digit hours and minutes. */
function updatedText(time: number, locale?: string): string {
  return new Date(time).toLocaleString(locale, { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
}

/** "Created …  · Updated …" of the footer. */
export function taskDatesLine(task: Pick<Task, "createdAt" | "updatedAt">, locale?: string): string {
  return `Created ${createdText(task.createdAt, locale)} · Updated ${updatedText(task.updatedAt, locale)}`;
}
