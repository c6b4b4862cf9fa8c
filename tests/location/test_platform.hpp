#pragma once
// An AppPlatform for tests: home and configuration folders inside a temp folder, a scripted folder
// picker, a recording opener and a recording event sink. Header-only so both test folders of the
// location and document area can use it.
#include <deque>
#include <filesystem>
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
  std::deque<std::optional<std::string>> picks;     // answers of the next pickers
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
  void pick_folder(const std::string& title,
                   std::function<void(std::optional<std::string>)> done) override {
    picker_titles.push_back(title);
    std::optional<std::string> answer;
    if (!picks.empty()) {
      answer = picks.front();
      picks.pop_front();
    }
    done(answer);
  }
  void emit_workspace_change(const WorkspaceChangeEvent& event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  std::vector<WorkspaceChangeEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<WorkspaceChangeEvent> events_;
};

}  // namespace kivo::test
