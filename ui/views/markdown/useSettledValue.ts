import { startTransition, useEffect, useState } from "react";

/**
 * `value` once it has stayed the same for `pauseMs`: work that follows it (a scan of the whole note)
 * runs when typing pauses, never on a key press, and the drawing it causes can be interrupted. A
 * negative pause takes the value at once, while drawing.
 */
export function useSettledValue<T>(value: T, pauseMs: number): T {
  const [settled, setSettled] = useState(value);
  const now = pauseMs < 0 && !Object.is(value, settled);
  if (now) setSettled(value);
  useEffect(() => {
    if (Object.is(value, settled) || pauseMs < 0) return;
    const timer = setTimeout(() => startTransition(() => setSettled(value)), pauseMs);
    return () => clearTimeout(timer);
  }, [value, settled, pauseMs]);
  return now ? value : settled;
}
