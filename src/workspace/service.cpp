// The active Workspace, its watcher, and the own-write marks that keep the application's own
// saves from being reported as outside changes.
//
// Locking: the runtime mutex (root + watcher) and the marks mutex are never held together. C++
// mutexes cannot be left broken by a failing holder, so "Workspace state is unavailable." is never
// produced here; every critical section below is exception-free or unwinds its lock.
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/app_platform.hpp"
#include "platform/paths.hpp"
#include "platform/watcher.hpp"
#include "workspace/search.hpp"
#include "workspace/sync_conflicts.hpp"
#include "workspace/sync_files.hpp"
#include "workspace/text.hpp"
#include "workspace/workspace.hpp"

namespace kivo {

namespace {

using TimePoint = std::chrono::steady_clock::time_point;
constexpr auto kOwnWriteWindow = std::chrono::seconds(1);

std::string_view change_kind_text(WatchKind kind) {
  switch (kind) {
    case WatchKind::Created: return "created";
    case WatchKind::Modified: return "modified";
    case WatchKind::Removed: return "removed";
    case WatchKind::Other: break;
  }
  return "changed";
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

namespace {

// The form under which a path is marked and looked up: inner "." components and doubled or
// trailing separators carry no meaning for equality and are dropped; ".." is kept as it is.
stdfs::path mark_key(const stdfs::path& path) {
  stdfs::path key;
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    key /= part;
  }
  return key;
}

}  // namespace

struct WorkspaceService::Marks {
  struct Mark {
    TimePoint at;
    OwnChange change;
  };
  std::mutex mutex;
  // The own changes of each path within the window, oldest first: a notification can arrive after
  // the next save has marked the path but before its rename, when the file still holds the earlier
  // save's bytes.
  std::map<stdfs::path, std::vector<Mark>> marks;  // std::path compares component-wise
  Clock clock = [] { return std::chrono::steady_clock::now(); };
  static constexpr std::size_t kMarksPerPath = 16;

  // Every mark counts for the one-second window; within it, one that names what the file holds
  // counts only while the file holds exactly that.
  static bool expired(const Mark& mark, TimePoint now) { return now - mark.at >= kOwnWriteWindow; }

  // Both callers hold `mutex`.
  void discard_expired(TimePoint now) {
    for (auto it = marks.begin(); it != marks.end();) {
      std::erase_if(it->second, [now](const Mark& mark) { return expired(mark, now); });
      if (it->second.empty()) {
        it = marks.erase(it);
      } else {
        ++it;
      }
    }
  }

  void mark(const stdfs::path& path, const OwnChange& change) {
    std::lock_guard lock(mutex);
    const TimePoint now = clock();
    // Without notifications nothing else prunes the map; keep it from growing without bound.
    if (marks.size() >= 256) discard_expired(now);
    auto& kept = marks[mark_key(path)];
    if (kept.size() >= kMarksPerPath) kept.erase(kept.begin());
    kept.push_back(Mark{now, change});
  }

  std::vector<OwnChange> find(const stdfs::path& path) {
    std::lock_guard lock(mutex);
    discard_expired(clock());
    std::vector<OwnChange> changes;
    if (auto found = marks.find(mark_key(path)); found != marks.end()) {
      for (const Mark& mark : found->second) changes.push_back(mark.change);
    }
    return changes;
  }

