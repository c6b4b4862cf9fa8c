#include "bridge/shell_script.hpp"

#include <algorithm>
#include <cctype>

namespace kivo::bridge {

std::string_view shell_script() {
  static constexpr std::string_view kScript = R"JS((() => {
  "use strict";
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

  const describe = (value) => (value && typeof value.message === "string" ? value.message : String(value));

  async function invoke(name, args) {
    if (typeof name !== "string") throw "The command name must be a string.";
    let response;
    try {
      response = await fetch("/invoke/" + encodeURIComponent(name), {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Kivo-Token": token },
        body: JSON.stringify(args === undefined ? {} : args),
      });
    } catch (error) {
      throw describe(error);
    }
    let body;
    try {
      body = await response.json();
    } catch (_) {
      throw "The bridge answered with status " + response.status + ".";
    }
    if (body && body.ok === true) return body.value === undefined ? null : body.value;
    if (body && typeof body.error === "string") throw body.error;
    throw "The bridge answered with status " + response.status + ".";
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
