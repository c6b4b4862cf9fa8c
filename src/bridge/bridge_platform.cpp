/*
 * Keeps one pending folder answer and a growing list of opened targets, both guarded by mutex_,
 * and sends events and other work to the main loop.
 */
#include "bridge/bridge_platform.hpp"

#include <utility>

#include "commands/json_replies.hpp"
#include "platform/main_loop.hpp"

namespace kivo::bridge {

BridgePlatform::BridgePlatform(std::function<void(std::string)> broadcast) : broadcast_(std::move(broadcast)) {}

Status BridgePlatform::open_with_default_handler(const std::string& path_or_uri) {
  std::lock_guard lock(mutex_);
  opened_.push_back(path_or_uri);
  return {};
}

void BridgePlatform::pick_folder(const std::string&, std::function<void(std::optional<std::string>)> done) {
  std::optional<std::string> answer;
  {
    std::lock_guard lock(mutex_);
    // Takes the answer and clears it in one locked step, so two picks cannot both receive it.
    answer = std::exchange(next_pick_, std::nullopt);
  }
  // Runs on the caller's thread with the lock released, so done may call set_next_pick.
  done(std::move(answer));
}

void BridgePlatform::emit_workspace_change(const WorkspaceChangeEvent& event) {
  // Called on the watcher's thread: the payload is made here, the clients are touched on the loop.
  std::string payload = reply_json(event).dump(-1, ' ', false, Json::error_handler_t::replace);
  // Captures this, so the platform must still exist when the loop runs it.
  post_to_main_loop([this, payload = std::move(payload)]() mutable { broadcast_(std::move(payload)); });
}

void BridgePlatform::run_on_main_thread(std::function<void()> work) { post_to_main_loop(std::move(work)); }

void BridgePlatform::set_next_pick(std::optional<std::string> answer) {
  std::lock_guard lock(mutex_);
  next_pick_ = std::move(answer);
}

std::vector<std::string> BridgePlatform::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace kivo::bridge
