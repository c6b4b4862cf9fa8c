#pragma once
// What the back end needs from the program that hosts it (the window or the test bridge):
// where the configuration and home folders are, the running executable, the opener, the folder
// picker, and a way to send events to every page.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/error.hpp"
#include "workspace/records.hpp"

namespace kivo {

// Receives "workspace-file-change" events. Called on the watcher's thread: implementations must be
// thread-safe and must not block for long. Failures to deliver are dropped.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit_workspace_change(const WorkspaceChangeEvent& event) = 0;
  // Runs `work` on the thread that runs the commands, later, so that it never interleaves with a
  // command (the watcher hands over what must change the Workspace this way). Safe to call from
  // any thread. Hosts without a main loop (tests) run it at once on the caller's thread.
  virtual void run_on_main_thread(std::function<void()> work) { work(); }
};

class AppPlatform : public EventSink {
 public:
  // The per-user configuration folder of the application (it may not exist yet).
  virtual Result<std::filesystem::path> config_dir() = 0;
  // The user's home folder ($HOME when set and not empty, else the account database).
  virtual Result<std::filesystem::path> home_dir() = 0;
  // The running executable's path, when known.
  virtual std::optional<std::filesystem::path> executable_path() = 0;
  // Opens a folder or URL with the system's default handler, without waiting for it.
  virtual Status open_with_default_handler(const std::string& path_or_uri) = 0;
  // Shows the folder picker titled `title`; `done` gets the chosen absolute path or nothing when
  // the user cancels. `done` runs later on the main thread (or at once in tests).
  virtual void pick_folder(const std::string& title,
                           std::function<void(std::optional<std::string>)> done) = 0;
};

}  // namespace kivo
