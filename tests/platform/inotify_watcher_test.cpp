// The inotify watcher against real folders: kinds, renames, new folders, moves out, overflow, stop.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/watcher.hpp"
#include "support/temp_dir.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Records notifications; a test can hold the handler to let the kernel queue fill up.
class Recorder {
 public:
  // The handler keeps a pointer to this Recorder, so the Recorder must outlive the watcher that
  // calls it.
  Watcher::Handler handler() {
    return [this](const Result<WatchNotification>& notification) {
      std::unique_lock lock(mutex_);
      // Waiting gives up the mutex, so a held handler blocks its own thread but not the test,
      // which can still read results or call release().
      changed_.wait(lock, [&] { return !held_; });
      if (notification) {
        notifications_.push_back(*notification);
      } else {
        errors_.push_back(notification.error().message);
      }
      // Counts notifications and errors alike, so wait_for_calls() also wakes for a failed
      // delivery.
      ++calls_;
      changed_.notify_all();
    };
  }

  void hold() {
    std::lock_guard lock(mutex_);
    // Takes effect at the next handler call. A call already past its wait owns the mutex, so
    // hold() blocks until that call has recorded its result.
    held_ = true;
  }
  void release() {
    {
      // Changing the flag under the mutex closes the gap between a handler's check of held_ and
      // its sleep; otherwise the wake-up could be missed.
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }

  // Waits until some notification satisfies `match`; false after the deadline.
  template <typename Match>
  bool wait_for(Match match, std::chrono::milliseconds deadline = 10s) {
    std::unique_lock lock(mutex_);
    // The predicate searches everything recorded so far, so a match that arrived before the call
    // succeeds at once. To wait for a repeat of an earlier notification, use wait_for_count() with
    // a higher count.
    return changed_.wait_for(lock, deadline, [&] {
      for (const auto& n : notifications_) {
        if (match(n)) return true;
      }
      return false;
    });
  }

  bool wait_for_path(const fs::path& path, WatchKind kind, std::chrono::milliseconds deadline = 10s) {
    return wait_for([&](const WatchNotification& n) {
      // Requiring one path keeps the two-path rename notification from matching on its first path.
      return n.kind == kind && n.paths.size() == 1 && n.paths[0] == path;
    }, deadline);
  }

  std::size_t count(const fs::path& path, WatchKind kind) {
    std::lock_guard lock(mutex_);
    return count_locked(path, kind);
  }

  bool wait_for_count(const fs::path& path, WatchKind kind, std::size_t wanted,
                      std::chrono::milliseconds deadline = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return count_locked(path, kind) >= wanted; });
  }

  bool wait_for_calls(std::size_t count, std::chrono::milliseconds deadline = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return calls_ >= count; });
  }

  std::vector<WatchNotification> notifications() {
    std::lock_guard lock(mutex_);
    return notifications_;
  }

  std::vector<WatchNotification> about(const fs::path& path) {
    std::vector<WatchNotification> found;
    // Works on the copy that notifications() returns, so the mutex is not held during the search.
    // The break adds a notification once even if both of its paths match.
    for (auto& n : notifications()) {
      for (auto& p : n.paths) {
        if (p == path) {
          found.push_back(n);
          break;
        }
      }
    }
    return found;
  }

 private:
  // The caller must hold mutex_. It is separate from count() because std::mutex is not recursive,
  // and the predicate in wait_for_count() already runs with the lock taken.
  std::size_t count_locked(const fs::path& path, WatchKind kind) const {
    std::size_t found = 0;
    for (const auto& n : notifications_) {
      if (n.kind == kind && n.paths.size() == 1 && n.paths[0] == path) ++found;
    }
    return found;
  }

  // Guards every field below it; changed_ is signalled for new results and for release().
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  std::size_t calls_ = 0;
  std::vector<WatchNotification> notifications_;
  std::vector<std::string> errors_;
};

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // A failed ASSERT returns only from this helper; the calling test records the failure and goes
  // on.
  ASSERT_TRUE(out.good()) << path;
}

class WatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reported paths are compared for equality with paths built from root, so symlinks in the
    // temporary folder's path are resolved first.
    root = fs::canonical(dir.path());
    auto started = Watcher::start(root, recorder.handler());
    ASSERT_TRUE(started.has_value()) << started.error().message;
    watcher = std::move(*started);
  }

  // Writes a file and waits for its creation: every change made before it has been delivered.
  void drain(const std::string& name = "sentinel") {
    // The running number gives each sentinel a new name. With a reused name, the notification from
    // an earlier drain() would end the wait at once.
    const fs::path sentinel = root / (name + std::to_string(++sentinels));
    write_file(sentinel, "s");
    ASSERT_TRUE(recorder.wait_for_path(sentinel, WatchKind::Created));
  }

  // Members are destroyed in reverse order: the watcher goes first, then the recorder its handler
  // points to, and the folder last.
  test::TempDir dir;
  fs::path root;
  Recorder recorder;
  std::unique_ptr<Watcher> watcher;
  int sentinels = 0;
};

TEST_F(WatcherTest, CreateModifyAttributeAndRemoveMapToTheirKinds) {
  const fs::path file = root / "a.md";
  write_file(file, "one");
  ASSERT_TRUE(recorder.wait_for_path(file, WatchKind::Created));

  { std::ofstream(file, std::ios::app) << "two"; }
  ASSERT_TRUE(recorder.wait_for_path(file, WatchKind::Modified));

  // Late notifications about the append must be in before the count is taken, or one of them could
  // pass for the chmod below.
  drain();
  const std::size_t before = recorder.count(file, WatchKind::Modified);
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  EXPECT_TRUE(recorder.wait_for_count(file, WatchKind::Modified, before + 1));

  fs::remove(file);
  ASSERT_TRUE(recorder.wait_for_path(file, WatchKind::Removed));
}

TEST_F(WatcherTest, RenameInsideTheTreeIsOneNotificationWithBothPaths) {
  fs::create_directories(root / "Notes");
  const fs::path from = root / "a.md";
  const fs::path to = root / "Notes" / "b.md";
  write_file(from, "x");
  // Events arrive in order, so once a.md is reported, the earlier creation of Notes has been
  // handled too and the target folder of the move is known.
  ASSERT_TRUE(recorder.wait_for_path(from, WatchKind::Created));
  fs::rename(from, to);
  ASSERT_TRUE(recorder.wait_for([&](const WatchNotification& n) {
    return n.kind == WatchKind::Modified && n.paths == std::vector<fs::path>{from, to};
  }));
}

TEST_F(WatcherTest, RenamedFolderKeepsReportingUnderItsNewName) {
  fs::create_directories(root / "old");
  drain();
  fs::rename(root / "old", root / "new");
  ASSERT_TRUE(recorder.wait_for([&](const WatchNotification& n) {
    return n.paths == std::vector<fs::path>{root / "old", root / "new"};
  }));
  // An inotify watch belongs to the folder itself and survives the rename, so the watcher has to
  // replace the path it keeps for that watch. Otherwise this file would be reported below "old".
  write_file(root / "new" / "inside.md", "x");
  EXPECT_TRUE(recorder.wait_for_path(root / "new" / "inside.md", WatchKind::Created));
}

