#include "bridge/shell_script.hpp"

#include <algorithm>
#include <cctype>

namespace kivo::bridge {

std::string_view shell_script() {
  static constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  // Sets an own property, also one named "__proto__".
  const put = (target, key, value) =>
    Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
  const describe = (value) => (value && typeof value.message === "string" ? value.message : String(value));

  // Handing a large object to or from a worker copies it on the page's thread in one go. So every
  // list or map of more than LARGE entries in a command's arguments or reply is left empty in a
  // skeleton and its entries follow in pieces of PIECE (the page yields between its pieces whenever
  // a few milliseconds went by; each piece it receives is a task of its own).
  const LARGE = 500;
  const PIECE = 250;
  const isPlain = (value) => value !== null && typeof value === "object" && Object.getPrototypeOf(value) === Object.prototype;

  function skeleton(value, path, pieces) {
    if (Array.isArray(value)) {
      if (value.length <= LARGE) return value.map((item, index) => skeleton(item, path.concat(index), pieces));
      for (let at = 0; at < value.length; at += PIECE) pieces.push({ path, list: true, entries: value.slice(at, at + PIECE) });
      return [];
    }
    if (!isPlain(value)) return value;
    const keys = Object.keys(value);
    const out = {};
    if (keys.length <= LARGE) {
      for (const key of keys) put(out, key, skeleton(value[key], path.concat(key), pieces));
      return out;
    }
    for (let at = 0; at < keys.length; at += PIECE) {
      pieces.push({ path, list: false, entries: keys.slice(at, at + PIECE).map((key) => [key, value[key]]) });
    }
    return out;
  }

  // Puts a piece's entries back where its path leads inside `root`.
  function fill(root, piece) {
    let target = root;
    for (const key of piece.path) target = target[key];
    if (piece.list) target.push(...piece.entries);
    else for (const [key, value] of piece.entries) put(target, key, value);
  }

  // One command over fetch; answers { ok: true, value } or { ok: false, error } (a plain string).
  async function send(name, args, token) {
    let response;
    try {
      response = await fetch("/invoke/" + encodeURIComponent(name), {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Kivo-Token": token },
        body: JSON.stringify(args === undefined ? {} : args),
      });
    } catch (error) {
      return { ok: false, error: describe(error) };
    }
    let body;
    try {
      body = await response.json();
    } catch (_) {
      return { ok: false, error: "The bridge answered with status " + response.status + "." };
    }
    if (body && body.ok === true) return { ok: true, value: body.value === undefined ? null : body.value };
    if (body && typeof body.error === "string") return { ok: false, error: body.error };
    return { ok: false, error: "The bridge answered with status " + response.status + "." };
  }

  // The same file runs as the page's worker: it turns each command into JSON, sends it and reads the
  // reply off the page's thread (a backup's snapshot is megabytes), in the order the page gave them.
  // A command's arguments come as a skeleton followed by pieces of its large lists (see below).
  if (typeof window === "undefined") {
    const building = new Map();
    const answer = (id, reply) => {
      const pieces = [];
      const bare = reply.ok ? { ok: true, value: skeleton(reply.value, [], pieces) } : reply;
      self.postMessage({ id, begin: true, end: pieces.length === 0, answer: bare });
      pieces.forEach((piece, index) => self.postMessage({ id, ...piece, end: index === pieces.length - 1 }));
    };
    self.onmessage = (event) => {
      const message = event.data;
      if (message.begin) building.set(message.id, message);
      const command = building.get(message.id);
      if (!command) return;
      if (message.path) fill(command.args, message);
      if (message.drop) building.delete(message.id);
      if (!message.end) return;
      building.delete(message.id);
      send(command.name, command.args, command.token).then((reply) => answer(message.id, reply));
    };
    self.postMessage({ ready: true });
    return;
  }

  if (window.__KIVO_SHELL__) return;
  const storageKey = "kivo-bridge-token";
  let token = new URLSearchParams(window.location.search).get("token");
  try {
    if (token) window.sessionStorage.setItem(storageKey, token);
    else token = window.sessionStorage.getItem(storageKey);
  } catch (_) {
    // Storage may be unavailable; the address still carries the token on the first load.
  }
  token = token || "";

  // Commands go through the worker while it works; without one (or once it failed to start) the
  // page sends them itself, with the same answers.
  const scriptUrl = document.currentScript ? document.currentScript.src : "";
  const waiting = new Map();
  let worker = null;
  let ready = false;
  let nextId = 1;
  try {
    if (typeof Worker === "function" && scriptUrl) worker = new Worker(scriptUrl);
  } catch (_) {
    worker = null;
  }
  if (worker) {
    worker.onmessage = (event) => {
      const message = event.data;
      if (message.ready) ready = true;
      const entry = waiting.get(message.id);
      if (!entry) return;
      if (message.begin) entry.answer = message.answer;
      else if (entry.answer && entry.answer.ok) fill(entry.answer.value, message);
      if (!message.end) return;
      waiting.delete(message.id);
      entry.resolve(entry.answer);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      worker = null;
      const pending = Array.from(waiting.values());
      waiting.clear();
      // A worker that never started ran nothing: its commands are sent from the page. One that
      // stopped later may have sent them already, so they fail rather than run twice.
      const failure = "The bridge's worker stopped: " + describe(event.message || "unknown error") + ".";
      for (const entry of pending) entry.resolve(ready ? { ok: false, error: failure } : send(entry.name, entry.args, token));
    };
  }

  const nextTurn = () => new Promise((resolve) => setTimeout(resolve, 0));
  let handing = Promise.resolve();

  async function handOver(id, name, args) {
    const pieces = [];
    const bare = skeleton(args, [], pieces);
    worker.postMessage({ id, begin: true, end: pieces.length === 0, name, args: bare, token });
    let turn = performance.now();
    for (let index = 0; index < pieces.length; index += 1) {
      if (performance.now() - turn > 8) {
        await nextTurn();
        turn = performance.now();
      }
      worker.postMessage({ id, ...pieces[index], end: index === pieces.length - 1 });
    }
  }

  function answerOf(name, args) {
    if (!worker) return send(name, args, token);
    const id = nextId++;
    const answer = new Promise((resolve) => waiting.set(id, { name, args, resolve }));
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

  async function invoke(name, args) {
    if (typeof name !== "string") throw "The command name must be a string.";
    const answer = await answerOf(name, args);
    if (answer.ok) return answer.value;
    throw answer.error;
  }

  const handlers = new Map();
  let source = null;
  let opened = null;

  function connect() {
    if (opened) return opened;
    source = new EventSource("/events?token=" + encodeURIComponent(token));
    opened = new Promise((resolve) => {
      source.addEventListener("open", () => resolve(), { once: true });
      source.addEventListener("error", () => resolve(), { once: true });
    });
    source.addEventListener("workspace-file-change", (message) => dispatch("workspace-file-change", message.data));
    return opened;
  }

  function dispatch(eventName, data) {
    let payload;
    try {
      payload = JSON.parse(data);
    } catch (_) {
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

  async function listen(eventName, handler) {
    if (typeof eventName !== "string" || typeof handler !== "function") {
      throw "listen needs an event name and a function.";
    }
    const name = eventName;
    if (!handlers.has(name)) handlers.set(name, new Set());
    const entry = (payload) => handler(payload);
    handlers.get(name).add(entry);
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
})();
)JS";
  return kScript;
}

std::string inject_shell_script(std::string_view html) {
  const std::string tag = "<script src=\"" + std::string(kShellScriptPath) + "\"></script>";
  std::string lower(html);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::size_t at = 0;
  for (std::size_t from = 0; (from = lower.find("<head", from)) != std::string::npos; ++from) {
    const char next = from + 5 < lower.size() ? lower[from + 5] : '\0';
    if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r') {
      const std::size_t close = lower.find('>', from);
      if (close != std::string::npos) at = close + 1;
      break;
    }
  }
  if (at == 0 && lower.starts_with("<!doctype")) {
    // No head element: stay after the doctype so the page keeps its standards mode.
    const std::size_t close = lower.find('>');
    if (close != std::string::npos) at = close + 1;
  }
  std::string out(html);
  out.insert(at, tag);
  return out;
}

}  // namespace kivo::bridge
