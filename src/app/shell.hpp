#pragma once
// The desktop shell: a GTK application with one window holding a WebKit web view that shows the
// embedded page through the private scheme "kivo://localhost", carries the page's command calls to
// the command table, sends back-end events to every page, and provides the page environment
// (alert, confirm, external links).
//
// It is assembled in a fixed order, mirrored by the calls below: the dialog component, the opener,
// the one managed WorkspaceService, the command handler, the static context; then `run` starts the
// event loop on the calling (main) thread and returns when the application ends.
#include <filesystem>
#include <memory>
#include <optional>

#include "app/components.hpp"
#include "app/shell_logic.hpp"
#include "commands/command_table.hpp"
#include "platform/error.hpp"

namespace kivo {
class WorkspaceService;
}

namespace kivo::shell {

class TestControls;

// Identity, window and page settings that never change while the program runs.
struct StaticContext {
  LaunchOptions options;                 // test mode settings (all off for users)
  TestControls* test_controls = nullptr; // only in the test mode
};

class Shell {
 public:
  Shell();
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // The window the native dialogs belong to (null until the window exists).
  GtkWindow* window() const;

  void register_dialogs(std::unique_ptr<DialogComponent> dialogs);
  void register_opener(std::unique_ptr<OpenerComponent> opener);
  // The one shared back-end state. A second call is a programming error and ends the process.
  void manage(std::unique_ptr<WorkspaceService> service);
  void register_command_handler(const CommandTable& table);
  void set_context(StaticContext context);

  // Builds the window and runs the event loop until the window closes. Fails with the shell's
  // error text when it cannot start (no display, nothing registered) or the loop fails.
  Status run();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace kivo::shell
