#pragma once
// The application's start function.
#include "app/shell_logic.hpp"

namespace kivo {

// Assembles the shell in its fixed order (dialog component, opener, one empty WorkspaceService,
// command handler, static context), opens the window and runs the event loop until the window
// closes. Nothing is read or created on disk here: the Workspace is resolved only when the page
// calls bootstrap_workspace. Returns the process exit status; a shell that cannot start or whose
// loop fails prints "Running the Kivo Daily application failed: <shell's error text>" and
// returns 1. `options` are all off for users; only the test driver sets them.
int run_application(const shell::LaunchOptions& options);

}  // namespace kivo
