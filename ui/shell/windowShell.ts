// The desktop window's document-start script (bundled on its own as an IIFE and embedded into the
// program; src/app/shell.cpp injects it before the page's scripts). It defines
// `window.__KIVO_SHELL__` = { invoke(name, args), listen(eventName, handler), onCloseRequest(handler) }
// over the window's script message channel "kivo", hands the window's events to the listeners, and
// replaces alert (returns at once) and confirm (returns a promise of the answer).
import {
  commandRequest,
  dialogText,
  failureText,
  isInputMark,
  readEnvelope,
  type ChannelRequest,
} from "./windowProtocol";

interface Channel {
  postMessage(text: string): Promise<string>;
}

type PageWindow = Window & {
  webkit?: { messageHandlers?: Record<string, Channel | undefined> };
};

function install(): void {
  const page = window as PageWindow;
  const handlers = page.webkit && page.webkit.messageHandlers;
  const channel = handlers && handlers.kivo;
  if (!channel || page.__KIVO_SHELL__) return;
  const post = (request: ChannelRequest) => channel.postMessage(JSON.stringify(request));
  const call = (request: ChannelRequest): Promise<unknown> => {
    let sent: Promise<string>;
    try {
      sent = post(request);
    } catch (error) {
      return Promise.reject(failureText(error));
    }
    return sent.then(readEnvelope, (error: unknown) => {
      throw failureText(error);
    });
  };
  const listeners = new Map<string, Set<{ handler: (payload: unknown) => void }>>();
  document.addEventListener("kivo-shell:event", (event) => {
    const detail = (event as CustomEvent<{ name?: unknown; payload?: unknown } | null>).detail;
    if (!detail || typeof detail.name !== "string") return;
    const subscribed = listeners.get(detail.name);
    if (!subscribed) return;
    for (const entry of Array.from(subscribed)) {
      try {
        entry.handler(detail.payload);
      } catch (error) {
        setTimeout(() => {
          throw error;
        });
      }
    }
  });
  let closeHandler: (() => unknown) | null = null;
  // The input mark (see the window's close request): taken before any handler of the page sees it.
  let markArrived: (() => void) | null = null;
  for (const type of ["keydown", "keyup"]) {
    window.addEventListener(
      type,
      (event) => {
        if (!isInputMark(event as KeyboardEvent)) return;
        event.preventDefault();
        event.stopImmediatePropagation();
        if (type === "keydown" && markArrived) markArrived();
      },
      true,
    );
  }
  // No time limit of its own: the mark always follows the key presses before it, however slowly
  // they are handled; the window bounds the whole close request (kCloseWaitMs).
  const inputHandled = () =>
    new Promise<void>((resolve) => {
      markArrived = () => {
        markArrived = null;
        resolve();
      };
    });
  Object.defineProperty(window, "__KIVO_CLOSE_CHECK__", {
    value: async (awaitInput: unknown) => {
      if (awaitInput === true) await inputHandled();
      if (!closeHandler) return true;
      try {
        return (await closeHandler()) === true;
      } catch {
        return false;
      }
    },
    enumerable: false,
    configurable: false,
    writable: false,
  });
  const shell = Object.freeze({
    invoke(name: unknown, args: unknown) {
      if (typeof name !== "string") return Promise.reject("The command name must be a string.");
      return call(commandRequest(name, args));
    },
    listen(eventName: unknown, handler: unknown) {
      if (typeof eventName !== "string" || typeof handler !== "function") {
        return Promise.reject("listen needs an event name and a function.");
      }
      const entry = { handler: handler as (payload: unknown) => void };
      if (!listeners.has(eventName)) listeners.set(eventName, new Set());
      listeners.get(eventName)!.add(entry);
      const unsubscribe = () => {
        const subscribed = listeners.get(eventName);
        if (subscribed) subscribed.delete(entry);
      };
      return Promise.resolve(unsubscribe);
    },
    // The handler runs when the window is asked to close and answers (a promise of) true when the
    // window may close. One handler at a time; the function returned removes it.
    onCloseRequest(handler: unknown) {
      if (typeof handler !== "function") throw new TypeError("onCloseRequest needs a function.");
      closeHandler = handler as () => unknown;
      return () => {
        if (closeHandler === handler) closeHandler = null;
      };
    },
  });
  Object.defineProperty(window, "__KIVO_SHELL__", {
    value: shell,
    enumerable: false,
    configurable: false,
    writable: false,
  });
  window.alert = function alert(message?: unknown) {
    call({ kind: "alert", message: dialogText(message) }).catch(() => {});
  };
  // The page's confirm answers a promise here (the window asks without blocking the page).
  (window as { confirm: unknown }).confirm = function confirm(message?: unknown) {
    return call({ kind: "confirm", message: dialogText(message) }).then(
      (answer) => answer === true,
      () => false,
    );
  };
}

install();
