// A task for tests: a plain Todo card in the Todo column, with the given changes.
import type { Task } from "../domain/types";

export function makeTask(id: string, changes: Partial<Task> = {}): Task {
  return {
    id,
    title: `Task ${id}`,
    note: "",
    ownerName: "",
    ownerEmail: "",
    status: "todo",
    column: "col_todo",
    sortOrder: 0,
    createdAt: 1,
    updatedAt: 1,
    ...changes,
  };
}