TEST_F(WatcherTest, FolderMovedInWithFilesReportsThemAndIsWatched) {
  // Built outside the watched tree (same file system), then moved in at once.
  test::TempDir outside;
  fs::create_directories(outside / "pack" / "deep");
  write_file(outside / "pack" / "one.md", "1");
  write_file(outside / "pack" / "deep" / "two.md", "2");
  // The kernel reports only the arrival of "pack". The files in it were written before any watch
  // existed, so the watcher must search the folder to find them.
  fs::rename(outside / "pack", root / "pack");

  EXPECT_TRUE(recorder.wait_for_path(root / "pack" / "one.md", WatchKind::Created));
  EXPECT_TRUE(recorder.wait_for_path(root / "pack" / "deep" / "two.md", WatchKind::Created));
  // Written after the search has reported its neighbour, so this file shows that the nested folder
  // has a watch of its own.
  write_file(root / "pack" / "deep" / "three.md", "3");
  EXPECT_TRUE(recorder.wait_for_path(root / "pack" / "deep" / "three.md", WatchKind::Created));
}

TEST_F(WatcherTest, NestedFoldersCreatedQuicklyReportEveryFile) {
  // The files may be written before the watcher has added the new folders' watches.
  for (int i = 0; i < 20; ++i) {
    const fs::path folder = root / ("n" + std::to_string(i)) / "a" / "b";
    fs::create_directories(folder);
    write_file(folder / "f.md", "x");
  }
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(recorder.wait_for([&](const WatchNotification& n) {
      // Only the last path and "not removed" are checked, because a file may be found by a scan of
      // its new folder or through an event, depending on timing.
      return n.kind != WatchKind::Removed && n.paths.back() == root / ("n" + std::to_string(i)) / "a" / "b" / "f.md";
    })) << i;
  }
  drain();
  // The root plus three folders for each of the 20 rounds (n, a, b) makes 61 watches. The sentinel
  // is a file and adds none.
  EXPECT_EQ(watcher->watch_count(), 1u + 20u * 3u);
}

TEST_F(WatcherTest, FolderMovedOutIsForgottenAndNoLongerReported) {
  test::TempDir outside;
  fs::create_directories(root / "gone" / "sub");
  drain();
  // Three watches: the root, "gone" and "gone/sub".
  ASSERT_EQ(watcher->watch_count(), 3u);
  fs::rename(root / "gone", outside / "gone");
  // A move whose other half never shows up in the tree is reported as Modified with the old path
  // alone, not as Removed.
  ASSERT_TRUE(recorder.wait_for_path(root / "gone", WatchKind::Modified));
  // The kernel watch would follow the folder to its new place, so unless the watcher drops it,
  // this write would still be reported under a path in the tree.
  write_file(outside / "gone" / "sub" / "late.md", "x");
  drain();
  EXPECT_EQ(watcher->watch_count(), 1u);
  for (const auto& n : recorder.notifications()) {
    for (const auto& p : n.paths) EXPECT_EQ(p.filename().string().find("late"), std::string::npos) << p;
  }
}

TEST_F(WatcherTest, FolderMovedOutStopsReportingEvenForAWriteRightAfterTheMove) {
  // The write lands in the moved folder while its move is still being paired; done many times so
  // that the two events are queued together in some rounds.
  test::TempDir outside;
  constexpr int kRounds = 20;
  for (int i = 0; i < kRounds; ++i) fs::create_directories(root / "Notes" / ("d" + std::to_string(i)));
  drain();
  // The root, Notes and the 20 folders inside it: 22 watches. After the moves only the root and
  // Notes remain.
  ASSERT_EQ(watcher->watch_count(), 2u + kRounds);
  for (int i = 0; i < kRounds; ++i) {
    const std::string name = "d" + std::to_string(i);
    fs::rename(root / "Notes" / name, outside / name);
    write_file(outside / name / "new.md", "x");
  }
  // Each move has to be reported before the final drain, so that the watch count and the search
  // for "new.md" look at a settled state.
  for (int i = 0; i < kRounds; ++i) {
    ASSERT_TRUE(recorder.wait_for_path(root / "Notes" / ("d" + std::to_string(i)), WatchKind::Modified)) << i;
  }
  drain();
  EXPECT_EQ(watcher->watch_count(), 2u);
  for (const auto& n : recorder.notifications()) {
    for (const auto& p : n.paths) EXPECT_NE(p.filename(), "new.md") << p;
  }
}

