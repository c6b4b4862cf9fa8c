#include "bridge/bridge_platform.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include <glib.h>

#include "commands/json_replies.hpp"

namespace kivo::bridge {

namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

BridgePlatform::BridgePlatform(std::function<void(std::string)> broadcast) : broadcast_(std::move(broadcast)) {}

Result<std::filesystem::path> BridgePlatform::config_dir() {
  if (auto config = environment("XDG_CONFIG_HOME"); config && config->front() == '/') {
    return std::filesystem::path(*config) / kApplicationId;
  }
  auto home = home_dir();
  if (!home) return home;
  return *home / ".config" / kApplicationId;
}

Result<std::filesystem::path> BridgePlatform::home_dir() {
  if (auto home = environment("HOME")) return std::filesystem::path(*home);
  const passwd* account = ::getpwuid(::getuid());
  if (account == nullptr || account->pw_dir == nullptr || *account->pw_dir == '\0') {
    return fail(ErrorKind::NotFound, "The home folder is unknown.");
  }
  return std::filesystem::path(account->pw_dir);
}

std::optional<std::filesystem::path> BridgePlatform::executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

Status BridgePlatform::open_with_default_handler(const std::string& path_or_uri) {
  std::lock_guard lock(mutex_);
  opened_.push_back(path_or_uri);
  return {};
}

void BridgePlatform::pick_folder(const std::string&, std::function<void(std::optional<std::string>)> done) {
  std::optional<std::string> answer;
  {
    std::lock_guard lock(mutex_);
    answer = std::exchange(next_pick_, std::nullopt);
  }
  done(std::move(answer));
}

void BridgePlatform::emit_workspace_change(const WorkspaceChangeEvent& event) {
  struct Delivery {
    BridgePlatform* platform;
    std::string payload;
  };
  auto* delivery = new Delivery{this, reply_json(event).dump(-1, ' ', false, Json::error_handler_t::replace)};
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* delivery = static_cast<Delivery*>(data);
        delivery->platform->broadcast_(std::move(delivery->payload));
        return G_SOURCE_REMOVE;
      },
      delivery, [](gpointer data) { delete static_cast<Delivery*>(data); });
}

void BridgePlatform::set_next_pick(std::optional<std::string> answer) {
  std::lock_guard lock(mutex_);
  next_pick_ = std::move(answer);
}

std::vector<std::string> BridgePlatform::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace kivo::bridge
