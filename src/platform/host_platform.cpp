/*
 * Answers where the user's folders and the running program are, from the environment first and the
 * system second. user_folder falls back on home_directory, and the HostPlatform methods only
 * forward to these free functions. Nothing is cached, so each call reads the environment again.
 */
#include "platform/host_platform.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kivo {

namespace fs = std::filesystem;

Result<fs::path> home_directory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return fs::path(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no fixed limit, hence the fallback size.
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
  if (error != 0) return std::unexpected(error_from_errno(error));
  // A user without an account entry yields error 0 and a null `found`, so this case needs its own
  // test.
  if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return fail(ErrorKind::NotFound, "The home folder is unknown.");
  }
  return fs::path(found->pw_dir);
}

Result<fs::path> user_folder(const char* xdg_variable, std::string_view fallback) {
  const char* value = std::getenv(xdg_variable);
  // Testing the first character rejects empty and relative values together.
  if (value != nullptr && *value == '/') return fs::path(value) / kApplicationId;
  auto home = home_directory();
  if (!home) return std::unexpected(home.error());
  return *home / fs::path(std::string(fallback)) / kApplicationId;
}

std::optional<fs::path> running_executable() {
  std::error_code error;
  auto path = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

Result<fs::path> HostPlatform::config_dir() { return user_folder("XDG_CONFIG_HOME", ".config"); }

Result<fs::path> HostPlatform::home_dir() { return home_directory(); }

std::optional<fs::path> HostPlatform::executable_path() { return running_executable(); }

}  // namespace kivo
