// The Linux watcher: one inotify instance, one watch per folder, one thread that reads events and
// calls the handler. The thread alone touches the watch tables and the snapshot after start().
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/watcher.hpp"

namespace kivo {

namespace {

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                     IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// How long a move out of a folder waits for its matching move in before it counts as a move out
// of the tree. The kernel queues both halves together, so this only covers a read that split them.
constexpr int kMovePairingMs = 10;

const char* const kWatchLimitText =
    "Kivo Daily cannot watch this Workspace for changes: the system's limit of watched folders is "
    "reached (raise fs.inotify.max_user_watches).";
const char* const kInstanceLimitText =
    "Kivo Daily cannot watch this Workspace for changes: the system's limit of inotify instances is "
    "reached (raise fs.inotify.max_user_instances).";

// What the snapshot remembers of each entry below the root.
struct EntryState {
  std::int64_t mtime_ns = 0;
  std::uint64_t size = 0;
  std::uint64_t inode = 0;
  bool directory = false;

  bool operator==(const EntryState&) const = default;
};

std::optional<EntryState> lstat_entry(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return EntryState{static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                    static_cast<std::uint64_t>(info.st_size), static_cast<std::uint64_t>(info.st_ino),
                    S_ISDIR(info.st_mode)};
}

bool has_prefix_folder(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

Error watcher_error(int error_number, const std::string& path) {
  if (error_number == ENOSPC) return Error{ErrorKind::Other, kWatchLimitText};
  if (error_number == EMFILE) return Error{ErrorKind::Other, kInstanceLimitText};
  Error error = error_from_errno(error_number);
  error.message = "Cannot watch " + lossy_utf8(path) + ": " + error.message;
  return error;
}

}  // namespace

struct Watcher::State {
  std::filesystem::path root_path;
  std::string root;
  Handler handler;
  int inotify_fd = -1;
  int wake_fd = -1;
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> watches{0};
  std::atomic<std::size_t> overflows{0};

  std::unordered_map<int, std::string> folder_of_watch;
  std::set<std::string> skipped_long_paths;  // reported once each
  std::unordered_map<std::string, int> watch_of_folder;
  std::map<std::string, EntryState> snapshot;  // absolute path -> last known state; sorted so a subtree is one range

  struct PendingMove {
    std::uint32_t cookie = 0;
    std::string from;
    bool directory = false;
  };
  std::optional<PendingMove> pending_move;

  ~State() {
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (wake_fd >= 0) ::close(wake_fd);
  }

  void deliver(WatchKind kind, std::vector<std::filesystem::path> paths) {
    handler(WatchNotification{kind, std::move(paths)});
  }

  void deliver_error(Error error) { handler(std::unexpected(std::move(error))); }

  // Adds (or refreshes) the watch of one folder. ENOENT and EACCES just skip the folder.
  Status add_watch(const std::string& folder) {
    const int watch = ::inotify_add_watch(inotify_fd, folder.c_str(), kWatchMask);
    if (watch < 0) {
      const int error_number = errno;
      if (error_number == ENOENT || error_number == EACCES || error_number == ENOTDIR ||
          error_number == ELOOP) {
        return {};
      }
      return std::unexpected(watcher_error(error_number, folder));
    }
    // The same folder reached under a new name (after a rename) keeps its watch number.
    auto known = folder_of_watch.find(watch);
    if (known != folder_of_watch.end() && known->second != folder) {
      watch_of_folder.erase(known->second);
    }
    folder_of_watch[watch] = folder;
    watch_of_folder[folder] = watch;
    watches = folder_of_watch.size();
    return {};
  }

  void forget_watch(int watch) {
    auto found = folder_of_watch.find(watch);
    if (found == folder_of_watch.end()) return;
    auto back = watch_of_folder.find(found->second);
    if (back != watch_of_folder.end() && back->second == watch) watch_of_folder.erase(back);
    folder_of_watch.erase(found);
    watches = folder_of_watch.size();
  }

  // Removes the watches of `folder` and every folder below it (a folder that left the tree).
  void drop_watches_below(const std::string& folder) {
    std::vector<int> gone;
    for (const auto& [watch, path] : folder_of_watch) {
      if (path == folder || has_prefix_folder(path, folder)) gone.push_back(watch);
    }
    for (int watch : gone) {
      ::inotify_rm_watch(inotify_fd, watch);
      forget_watch(watch);
    }
  }

  // Renames the folder paths of the watches of a folder that moved inside the tree.
  void rename_watches(const std::string& from, const std::string& to) {
    std::vector<std::pair<int, std::string>> renamed;
    for (const auto& [watch, path] : folder_of_watch) {
      if (path == from) {
        renamed.emplace_back(watch, to);
      } else if (has_prefix_folder(path, from)) {
        renamed.emplace_back(watch, to + path.substr(from.size()));
      }
    }
    for (const auto& [watch, path] : renamed) {
      watch_of_folder.erase(folder_of_watch[watch]);
      folder_of_watch[watch] = path;
    }
    for (const auto& [watch, path] : renamed) watch_of_folder[path] = watch;
  }