TEST_F(WatcherTest, DeletedFolderDropsItsWatches) {
  fs::create_directories(root / "x" / "y");
  drain();
  EXPECT_EQ(watcher->watch_count(), 3u);
  fs::remove_all(root / "x");
  // The folder's own removal comes after that of its contents, since remove_all works from the
  // inside out.
  ASSERT_TRUE(recorder.wait_for_path(root / "x", WatchKind::Removed));
  drain();
  EXPECT_EQ(watcher->watch_count(), 1u);
}

TEST_F(WatcherTest, QueueOverflowRescansAndReportsEveryChange) {
  write_file(root / "kept.md", "old");
  write_file(root / "doomed.md", "x");
  drain();
  // Hold the watcher's thread inside the handler so the kernel queue overflows behind it.
  recorder.hold();
  // Gives the watcher one notification to deliver, and its handler then waits until release().
  write_file(root / "trigger.md", "t");
  std::this_thread::yield();
  // Each create + unlink pair queues two events; well over the kernel's default of 16384.
  const fs::path churn = root / "churn";
  // inotify merges an event that equals the last one in the queue. Alternating create and unlink
  // prevents this, so the queue really fills up although the name stays the same.
  for (int i = 0; i < 10000; ++i) {
    const int fd = ::open(churn.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ::unlink(churn.c_str());
  }
  // Events that find the queue full are dropped. These changes can then be found only by comparing
  // the folder with what the watcher remembered of it: one file changed, one gone, one folder new.
  write_file(root / "kept.md", "changed while the queue was full");
  fs::remove(root / "doomed.md");
  fs::create_directories(root / "born");
  write_file(root / "born" / "child.md", "c");
  recorder.release();

  ASSERT_TRUE(recorder.wait_for_path(root / "born" / "child.md", WatchKind::Created));
  // Checked after the wait because the watcher reads on, and so learns of the overflow, only once
  // the handler has been released.
  EXPECT_GE(watcher->overflow_count(), 1u);
  EXPECT_TRUE(recorder.wait_for_path(root / "kept.md", WatchKind::Modified));
  EXPECT_TRUE(recorder.wait_for_path(root / "doomed.md", WatchKind::Removed));
  // The new folder is watched after the rescan.
  write_file(root / "born" / "later.md", "l");
  EXPECT_TRUE(recorder.wait_for_path(root / "born" / "later.md", WatchKind::Created));
}

TEST(WatcherStart, MissingOrNonFolderRootFailsWithAMessage) {
  test::TempDir dir;
  // A failed start is answered through the returned result, so the handler given here has nothing
  // to do.
  auto missing = Watcher::start(dir / "missing", [](const Result<WatchNotification>&) {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().message.find("No such file or directory"), std::string::npos) << missing.error().message;

  dir.write("file.txt", "x");
  auto file = Watcher::start(dir / "file.txt", [](const Result<WatchNotification>&) {});
  ASSERT_FALSE(file.has_value());
  EXPECT_NE(file.error().message.find("Not a directory"), std::string::npos) << file.error().message;
}

TEST(WatcherStop, StopJoinsAndNothingIsDeliveredAfterIt) {
  test::TempDir dir;
  std::atomic<int> after_stop{0};
  std::atomic<bool> stopped{false};
  auto watcher = Watcher::start(dir.path(), [&](const Result<WatchNotification>&) {
    if (stopped) ++after_stop;
  });
  ASSERT_TRUE(watcher.has_value());
  dir.write("before.md", "x");
  (*watcher)->stop();
  // Set only once stop() has returned. A delivery of "before.md" that is still running during
  // stop() is allowed and must not be counted.
  stopped = true;
  dir.write("after.md", "x");
  (*watcher)->stop();  // idempotent
  // Destroying a watcher that is already stopped must work too, and doing it before the count is
  // read includes a delivery made that late.
  watcher->reset();
  EXPECT_EQ(after_stop.load(), 0);
}

}  // namespace
}  // namespace kivo

