/**
 * A counter that tells a long-running request whether it is still the latest one. A run takes a
 * number with `begin`; `invalidate` retires that number (only if nothing newer began); the run checks
 * `isCurrent` before touching state.
 */
export class RequestGeneration {
  current = 0;

  begin(): number {
    this.current += 1;
    return this.current;
  }

  invalidate(generation: number): void {
    if (this.current === generation) this.current += 1;
  }

  isCurrent(generation: number): boolean {
    return this.current === generation;
  }
}
