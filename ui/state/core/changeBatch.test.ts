import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { batchBursts, batchDueAt } from "./changeBatch";

const timing = { quietMs: 100, maxWaitMs: 1000 };

describe("batchDueAt", () => {
  it.each([
    ["a single item waits for the quiet time", 0, 0, 100],
    ["a later item moves the time on", 0, 450, 550],
    ["a long burst is cut at the longest wait", 0, 950, 1000],
    ["past the longest wait it is due at once", 0, 1500, 1000],
  ])("%s", (_name, first, last, expected) => {
    expect(batchDueAt(first, last, timing)).toBe(expected);
  });
});

describe("batchBursts", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const clock = {
    now: () => Date.now(),
    setTimeout: (run: () => void, ms: number) => setTimeout(run, ms),
    clearTimeout: (handle: unknown) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  };

  it.each([
    // arrival times (ms) → batches handed over
    { name: "a burst closer than the quiet time is one batch", at: [0, 30, 60, 90], batches: [[0, 30, 60, 90]] },
    {
      name: "a pause longer than the quiet time starts a new batch",
      at: [0, 50, 300, 320],
      batches: [
        [0, 50],
        [300, 320],
      ],
    },
    {
      name: "an endless burst is handed over at the longest wait",
      at: Array.from({ length: 30 }, (_, i) => i * 50),
      batches: [Array.from({ length: 20 }, (_, i) => i * 50), Array.from({ length: 10 }, (_, i) => 1000 + i * 50)],
    },
  ])("$name", async ({ at, batches }) => {
    const handled: number[][] = [];
    const batcher = batchBursts<number>(async (batch) => void handled.push(batch), timing, clock);
    const answers: Promise<void>[] = [];
    let time = 0;
    for (const arrival of at) {
      await vi.advanceTimersByTimeAsync(arrival - time);
      time = arrival;
      answers.push(batcher.add(arrival));
    }
    await vi.advanceTimersByTimeAsync(2000);
    await Promise.all(answers);
    expect(handled).toEqual(batches);
  });

  it("answers each item once its batch is handled, also when the handler fails", async () => {
    let calls = 0;
    const batcher = batchBursts<string>(
      async () => {
        calls += 1;
        throw new Error("listing failed");
      },
      timing,
      clock,
    );
    let settled = false;
    const answer = batcher.add("a").then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(50);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(100);
    await answer;
    expect(settled).toBe(true);
    expect(calls).toBe(1);
  });
});
