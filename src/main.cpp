// Process entry of the Kivo Daily window.
#include <iostream>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/shell_logic.hpp"

int main(int argc, char** argv) {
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
