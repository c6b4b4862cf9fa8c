import { startTransition, useEffect, useState } from "react";

/**
 * How many of `total` rows to draw: `first` at once, then `step` more after each drawn frame, as
 * interruptible updates, until all are drawn. A long list thus never holds the page for more than one
 * step's drawing (a click on a tab waits for a step, not for the whole list).
 */
export function useGrowingCount(total: number, first: number, step: number): number {
  const [count, setCount] = useState(first);
  useEffect(() => {
    if (count >= total) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => startTransition(() => setCount((drawn) => drawn + step)), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [count, total, step]);
  return Math.min(count, total);
}
