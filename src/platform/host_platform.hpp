#pragma once
// The host's own answers to what the back end asks of the program around it: the application
// identifier, the user's home folder, the per-user folders named by the XDG variables, and the
// running executable. The window and the test bridge both derive from HostPlatform and override
// only what differs between them: the folder picker, the opener and how events reach the page.
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/app_platform.hpp"
#include "platform/error.hpp"

namespace kivo {

// The reverse-domain application identifier: it names the configuration, data and cache folders,
// the desktop entry and the icon.
inline constexpr std::string_view kApplicationId = "app.kivodaily.desktop";

// $HOME when set and not empty, else the account database; "The home folder is unknown." when
// neither names one.
Result<std::filesystem::path> home_directory();

// <$xdg_variable, else home/fallback>/app.kivodaily.desktop. A relative or empty XDG value is
// ignored, as the XDG rules ask. The folder may not exist.
Result<std::filesystem::path> user_folder(const char* xdg_variable, std::string_view fallback);

// The running program's own path, when the system tells it.
std::optional<std::filesystem::path> running_executable();

class HostPlatform : public AppPlatform {
 public:
  // user_folder("XDG_CONFIG_HOME", ".config").
  Result<std::filesystem::path> config_dir() override;
  // home_directory().
  Result<std::filesystem::path> home_dir() override;
  // running_executable().
  std::optional<std::filesystem::path> executable_path() override;
};

}  // namespace kivo
