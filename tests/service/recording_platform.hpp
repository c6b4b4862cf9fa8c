#pragma once
// An AppPlatform for tests: records every change event and lets a test wait for one with a bounded
// deadline. Folder picker and opener answer from fields the test sets.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_platform.hpp"

namespace kivo::test {

class RecordingPlatform : public AppPlatform {
 public:
  void emit_workspace_change(const WorkspaceChangeEvent& event) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
    }
    changed_.notify_all();
  }

  Result<std::filesystem::path> config_dir() override { return config; }
  Result<std::filesystem::path> home_dir() override { return home; }
  std::optional<std::filesystem::path> executable_path() override { return std::nullopt; }
  Status open_with_default_handler(const std::string& target) override {
    opened.push_back(target);
    return {};
  }
  void pick_folder(const std::string&, std::function<void(std::optional<std::string>)> done) override {
    done(pick);
  }

  std::vector<WorkspaceChangeEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

  // Waits until an event with this path (and kind, when given) was recorded; false after the
  // deadline.
  bool wait_for(const std::string& relative_path, std::optional<std::string> kind = std::nullopt,
                std::chrono::milliseconds deadline = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return has_locked(relative_path, kind); });
  }

  bool has(const std::string& relative_path, std::optional<std::string> kind = std::nullopt) const {
    std::lock_guard lock(mutex_);
    return has_locked(relative_path, kind);
  }

  // Every recorded event whose path starts with `prefix`.
  std::vector<WorkspaceChangeEvent> events_under(const std::string& prefix) const {
    std::vector<WorkspaceChangeEvent> found;
    for (auto& event : events()) {
      if (event.relative_path.rfind(prefix, 0) == 0) found.push_back(event);
    }
    return found;
  }

  std::filesystem::path config = "/nonexistent/config";
  std::filesystem::path home = "/nonexistent/home";
  std::optional<std::string> pick;
  std::vector<std::string> opened;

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
