/**
 * Undo and redo for the open documents: one pair of stacks per tab path. The stacks hold whole texts
 * (strings are shared, never copied), newest last.
 */

/** The most undo entries a tab keeps; older ones are dropped. */
export const EDIT_HISTORY_LIMIT = 100;

interface Stacks {
  undo: string[];
  redo: string[];
}

export class EditHistories {
  private readonly byPath = new Map<string, Stacks>();

  constructor(private readonly limit: number = EDIT_HISTORY_LIMIT) {}

  /**
   * An edit of the tab at `path` from `previous` to `next`: keeps `previous` for Undo and forgets what
   * could be redone. An edit that leaves the text as it was records nothing.
   */
  record(path: string, previous: string, next: string): void {
    if (previous === next) return;
    const stacks = this.stacks(path);
    stacks.undo.push(previous);
    if (stacks.undo.length > this.limit) stacks.undo.splice(0, stacks.undo.length - this.limit);
    stacks.redo.length = 0;
  }

  /** The text Undo puts back (and `current` becomes redoable), or null when there is nothing to undo. */
  undo(path: string, current: string): string | null {
    const stacks = this.byPath.get(path);
    const text = stacks?.undo.pop();
    if (stacks === undefined || text === undefined) return null;
    stacks.redo.push(current);
    return text;
  }

  /** The text Redo puts back (and `current` becomes undoable), or null when there is nothing to redo. */
  redo(path: string, current: string): string | null {
    const stacks = this.byPath.get(path);
    const text = stacks?.redo.pop();
    if (stacks === undefined || text === undefined) return null;
    stacks.undo.push(current);
    return text;
  }

  canUndo(path: string): boolean {
    return (this.byPath.get(path)?.undo.length ?? 0) > 0;
  }

  canRedo(path: string): boolean {
    return (this.byPath.get(path)?.redo.length ?? 0) > 0;
  }

  /** The tab was renamed: its history goes with it. */
  move(from: string, to: string): void {
    if (from === to) return;
    const stacks = this.byPath.get(from);
    this.byPath.delete(from);
    if (stacks) this.byPath.set(to, stacks);
    else this.byPath.delete(to);
  }

  /** The tab was closed: its history is gone. */
  drop(path: string): void {
    this.byPath.delete(path);
  }

  /** Forgets every tab's history. */
  clear(): void {
    this.byPath.clear();
  }

  private stacks(path: string): Stacks {
    let stacks = this.byPath.get(path);
    if (!stacks) {
      stacks = { undo: [], redo: [] };
      this.byPath.set(path, stacks);
    }
    return stacks;
  }
}
