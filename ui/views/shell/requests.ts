/**
 * One-shot requests that the shell raises and the documents view consumes. A view acknowledges
 * the id (or counter value) it handled; the shell clears a request only when that value is still
 * the current one, so a request raised in the meantime survives.
 */
export interface OpenRequest {
  path: string;
  id: number;
}

export type CycleDirection = 'next' | 'previous';

export interface CycleTabRequest {
  id: number;
  direction: CycleDirection;
}

/** Id for a new request: the pending one's id plus one, or 1 when none is pending. */
export function nextRequestId(pending: { id: number } | null): number {
  return pending ? pending.id + 1 : 1;
}

/** Counter value for a new request (0 means none pending). */
export function nextCounter(pending: number): number {
  return pending > 0 ? pending + 1 : 1;
}

/** Clears the pending request when the acknowledged id is the current one. */
export function acknowledgeRequest<T extends { id: number }>(pending: T | null, handledId: number): T | null {
  return pending !== null && pending.id === handledId ? null : pending;
}

/** Counter form of {@link acknowledgeRequest}. */
export function acknowledgeCounter(pending: number, handled: number): number {
  return pending === handled ? 0 : pending;
}
