#include "bridge/shell_script.hpp"

#include <algorithm>
#include <cctype>

namespace kivo::bridge {

std::string_view shell_script() {
  static constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  const describe = (value) => (value && typeof value.message === "string" ? value.message : String(value));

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
  // reply off the page's thread (a backup's snapshot is megabytes), in the order they arrive.
  if (typeof window === "undefined") {
    self.onmessage = (event) => {
      const { id, name, args, token } = event.data;
      send(name, args, token).then((answer) => self.postMessage({ id, answer }));
    };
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
  let nextId = 1;
  try {
    if (typeof Worker === "function" && scriptUrl) worker = new Worker(scriptUrl);
  } catch (_) {
    worker = null;
  }
  if (worker) {
    worker.onmessage = (event) => {
      const entry = waiting.get(event.data.id);
      if (!entry) return;
      waiting.delete(event.data.id);
      entry.resolve(event.data.answer);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      worker = null;
      const pending = Array.from(waiting.values());
      waiting.clear();
      for (const entry of pending) entry.resolve(send(entry.name, entry.args, token));
    };
  }

  function answerOf(name, args) {
    if (worker) {
      const id = nextId++;
      try {
        const answer = new Promise((resolve) => waiting.set(id, { name, args, resolve }));
        worker.postMessage({ id, name, args, token });
        return answer;
      } catch (_) {
        // Arguments a worker cannot be given (a function, say): sent from the page as before.
        waiting.delete(id);
      }
    }
    return send(name, args, token);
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
