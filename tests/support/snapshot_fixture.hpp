#pragma once
// A fresh, initialized Workspace in a temp folder, opened with the own-write marks of a
// WorkspaceService beside it (made live only by the tests that watch), plus small helpers to build
// snapshots and to look at the whole tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <condition_variable>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_platform.hpp"
#include "support/temp_dir.hpp"
#include "workspace/workspace.hpp"
#include "workspace/workspace_data.hpp"

namespace kivo::test {

inline Task make_task(std::string id, std::string title = "Task", std::string status = "todo",
                      std::string column = "col_todo", double sort_order = 1) {
  Task task;
  task.id = std::move(id);
  task.title = std::move(title);
  task.note = "";
  task.owner_name = "";
  task.owner_email = "";
  task.status = std::move(status);
  task.column = std::move(column);
  task.sort_order = sort_order;
  task.created_at = 1700000000000;
  task.updated_at = 1700000000500;
  return task;
}

inline WorkspaceData make_snapshot(std::map<std::string, std::string> notes, std::vector<Task> tasks = {},
                                   std::string updated_at = "2025-03-14T09:26:53.589Z") {
  WorkspaceData data;
  data.schema_version = 1;
  data.daily_notes = std::move(notes);
  data.tasks = std::move(tasks);
  data.settings.theme = "light";
  data.workspace.name = "Browser Workspace";
  data.workspace.storage_mode = "browser";
  data.migration.status = "pending";
  data.migration.copied_at = "2025-03-14T09:26:53.589Z";
  data.migration.source_keys = {"kivo-taskboard-notes-v1"};
  data.updated_at = std::move(updated_at);
  return data;
}

// The note path of a date, relative, e.g. "Daily/2024/03/2024-03-05.md".
inline std::string note_relative(const std::string& date) {
  return "Daily/" + date.substr(0, 4) + "/" + date.substr(5, 2) + "/" + date + ".md";
}

inline const std::string kUtf16LeHello = std::string("\xFF\xFE" "H\0i\0", 6);  // "Hi" in UTF-16 LE

class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = WorkspaceRepository::initialize(dir.path() / "ws");
    ASSERT_TRUE(made) << made.error().message;
    auto opened = WorkspaceRepository::open(made->root(), service.mark_function());
    ASSERT_TRUE(opened) << opened.error().message;
    repo.emplace(*opened);
  }

  const std::filesystem::path& root() const { return repo->root(); }
  const WorkspaceRepository& repository() const { return *repo; }

  void write(const std::string& relative, std::string_view bytes) { dir.write(std::filesystem::path("ws") / relative, bytes); }
  std::string read(const std::string& relative) const { return dir.read(std::filesystem::path("ws") / relative); }
  bool exists(const std::string& relative) const { return dir.exists(std::filesystem::path("ws") / relative); }
  void write_note(const std::string& date, std::string_view bytes) { write(note_relative(date), bytes); }

  // Every regular file below the root (the internal folder included), relative path -> bytes.
  std::map<std::string, std::string> tree() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root())) {
      if (!entry.is_regular_file()) continue;
      files[std::filesystem::relative(entry.path(), root()).generic_string()] = dir.read(entry.path());
    }
    return files;
  }

  // The names in the recovery folder.
  std::vector<std::string> recovery() const { return dir.list(std::filesystem::path("ws") / ".kivo-daily" / "recovery"); }

  TempDir dir;
  std::optional<WorkspaceRepository> repo;
  WorkspaceService service;
};

// A platform whose home folder is fixed and that records the change events it is sent.
class HomePlatform : public AppPlatform {
 public:
  explicit HomePlatform(std::optional<std::filesystem::path> home) : home_(std::move(home)) {}
  Result<std::filesystem::path> config_dir() override { return fail(ErrorKind::NotFound, "no configuration folder"); }
  Result<std::filesystem::path> home_dir() override {
    if (!home_) return fail(ErrorKind::NotFound, "No home folder could be found.");
    return *home_;
  }
  std::optional<std::filesystem::path> executable_path() override { return std::nullopt; }
  Status open_with_default_handler(const std::string&) override { return {}; }
  void pick_folder(const std::string&, std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }
  void emit_workspace_change(const WorkspaceChangeEvent& event) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(event.relative_path);
    }
    arrived_.notify_all();
  }
  std::vector<std::string> event_paths() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits (bounded) until an event for `relative` has arrived; answers whether it did.
  bool wait_for_event(const std::string& relative, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] {
      return std::find(events_.begin(), events_.end(), relative) != events_.end();
    });
  }

 private:
  std::optional<std::filesystem::path> home_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<std::string> events_;
};

}  // namespace kivo::test
