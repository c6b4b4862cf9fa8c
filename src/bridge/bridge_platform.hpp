#pragma once
// The test bridge's platform: home, configuration folder and executable as the application finds
// them (HostPlatform), a folder picker answered by the test (POST /bridge/pick), an opener that
// only records what it was asked (GET /bridge/opened), and events handed to the server's main loop
// for every /events client.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_platform.hpp"

namespace kivo::bridge {

class BridgePlatform : public HostPlatform {
 public:
  // `broadcast` runs on the main loop with each event's payload JSON text.
  explicit BridgePlatform(std::function<void(std::string)> broadcast);

  Status open_with_default_handler(const std::string& path_or_uri) override;
  // Answers at once with the answer set by set_next_pick, which is used up; without one the
  // picker counts as cancelled.
  void pick_folder(const std::string& title, std::function<void(std::optional<std::string>)> done) override;
  // Thread-safe: hops to the main loop before broadcasting.
  void emit_workspace_change(const WorkspaceChangeEvent& event) override;
  void run_on_main_thread(std::function<void()> work) override;

  void set_next_pick(std::optional<std::string> answer);
  std::vector<std::string> opened() const;

 private:
  std::function<void(std::string)> broadcast_;
  mutable std::mutex mutex_;
  std::optional<std::string> next_pick_;
  std::vector<std::string> opened_;
};

}  // namespace kivo::bridge
