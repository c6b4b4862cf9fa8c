// The one record of the revisions the page last read or wrote, by relative path: daily notes and
// documents alike. Every save sends the revision recorded for its path, so the back end refuses a
// save over an edit made outside ("EXTERNAL_CHANGE|…") unless the save is forced.

export class Revisions {
  private readonly byPath = new Map<string, string>();

  /** The revision last read or written at `path`; null when none is known (a new file). */
  get(path: string): string | null {
    return this.byPath.get(path) ?? null;
  }

  /** Records what a read or save answered; null (no file there now) forgets the path. */
  record(path: string, revision: string | null): void {
    if (revision) this.byPath.set(path, revision);
    else this.byPath.delete(path);
  }

  has(path: string): boolean {
    return this.byPath.has(path);
  }

  /** A rename: the bytes moved unchanged, and so did their revision. */
  move(from: string, to: string): void {
    const revision = this.byPath.get(from);
    this.byPath.delete(from);
    if (revision) this.byPath.set(to, revision);
  }

  forget(path: string): void {
    this.byPath.delete(path);
  }

  /** Forgets everything (another folder's files mean nothing here). */
  clear(): void {
    this.byPath.clear();
  }
}