  void erase_subtree(const std::string& path) {
    snapshot.erase(path);
    const std::string lower = path + '/';
    auto it = snapshot.lower_bound(lower);
    while (it != snapshot.end() && it->first.compare(0, lower.size(), lower) == 0) it = snapshot.erase(it);
  }

  void move_subtree(const std::string& from, const std::string& to) {
    std::vector<std::pair<std::string, EntryState>> moved;
    if (auto own = snapshot.find(from); own != snapshot.end()) moved.emplace_back(to, own->second);
    const std::string lower = from + '/';
    for (auto it = snapshot.lower_bound(lower);
         it != snapshot.end() && it->first.compare(0, lower.size(), lower) == 0; ++it) {
      moved.emplace_back(to + it->first.substr(from.size()), it->second);
    }
    erase_subtree(from);
    erase_subtree(to);
    for (auto& [path, state] : moved) snapshot[path] = state;
  }

  // An entry whose path is longer than the system takes cannot be watched or even looked at; it is
  // left out of the watch and reported once as a warning, and the watch goes on for the rest.
  bool skip_long_path(const std::string& path) {
    if (path.size() < PATH_MAX) return false;
    if (skipped_long_paths.insert(path).second) {
      std::fprintf(stderr, "Kivo Daily: warning: %s: the path is longer than the system takes (at most %d bytes); "
                   "changes below it are not watched.\n", path.c_str(), PATH_MAX - 1);
    }
    return true;
  }

  // Walks the tree below `folder`, watching every folder in it. Fills `found` with every entry
  // below `folder` (not the folder itself). Stops at the first error that is not a vanished or
  // unreadable folder.
  Status walk(const std::string& folder, std::map<std::string, EntryState>& found) {
    if (skip_long_path(folder)) return {};
    if (auto status = add_watch(folder); !status) return status;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return {};  // vanished or unreadable: nothing to list
    std::vector<std::string> folders;
    while (dirent* entry = ::readdir(listing)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      std::string path = folder + '/' + entry->d_name;
      if (skip_long_path(path)) continue;
      auto state = lstat_entry(path);
      if (!state) continue;
      if (state->directory) folders.push_back(path);
      found.emplace(std::move(path), *state);
    }
    ::closedir(listing);
    for (const auto& child : folders) {
      if (auto status = walk(child, found); !status) return status;
    }
    return {};
  }

  // Scans `folder` again and reports, in path order, every entry below it that is new, changed or
  // gone compared with the snapshot; the snapshot then holds the new state. Folders are reported
  // when they appear or disappear, not when their listing changes.
  Status rescan(const std::string& folder, bool report) {
    std::map<std::string, EntryState> found;
    Status status = walk(folder, found);
    const std::string lower = folder + '/';
    std::vector<std::pair<WatchKind, std::string>> changes;
    auto old_it = snapshot.lower_bound(lower);
    auto in_subtree = [&](auto it) {
      return it != snapshot.end() && it->first.compare(0, lower.size(), lower) == 0;
    };
    auto new_it = found.begin();
    while (in_subtree(old_it) || new_it != found.end()) {
      const bool old_left = in_subtree(old_it);
      if (new_it == found.end() || (old_left && old_it->first < new_it->first)) {
        changes.emplace_back(WatchKind::Removed, old_it->first);
        ++old_it;
      } else if (!old_left || new_it->first < old_it->first) {
        changes.emplace_back(WatchKind::Created, new_it->first);
        ++new_it;
      } else {
        if (old_it->second.inode != new_it->second.inode ||
            old_it->second.directory != new_it->second.directory) {
          changes.emplace_back(WatchKind::Created, new_it->first);
        } else if (!new_it->second.directory && old_it->second != new_it->second) {
          changes.emplace_back(WatchKind::Modified, new_it->first);
        }
        ++old_it;
        ++new_it;
      }
    }
    // Replace the subtree's entries (only what the walk saw, when it stopped early).
    if (status) {
      auto it = snapshot.lower_bound(lower);
      while (it != snapshot.end() && it->first.compare(0, lower.size(), lower) == 0) it = snapshot.erase(it);
    }
    for (auto& [path, state] : found) snapshot[path] = state;
    if (auto own = lstat_entry(folder); own && folder != root) snapshot[folder] = *own;
    if (report) {
      for (auto& [kind, path] : changes) {
        if (!status && kind == WatchKind::Removed) continue;
        deliver(kind, {std::filesystem::path(path)});
      }
    }
    return status;
  }

  void refresh(const std::string& path) {
    if (auto state = lstat_entry(path)) {
      snapshot[path] = *state;
    } else {
      snapshot.erase(path);
    }
  }

  // A move out of a folder whose other half never came: the entry left the tree.
  void flush_pending_move() {
    if (!pending_move) return;
    PendingMove move = std::move(*pending_move);
    pending_move.reset();
    if (move.directory) drop_watches_below(move.from);
    erase_subtree(move.from);
    deliver(WatchKind::Modified, {std::filesystem::path(move.from)});
  }

