// Coalescing a burst of outside changes (a sync tool bringing many files, an editor writing a file
// in several steps) into one batch, so the file lists are refreshed once per burst, not per event.

interface BurstTiming {
  /** A batch is handed over once no item arrived for this long. */
  quietMs: number;
  /** ...and at the latest this long after its first item, however long the burst goes on. */
  maxWaitMs: number;
}

const CHANGE_BURST_TIMING: BurstTiming = { quietMs: 120, maxWaitMs: 1000 };

/** When the batch whose first item came at `firstAt` and last at `lastAt` is due. */
export function batchDueAt(firstAt: number, lastAt: number, timing: BurstTiming): number {
  return Math.min(lastAt + timing.quietMs, firstAt + timing.maxWaitMs);
}

interface BurstClock {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const REAL_CLOCK: BurstClock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

interface BurstBatcher<T> {
  /** Adds an item; the answer settles once the batch holding it has been handled (never rejects). */
  add(item: T): Promise<void>;
}

/**
 * Hands items to `handle` in batches, one batch per burst (see BurstTiming). Batches are handled
 * one after another: items that arrive while a batch is being handled form the next one.
 */
export function batchBursts<T>(
  handle: (batch: T[]) => Promise<void>,
  timing: BurstTiming = CHANGE_BURST_TIMING,
  clock: BurstClock = REAL_CLOCK,
): BurstBatcher<T> {
  let items: T[] = [];
  let firstAt = 0;
  let timer: unknown = null;
  let settle: (() => void) | null = null;
  let pending: Promise<void> | null = null;
  let handling: Promise<void> = Promise.resolve();

  const hand = () => {
    timer = null;
    const batch = items;
    const done = settle;
    items = [];
    settle = null;
    pending = null;
    handling = handling
      .then(() => handle(batch))
      .catch(() => {
        // The handler keeps what it had; the next burst tries again.
      })
      .finally(() => done?.());
  };

  return {
    add(item: T): Promise<void> {
      const now = clock.now();
      if (items.length === 0) firstAt = now;
      items.push(item);
      if (timer !== null) clock.clearTimeout(timer);
      timer = clock.setTimeout(hand, Math.max(0, batchDueAt(firstAt, now, timing) - now));
      if (pending === null) pending = new Promise<void>((resolve) => (settle = resolve));
      return pending;
    },
  };
}
