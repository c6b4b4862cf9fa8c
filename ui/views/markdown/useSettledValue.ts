import { startTransition, useEffect, useState } from "react";

/**
 * `value` once it has stayed the same for `pauseMs`: work that follows it (a scan of the whole note)
 * runs when typing pauses, never on a key press, and the drawing it causes can be interrupted. A
 * pause of 0 takes the value right after the next frame; a negative pause at once, while drawing.
 */
export function useSettledValue<T>(value: T, pauseMs: number): T {
  const [settled, setSettled] = useState(value);
  const now = pauseMs < 0 && !Object.is(value, settled);
  if (now) setSettled(value);
  useEffect(() => {
    if (Object.is(value, settled) || pauseMs < 0) return;
    const take = () => startTransition(() => setSettled(value));
    if (pauseMs > 0) {
      const timer = setTimeout(take, pauseMs);
      return () => clearTimeout(timer);
    }
    // No pause: right after the next frame has been drawn.
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => (timer = setTimeout(take, 0)));
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [value, settled, pauseMs]);
  return now ? value : settled;
}