  void report_status(Status status) {
    if (!status) deliver_error(std::move(status.error()));
  }

  void handle(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
      flush_pending_move();
      ++overflows;
      report_status(rescan(root, true));
      return;
    }
    if (event.mask & IN_IGNORED) {
      forget_watch(event.wd);
      return;
    }
    // A move out of a folder is settled before this event's folder is looked up: unless this event
    // is its other half, the entry left the tree, and when it was a folder its watches go first.
    // Otherwise a file written into the moved folder right after the move (its event queued
    // behind the move) would still be reported under the folder's old path inside the tree.
    const bool completes_move =
        pending_move && (event.mask & IN_MOVED_TO) != 0 && pending_move->cookie == event.cookie;
    if (!completes_move) flush_pending_move();
    auto folder = folder_of_watch.find(event.wd);
    if (folder == folder_of_watch.end()) return;
    // Events about a watched folder itself are also reported by its parent's watch (by name).
    if (event.len == 0 || event.name[0] == '\0') return;
    const std::string path = folder->second + '/' + event.name;
    const bool directory = (event.mask & IN_ISDIR) != 0;

    if (event.mask & IN_MOVED_TO) {
      if (completes_move) {
        PendingMove move = std::move(*pending_move);
        pending_move.reset();
        if (move.directory) rename_watches(move.from, path);
        move_subtree(move.from, path);
        refresh(path);
        deliver(WatchKind::Modified, {std::filesystem::path(move.from), std::filesystem::path(path)});
        return;
      }
      refresh(path);
      deliver(WatchKind::Modified, {std::filesystem::path(path)});
      if (directory) report_status(rescan(path, true));
      return;
    }
    if (event.mask & IN_MOVED_FROM) {
      pending_move = PendingMove{event.cookie, path, directory};
      return;
    }
    if (event.mask & IN_CREATE) {
      auto known = snapshot.find(path);
      auto state = lstat_entry(path);
      // Already reported by the scan of its new folder.
      if (known != snapshot.end() && state && known->second.inode == state->inode) return;
      if (state) snapshot[path] = *state;
      deliver(WatchKind::Created, {std::filesystem::path(path)});
      if (directory) report_status(rescan(path, true));
      return;
    }
    if (event.mask & IN_DELETE) {
      erase_subtree(path);
      deliver(WatchKind::Removed, {std::filesystem::path(path)});
      return;
    }
    if (event.mask & (IN_MODIFY | IN_ATTRIB)) {
      refresh(path);
      deliver(WatchKind::Modified, {std::filesystem::path(path)});
      return;
    }
  }

  void run() {
    alignas(inotify_event) char buffer[64 * 1024];
    while (!stopping) {
      pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
      const int ready = ::poll(fds, 2, pending_move ? kMovePairingMs : -1);
      if (stopping) break;
      if (ready < 0) {
        if (errno == EINTR) continue;
        deliver_error(error_from_errno(errno));
        break;
      }
      if (ready == 0) {
        flush_pending_move();
        continue;
      }
      if (fds[1].revents & POLLIN) break;
      if (!(fds[0].revents & POLLIN)) continue;
      const ssize_t length = ::read(inotify_fd, buffer, sizeof buffer);
      if (length < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        deliver_error(error_from_errno(errno));
        break;
      }
      for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        handle(*event);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }
};

Watcher::Watcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

Watcher::~Watcher() { stop(); }

Result<std::unique_ptr<Watcher>> Watcher::start(const std::filesystem::path& root, Handler handler) {
  auto state = std::make_unique<State>();
  state->root_path = root;
  state->root = root.native();
  while (state->root.size() > 1 && state->root.back() == '/') state->root.pop_back();
  state->handler = std::move(handler);

  struct stat info {};
  if (::stat(state->root.c_str(), &info) != 0) return std::unexpected(watcher_error(errno, state->root));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(watcher_error(ENOTDIR, state->root));

  state->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state->inotify_fd < 0) return std::unexpected(watcher_error(errno, state->root));
  state->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (state->wake_fd < 0) return std::unexpected(error_from_errno(errno));

  // The root itself must be watchable; unreadable folders below it are skipped.
  if (::inotify_add_watch(state->inotify_fd, state->root.c_str(), kWatchMask) < 0) {
    return std::unexpected(watcher_error(errno, state->root));
  }
  if (auto status = state->rescan(state->root, false); !status) return std::unexpected(status.error());

  State* running = state.get();
  state->thread = std::thread([running] { running->run(); });
  return std::unique_ptr<Watcher>(new Watcher(std::move(state)));
}

void Watcher::stop() {
  if (!state_ || !state_->thread.joinable()) return;
  state_->stopping = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(state_->wake_fd, &one, sizeof one);
  state_->thread.join();
}

const std::filesystem::path& Watcher::root() const { return state_->root_path; }

std::size_t Watcher::watch_count() const { return state_->watches.load(); }

std::size_t Watcher::overflow_count() const { return state_->overflows.load(); }

}  // namespace kivo