  // Whether a notification for `path` is the application's own change: the path holds what one of
  // the application's changes within the window left there. Read outside the lock: a large file
  // takes a while.
  bool is_suppressed(const stdfs::path& path) {
    std::optional<std::optional<std::string>> revision;  // what the file holds, read once if needed
    for (const OwnChange& change : find(path)) {
      switch (change.leaves) {
        case OwnChange::Leaves::Anything: return true;
        case OwnChange::Leaves::Nothing:
          if (!file_system().lstat(path).has_value()) return true;
          break;
        case OwnChange::Leaves::Bytes:
          if (!revision) {
            auto bytes = file_system().read_file(path);
            revision = bytes ? std::optional<std::string>(hash_bytes(*bytes)) : std::nullopt;
          }
          if (*revision && **revision == change.revision) return true;
          break;
      }
    }
    return false;
  }
};

namespace {

// Settles a conflict copy of an internal file on the commands' thread, so the merge's read and
// write of the board never interleave with a command's. A copy that is gone by then was settled
// already; one that cannot be settled stays and is tried again at its next notification.
void settle_later(EventSink& sink, const stdfs::path& root, std::shared_ptr<WorkspaceService::Marks> marks,
                  std::string relative) {
  EventSink* target = &sink;
  sink.run_on_main_thread([target, root, marks = std::move(marks), relative = std::move(relative)] {
    auto repository = WorkspaceRepository::open(
        root, [marks](const stdfs::path& path, const OwnChange& change) { marks->mark(path, change); });
    if (!repository) return;
    auto settled = settle_internal_conflict_copy(*repository, relative);
    if (!settled || !*settled) return;
    // The board's own change event reloads the board; a kept settings or migration file changes
    // nothing the interface shows, so it is told where the other version went, once.
    if ((*settled)->file == InternalFile::Board) return;
    try {
      target->emit_workspace_change(WorkspaceChangeEvent{std::string(kConflictKeptKind), (*settled)->recovered});
    } catch (...) {
      // A failed emission only means the interface misses this notice.
    }
  });
}

}  // namespace

WorkspaceService::WorkspaceService()
    : marks_(std::make_shared<Marks>()), search_(std::make_unique<DocumentSearch>()) {}

WorkspaceService::~WorkspaceService() {
  std::unique_ptr<Watcher> watcher;
  {
    std::lock_guard lock(runtime_mutex_);
    watcher = std::move(watcher_);
  }
  if (watcher) watcher->stop();
}

Result<stdfs::path> WorkspaceService::root() const {
  std::lock_guard lock(runtime_mutex_);
  if (!root_) return fail(ErrorKind::Other, "No Workspace is active.");
  return *root_;
}

Status WorkspaceService::set_root(const stdfs::path& path, EventSink& sink) {
  auto canonical = file_system().canonicalize(path);
  if (!canonical) return std::unexpected(canonical.error());
  const stdfs::path root = *canonical;

  std::shared_ptr<Marks> marks = marks_;
  EventSink* target = &sink;
  auto handler = [target, root, marks](const Result<WatchNotification>& notification) {
    if (!notification) return;  // errors of the watcher itself are not the interface's concern
    const std::string kind(change_kind_text(notification->kind));
    for (const auto& changed : notification->paths) {
      auto relative = relative_below(root, changed);
      if (!relative) continue;
      if (relative->find(kTempMarker) != std::string::npos) continue;
      if (starts_with(*relative, ".kivo-daily/recovery/") || starts_with(*relative, ".kivo-daily/cache/")) {
        continue;
      }
      // Sync tools' own folders and the files they write while transferring carry no news.
      if (is_sync_tool_path(*relative)) continue;
      // The back end settles these itself; the interface hears of the outcome.
      if (internal_conflict_copy(*relative)) {
        settle_later(*target, root, marks, *relative);
        continue;
      }
      // A copy that waited for its file to be back in place is settled now.
      if (is_internal_file_with_copies(*relative)) {
        for (const std::string& copy : internal_conflict_copies(root)) settle_later(*target, root, marks, copy);
      }
      if (marks->is_suppressed(changed)) continue;
      try {
        target->emit_workspace_change(WorkspaceChangeEvent{kind, *relative});
      } catch (...) {
        // A failed emission only means the interface misses this event.
      }
    }
  };

  auto watcher = Watcher::start(root, std::move(handler));
  if (!watcher) return std::unexpected(watcher.error());

  std::unique_ptr<Watcher> previous;
  {
    std::lock_guard lock(runtime_mutex_);
    root_ = root;
    previous = std::exchange(watcher_, std::move(*watcher));
  }
  // Joined outside the lock so that root() never waits on the old watcher's thread.
  if (previous) previous->stop();
  // Copies a sync tool left while the application was not watching.
  for (const std::string& copy : internal_conflict_copies(root)) settle_later(sink, root, marks, copy);
  return {};
}

void WorkspaceService::mark_write(const stdfs::path& path, const OwnChange& change) { marks_->mark(path, change); }

MarkWrite WorkspaceService::mark_function() const {
  return [marks = marks_](const stdfs::path& path, const OwnChange& change) { marks->mark(path, change); };
}

void WorkspaceService::set_clock_for_testing(Clock clock) {
  std::lock_guard lock(marks_->mutex);
  marks_->clock = std::move(clock);
}

}  // namespace kivo
