#pragma once
// An AppPlatform for tests: home and configuration folders the test names, a scripted folder picker,
// a recording opener, and a recording event sink a test can wait on with a bounded deadline.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_platform.hpp"

namespace kivo::test {

class TestPlatform : public AppPlatform {
 public:
  std::optional<std::filesystem::path> config;      // nothing: the platform cannot name it
  std::optional<std::filesystem::path> home;        // nothing: no home folder
  std::optional<std::filesystem::path> executable;  // nothing: unknown
  std::deque<std::optional<std::string>> picks;     // answers of the next pickers; then nothing
  std::vector<std::string> picker_titles;
  std::vector<std::string> opened;
  std::optional<std::string> open_failure;

  Result<std::filesystem::path> config_dir() override {
    if (!config) return fail(ErrorKind::NotFound, "The configuration folder cannot be named.");
    return *config;
  }
  Result<std::filesystem::path> home_dir() override {
    if (!home) return fail(ErrorKind::NotFound, "No home folder could be found.");
    return *home;
  }
  std::optional<std::filesystem::path> executable_path() override { return executable; }
  Status open_with_default_handler(const std::string& path_or_uri) override {
    if (open_failure) return fail(ErrorKind::Other, *open_failure);
    opened.push_back(path_or_uri);
    return {};
  }
  void pick_folder(const std::string& title, std::function<void(std::optional<std::string>)> done) override {
    picker_titles.push_back(title);
    std::optional<std::string> answer;
    if (!picks.empty()) {
      answer = picks.front();
      picks.pop_front();
    }
    done(answer);
  }

  void emit_workspace_change(const WorkspaceChangeEvent& event) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
    }
    changed_.notify_all();
  }
  std::vector<WorkspaceChangeEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  // Whether an event with this path (and kind, when given) was recorded.
  bool has(const std::string& relative_path, std::optional<std::string> kind = std::nullopt) const {
    std::lock_guard lock(mutex_);
    return has_locked(relative_path, kind);
  }
  // Waits until has(relative_path, kind); false after the deadline.
  bool wait_for(const std::string& relative_path, std::optional<std::string> kind = std::nullopt,
                std::chrono::milliseconds deadline = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return has_locked(relative_path, kind); });
  }

 private:
  bool has_locked(const std::string& relative_path, const std::optional<std::string>& kind) const {
    for (const auto& event : events_) {
      if (event.relative_path == relative_path && (!kind || event.kind == *kind)) return true;
    }
    return false;
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<WorkspaceChangeEvent> events_;
};

}  // namespace kivo::test