namespace kivo {
namespace {

// Runs `body` in a child process inside a new user namespace whose inotify watch limit is `limit`
// (the machine's own limit stays untouched). Answers the child's exit code, or 77 when the system
// does not allow user namespaces.
template <typename Body>
int with_watch_limit(int limit, Body body) {
  // The child answers only through its exit code, since test failures recorded in its copy of
  // memory would be lost. It leaves with _exit so that exit handlers copied from the parent don't
  // run.
  const pid_t child = ::fork();
  if (child == 0) {
    // The ids are read before unshare, because without a mapping the new namespace shows a
    // placeholder id. "0 1000 1" maps id 0 inside to id 1000 outside, for one id.
    const std::string uid_map = "0 " + std::to_string(::getuid()) + " 1";
    const std::string gid_map = "0 " + std::to_string(::getgid()) + " 1";
    auto put = [](const char* file, const std::string& text) {
      std::ofstream out(file);
      out << text;
      out.flush();
      return out.good();
    };
    // The kernel allows this only in a single-threaded process, which the child is: fork copies
    // just the calling thread.
    if (::unshare(CLONE_NEWUSER) != 0) ::_exit(77);
    // Without privileges, the kernel accepts gid_map only after setgroups has been denied.
    put("/proc/self/setgroups", "deny");
    if (!put("/proc/self/uid_map", uid_map) || !put("/proc/self/gid_map", gid_map)) ::_exit(77);
    if (!put("/proc/sys/user/max_inotify_watches", std::to_string(limit))) ::_exit(77);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal gives 100 plus its number, for example 111 for signal 11, which
  // can't be mixed up with the body's small codes or 77.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

TEST(WatcherLimit, ExhaustedWatchLimitIsAClearErrorNotACrash) {
  test::TempDir dir;
  // With the root these need 13 watches, more than the 6 allowed below.
  for (int i = 0; i < 12; ++i) fs::create_directories(dir / ("f" + std::to_string(i)));
  const int code = with_watch_limit(6, [&] {
    // At start: the tree needs more watches than allowed.
    auto started = Watcher::start(dir.path(), [](const Result<WatchNotification>&) {});
    if (started) return 1;
    if (started.error().message.find("fs.inotify.max_user_watches") == std::string::npos) return 2;

    // While running: new folders beyond the limit report an error and watching goes on.
    test::TempDir small;
    // The root and "a" take 2 of the 6 watches. This start works only if the failed one above has
    // given its watches back.
    fs::create_directories(small / "a");
    Recorder recorder;
    std::mutex mutex;
    std::vector<std::string> errors;
    auto watcher = Watcher::start(small.path(), [&](const Result<WatchNotification>& n) {
      if (!n) {
        std::lock_guard lock(mutex);
        errors.push_back(n.error().message);
      }
      recorder.handler()(n);
    });
    if (!watcher) return 3;
    // Four more folders fit under the limit of 6; the remaining six fail.
    for (int i = 0; i < 10; ++i) fs::create_directories(small / ("new" + std::to_string(i)));
    small.write("after.md", "x");
    // The root was watched from the start, so this file must be reported even after failures. It
    // was written last, so the errors about the folders have come in before it.
    if (!recorder.wait_for_path(fs::canonical(small.path()) / "after.md", WatchKind::Created)) return 4;
    // The lock is declared after the watcher and so is released first. Held any longer, it could
    // block a handler while the watcher is being destroyed.
    std::lock_guard lock(mutex);
    if (errors.empty() || errors.front().find("fs.inotify.max_user_watches") == std::string::npos) return 5;
    return 0;
  });
  if (code == 77) GTEST_SKIP() << "user namespaces are not available here";
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace kivo
