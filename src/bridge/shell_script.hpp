#pragma once
// The shell object that the bridge gives the page, the same object the desktop window injects:
//
//   window.__KIVO_SHELL__ = {
//     // Runs a back-end command. Resolves with the command's JSON reply; rejects with the plain
//     // error string (never an Error object).
//     invoke(name: string, args: object) => Promise<unknown>,
//     // Subscribes `handler(payload)` to a back-end event ("workspace-file-change", payload a
//     // WorkspaceChangeEvent). Resolves, once the subscription is live, with a function that
//     // unsubscribes.
//     listen(eventName: string, handler: (payload: unknown) => void) => Promise<() => void>,
//   }
//
// Under the bridge the object carries calls over fetch to /invoke/<name> and events over an
// EventSource on /events. The page is served as a separate script file (no inline script, so the
// page's Content-Security-Policy holds), referenced by a tag inserted into index.html. The token
// comes from the page address (?token=...) and is kept in sessionStorage for reloads at other paths;
// it is never written into a served file.
#include <string>
#include <string_view>

namespace kivo::bridge {

inline constexpr std::string_view kShellScriptPath = "/kivo-bridge-shell.js";

// The script's text: written in TypeScript (ui/shell/bridgeShell.ts), built with the page and
// embedded with its files; empty in a bridge built without the interface.
std::string_view shell_script();

// `html` with a <script src> tag for the shell script inserted right after the opening <head> tag
// (or at the very start when there is none), so it runs before the page's own scripts.
std::string inject_shell_script(std::string_view html);

}  // namespace kivo::bridge
