// Process entry of the Kivo Daily window.
#include <malloc.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/shell_logic.hpp"

int main(int argc, char** argv) {
  // One heap for every thread of this process: a thread's own heap keeps what it freed (the
  // start-up answers made on their own thread, a content search), where the one shared heap gives
  // it back to the system once the window is idle. The threads here seldom allocate at once.
  mallopt(M_ARENA_MAX, 1);
  // Users start the program without arguments, or ask for --help or --version; the others are the
  // test driver's (see kivo::shell::LaunchOptions).
  std::vector<std::string> arguments(argv + 1, argv + argc);
  auto options = kivo::shell::parse_launch_options(arguments);
  if (!options) {
    std::cerr << "Running the Kivo Daily application failed: " << options.error().message << std::endl;
    return 2;
  }
  if (options->action == kivo::shell::LaunchAction::Help) {
    std::cout << kivo::shell::help_text();
    return 0;
  }
  if (options->action == kivo::shell::LaunchAction::Version) {
    std::cout << kivo::shell::version_text();
    return 0;
  }
  return kivo::run_application(*options);
}
