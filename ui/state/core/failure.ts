// The interface's one failure type: every operation of the state layer rejects with it.

/** Where a failure came from: the back end's own text, or a refusal the interface raised itself. */
type FailureOrigin = "backend" | "interface";

/**
 * Every rejection of the state layer. `message` is the text to show: for a back-end failure the
 * back end's text unchanged (codes such as "EXTERNAL_CHANGE|…" included).
 */
export class WorkspaceFailure extends Error {
  readonly origin: FailureOrigin;

  constructor(message: string, origin: FailureOrigin) {
    super(message);
    this.name = "WorkspaceFailure";
    this.origin = origin;
  }
}

/** A failure the back end reported; the text stays as it came. */
export function backendFailure(text: string): WorkspaceFailure {
  return new WorkspaceFailure(text, "backend");
}

/** A refusal of the interface itself (browser mode, a stopped switch, no browser data …). */
export function interfaceFailure(text: string): WorkspaceFailure {
  return new WorkspaceFailure(text, "interface");
}

/** The text to show for a failure: an error's message, a string as it is, else `fallback`. */
export function failureText(error: unknown, fallback = "Unknown error."): string {
  if (error instanceof Error) return error.message || fallback;
  if (typeof error === "string") return error || fallback;
  if (error === undefined || error === null) return fallback;
  return String(error) || fallback;
}

/**
 * Where a failure came from. Errors thrown by the interface's own code count as "interface";
 * anything that is not an error object (a shell's plain text) counts as "backend".
 */
export function failureOrigin(error: unknown): FailureOrigin {
  if (error instanceof WorkspaceFailure) return error.origin;
  return error instanceof Error ? "interface" : "backend";
}

/**
 * The failure to reject with for anything thrown: a `WorkspaceFailure` with text stays as it is;
 * anything else becomes one with its text (`fallback` when it has none) and its origin.
 */
export function asFailure(error: unknown, fallback?: string): WorkspaceFailure {
  if (error instanceof WorkspaceFailure && error.message) return error;
  return new WorkspaceFailure(failureText(error, fallback), failureOrigin(error));
}

/**
 * The `.catch` of a queued operation a view starts and does not wait for (a board change): the
 * controller already shows its failure as `lastError` (the warning banner) and "Storage error".
 */
export function shownAsLastError(): void {
  // Nothing more to show.
}
