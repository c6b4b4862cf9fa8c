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
  std::mutex mutex;
  std::map<stdfs::path, TimePoint> marks;  // std::path compares component-wise
  Clock clock = [] { return std::chrono::steady_clock::now(); };

  // Both callers hold `mutex`.
  void discard_expired(TimePoint now) {
    for (auto it = marks.begin(); it != marks.end();) {
      if (now - it->second >= kOwnWriteWindow) {
        it = marks.erase(it);
      } else {
        ++it;
      }
    }
  }

  void mark(const stdfs::path& path) {
    std::lock_guard lock(mutex);
    const TimePoint now = clock();
    // Without notifications nothing else prunes the map; keep it from growing without bound.
    if (marks.size() >= 256) discard_expired(now);
    marks[mark_key(path)] = now;
  }

  bool is_suppressed(const stdfs::path& path) {
    std::lock_guard lock(mutex);
    discard_expired(clock());
    return marks.contains(mark_key(path));
  }
};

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
  return {};
}

void WorkspaceService::mark_write(const stdfs::path& path) { marks_->mark(path); }

MarkWrite WorkspaceService::mark_function() const {
  return [marks = marks_](const stdfs::path& path) { marks->mark(path); };
}

void WorkspaceService::set_clock_for_testing(Clock clock) {
  std::lock_guard lock(marks_->mutex);
  marks_->clock = std::move(clock);
}

}  // namespace kivo
