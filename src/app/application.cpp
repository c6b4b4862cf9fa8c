#include "app/application.hpp"

#include <iostream>
#include <memory>

#include "app/components.hpp"
#include "app/shell.hpp"
#include "app/test_controls.hpp"
#include "commands/command_table.hpp"
#include "workspace/workspace.hpp"

namespace kivo {

int run_application(const shell::LaunchOptions& options) {
  std::unique_ptr<shell::TestControls> test_controls;
  if (options.automation) {
    test_controls = std::make_unique<shell::TestControls>(options.trace_file);
    test_controls->trace("start");
  }

  shell::Shell app;
  auto parent = [&app] { return app.window(); };
  // 1. The dialog component: folder picker, and the page's alert and confirm.
  app.register_dialogs(test_controls ? test_controls->dialogs() : shell::make_native_dialogs(parent));
  // 2. The opener: folders in the file manager, external links in the system's handlers.
  app.register_opener(test_controls ? test_controls->opener() : shell::make_native_opener(parent));
  // 3. The one shared back-end state, empty: no Workspace is live until the page asks.
  app.manage(std::make_unique<WorkspaceService>());
  // 4. The command handler.
  app.register_command_handler(command_table());
  // 5. The static context.
  app.set_context(shell::StaticContext{options, test_controls.get()});

  if (auto ran = app.run(); !ran) {
    std::cerr << "Running the Kivo Daily application failed: " << ran.error().message << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace kivo
