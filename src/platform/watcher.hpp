#pragma once
// A recursive file-system watcher (Linux inotify) that delivers notifications on its own thread.
//
// Every folder of the tree gets one watch. A folder created or moved into the tree gets its watch
// at once and is scanned, so files made in it before the watch existed are still reported as
// created. When the kernel's event queue overflows, the tree is scanned again and every entry that
// differs from the last known state (modification time, size, inode) is reported, so no change is
// lost. Symbolic links are reported but never followed.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/error.hpp"

namespace kivo {

enum class WatchKind {
  Created,   // a file or folder appeared
  Modified,  // data, metadata or name changed (renames and moves included)
  Removed,   // a file or folder went away
  Other,     // anything else
};

// One notification: a kind and the absolute paths it concerns (a rename inside the tree carries
// the old path and then the new one).
struct WatchNotification {
  WatchKind kind = WatchKind::Other;
  std::vector<std::filesystem::path> paths;

  bool operator==(const WatchNotification&) const = default;
};

class Watcher {
 public:
  // Called on the watcher's thread, one notification at a time, in the order the changes were
  // seen. An error value reports a problem of the watcher itself while it runs (for example the
  // watch limit reached for a new folder); watching goes on. The handler must not call stop() or
  // destroy the watcher.
  using Handler = std::function<void(const Result<WatchNotification>&)>;

  // Starts watching `root` (an existing folder, preferably canonical) and the whole tree below it.
  // Fails without starting a thread when inotify is unavailable, when `root` cannot be watched, or
  // when the system's watch limit is reached ("fs.inotify.max_user_watches").
  static Result<std::unique_ptr<Watcher>> start(const std::filesystem::path& root, Handler handler);

  // Stops and joins the thread; no notification is delivered after it returns.
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Stops watching and joins the thread. Idempotent. Must not be called from the handler.
  void stop();

  const std::filesystem::path& root() const;
  // How many folders are watched now.
  std::size_t watch_count() const;
  // How many times a queue overflow forced a rescan.
  std::size_t overflow_count() const;

  struct State;

 private:
  explicit Watcher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kivo
