// Code that loads apart from the first screen: a module fetched on first use or ahead of it.
import type { ComponentType } from "react";

/** What `React.lazy` takes: a factory of the module with its component as `default`. */
type LazyFactory<C> = () => Promise<{ default: C }>;

export interface LazyModule<C> {
  /** Starts loading (once; again after a failure) and settles when the component is there. */
  preload(): Promise<C>;
  /** The component once loaded, else null. */
  loaded(): C | null;
  /**
   * The factory for `React.lazy`. Once the module is loaded it answers a thenable that calls back at
   * once, so a lazy component first rendered after `preload` settled never suspends: no fallback
   * flashes for one frame.
   */
  factory: LazyFactory<C>;
}

/** A component loaded by `load` (a dynamic `import()`) and picked out of its module by `pick`. */
export function lazyModule<M, C extends ComponentType<never>>(
  load: () => Promise<M>,
  pick: (module: M) => C,
): LazyModule<C> {
  let component: C | null = null;
  let pending: Promise<C> | null = null;

  const preload = (): Promise<C> => {
    pending ??= load().then(
      (module) => {
        component = pick(module);
        return component;
      },
      (error: unknown) => {
        // A later use tries again (a file the server could not send this time).
        pending = null;
        throw error;
      },
    );
    return pending;
  };

  const factory: LazyFactory<C> = () => {
    const ready = component;
    if (ready === null) return preload().then((loadedComponent) => ({ default: loadedComponent }));
    const settled = {
      then(onFulfilled?: (value: { default: C }) => unknown) {
        onFulfilled?.({ default: ready });
        return settled;
      },
    };
    return settled as unknown as Promise<{ default: C }>;
  };

  return { preload, loaded: () => component, factory };
}

/**
 * Runs `work` once the page has drawn its next frame and the browser has handed back control
 * (a frame, then a message): "right after the first paint". Answers a function that cancels it.
 */
export function afterNextPaint(work: () => void): () => void {
  let cancelled = false;
  let channel: MessageChannel | null = null;
  const frame = requestAnimationFrame(() => {
    if (cancelled) return;
    channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel?.port1.close();
      if (!cancelled) work();
    };
    channel.port2.postMessage(0);
  });
  return () => {
    cancelled = true;
    cancelAnimationFrame(frame);
    channel?.port1.close();
  };
}
