// The loopback test bridge's shell script (bundled on its own as an IIFE and embedded into the
// bridge, which serves it as /kivo-bridge-shell.js from a tag in index.html's head). It defines the
// same `window.__KIVO_SHELL__` the desktop window injects, { invoke(name, args), listen(eventName,
// handler) }, carrying commands over fetch to /invoke/<name> and events over an EventSource on
// /events. The same file runs as the page's worker, which turns each command into JSON, sends it and
// reads the reply off the page's thread (a backup's snapshot is megabytes), in the order the page
// gave them.
import {
  answerMessages,
  commandAssembler,
  commandMessages,
  describe,
  pageToken,
  replyFromBody,
  statusFailure,
  takeAnswerMessage,
  type FromWorker,
  type Reply,
  type ToWorker,
} from "./bridgeProtocol";

/** One command over fetch; answers its reply (never throws). */
async function send(name: string, args: unknown, token: string): Promise<Reply> {
  let response: Response;
  try {
    response = await fetch("/invoke/" + encodeURIComponent(name), {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Kivo-Token": token },
      body: JSON.stringify(args === undefined ? {} : args),
    });
  } catch (error) {
    return { ok: false, error: describe(error) };
  }
  let body: unknown;
  try {
    body = await response.json();
  } catch {
    return statusFailure(response.status);
  }
  return replyFromBody(response.status, body);
}

interface WorkerScope {
  postMessage(message: FromWorker): void;
  onmessage: ((event: MessageEvent<ToWorker>) => void) | null;
}

function runWorker(scope: WorkerScope): void {
  const take = commandAssembler((id, command) => {
    send(command.name, command.args, command.token).then((reply) => {
      for (const message of answerMessages(id, reply)) scope.postMessage(message);
    });
  });
  scope.onmessage = (event) => take(event.data);
  scope.postMessage({ ready: true });
}

interface Waiting {
  name: string;
  args: unknown;
  answer?: Reply;
  resolve(answer: Reply | Promise<Reply>): void;
}

function installPageShell(): void {
  if (window.__KIVO_SHELL__) return;
  const token = pageToken(window.location.search, () => window.sessionStorage);

  // Commands go through the worker while it works; without one (or once it failed to start) the
  // page sends them itself, with the same answers.
  const current = document.currentScript as HTMLScriptElement | null;
  const scriptUrl = current ? current.src : "";
  const waiting = new Map<number, Waiting>();
  let worker: Worker | null = null;
  let ready = false;
  let nextId = 1;
  try {
    if (typeof Worker === "function" && scriptUrl) worker = new Worker(scriptUrl);
  } catch {
    worker = null;
  }
  if (worker) {
    worker.onmessage = (event: MessageEvent<FromWorker>) => {
      const message = event.data;
      if ("ready" in message) {
        ready = true;
        return;
      }
      const entry = waiting.get(message.id);
      if (!entry) return;
      if (!takeAnswerMessage(entry, message)) return;
      waiting.delete(message.id);
      entry.resolve(entry.answer!);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      worker = null;
      const pending = Array.from(waiting.values());
      waiting.clear();
      // A worker that never started ran nothing: its commands are sent from the page. One that
      // stopped later may have sent them already, so they fail rather than run twice.
      const failure = "The bridge's worker stopped: " + describe(event.message || "unknown error") + ".";
      for (const entry of pending) {
        entry.resolve(ready ? { ok: false, error: failure } : send(entry.name, entry.args, token));
      }
    };
  }

  const nextTurn = () => new Promise((resolve) => setTimeout(resolve, 0));
  let handing: Promise<void> = Promise.resolve();

  // Hands a command over in its messages, letting a frame through whenever this went on for a few
  // milliseconds (each piece the worker receives is a task of its own).
  async function handOver(id: number, name: string, args: unknown): Promise<void> {
    const [first, ...pieces] = commandMessages(id, name, args, token);
    worker!.postMessage(first);
    let turn = performance.now();
    for (const piece of pieces) {
      if (performance.now() - turn > 8) {
        await nextTurn();
        turn = performance.now();
      }
      worker!.postMessage(piece);
    }
  }

  function answerOf(name: string, args: unknown): Promise<Reply> {
    if (!worker) return send(name, args, token);
    const id = nextId++;
    const answer = new Promise<Reply>((resolve) => waiting.set(id, { name, args, resolve }));
    // One command is handed over at a time, so the worker sends them in the order they were made.
    handing = handing.then(() =>
      handOver(id, name, args).catch(() => {
        // Arguments a worker cannot be given (a function, say): sent from the page as before.
        const entry = waiting.get(id);
        waiting.delete(id);
        if (worker) worker.postMessage({ id, drop: true });
        if (entry) entry.resolve(send(name, args, token));
      }),
    );
    return answer;
  }

  async function invoke(name: unknown, args: unknown): Promise<unknown> {
    if (typeof name !== "string") throw "The command name must be a string.";
    const answer = await answerOf(name, args);
    if (answer.ok) return answer.value;
    throw answer.error;
  }

  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  let opened: Promise<void> | null = null;

  function connect(): Promise<void> {
    if (opened) return opened;
    const source = new EventSource("/events?token=" + encodeURIComponent(token));
    opened = new Promise((resolve) => {
      source.addEventListener("open", () => resolve(), { once: true });
      source.addEventListener("error", () => resolve(), { once: true });
    });
    source.addEventListener("workspace-file-change", (message) =>
      dispatch("workspace-file-change", (message as MessageEvent<string>).data),
    );
    return opened;
  }

  function dispatch(eventName: string, data: string): void {
    let payload: unknown;
    try {
      payload = JSON.parse(data);
    } catch {
      return;
    }
    for (const handler of Array.from(handlers.get(eventName) || [])) {
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  }

  async function listen(eventName: unknown, handler: unknown): Promise<() => void> {
    if (typeof eventName !== "string" || typeof handler !== "function") {
      throw "listen needs an event name and a function.";
    }
    const name = eventName;
    if (!handlers.has(name)) handlers.set(name, new Set());
    const entry = (payload: unknown) => (handler as (payload: unknown) => void)(payload);
    handlers.get(name)!.add(entry);
    await connect();
    return () => {
      const set = handlers.get(name);
      if (set) set.delete(entry);
    };
  }

  Object.defineProperty(window, "__KIVO_SHELL__", {
    value: Object.freeze({ invoke, listen }),
    writable: false,
    configurable: false,
  });
}

if (typeof window === "undefined") runWorker(self as unknown as WorkerScope);
else installPageShell();
