#include "app/download_logic.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/shell_logic.hpp"

namespace kivo::shell {

namespace fs = std::filesystem;

namespace {

std::unexpected<Error> system_failure(int error_number) {
  return std::unexpected(Error{error_kind_from_errno(error_number), std::strerror(error_number)});
}

Status sync_path(const fs::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return system_failure(errno);
  int result = ::fsync(fd);
  int error = errno;
  if (::close(fd) != 0 && result == 0) {
    result = -1;
    error = errno;
  }
  if (result != 0) return system_failure(error);
  return {};
}

// Renames without ever replacing an existing file.
int rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the no-replace rename: a hard link fails just as surely on an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

bool is_page_download(std::string_view uri) {
  constexpr std::string_view blob = "blob:";
  if (uri.size() < blob.size()) return false;
  for (std::size_t i = 0; i < blob.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(uri[i])) != blob[i]) return false;
  }
  std::string_view inner = uri.substr(blob.size());
  // A blob of the page's origin always names an object after the origin's "/".
  return is_application_uri(inner) && inner.size() > kOrigin.size() && inner[kOrigin.size()] == '/';
}

std::optional<fs::path> download_start_folder(const std::optional<fs::path>& configured_downloads,
                                              const std::optional<fs::path>& home,
                                              const std::function<bool(const fs::path&)>& is_folder) {
  if (configured_downloads && configured_downloads->is_absolute() && is_folder(*configured_downloads)) {
    return configured_downloads->lexically_normal();
  }
  if (home && home->is_absolute()) {
    fs::path downloads = *home / "Downloads";
    if (is_folder(downloads)) return downloads.lexically_normal();
    if (is_folder(*home)) return home->lexically_normal();
  }
  return std::nullopt;
}

std::string suggested_file_name(std::string_view proposed) {
  auto slash = proposed.find_last_of('/');
  if (slash != std::string_view::npos) proposed.remove_prefix(slash + 1);
  std::string name;
  for (char c : proposed) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) continue;
    name.push_back(c);
  }
  auto first = name.find_first_not_of(' ');
  if (first == std::string::npos) return "download";
  name = name.substr(first, name.find_last_not_of(' ') - first + 1);
  if (name == "." || name == "..") return "download";
  return name;
}

fs::path partial_file_template(const fs::path& target) {
  // NAME_MAX is 255 bytes; "." + ".XXXXXX.part" take 13 of them.
  constexpr std::size_t kLongestStem = 200;
  std::string name = target.filename().string();
  if (name.size() > kLongestStem) {
    std::size_t cut = kLongestStem;
    // Never end inside a UTF-8 sequence: step back over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return target.parent_path() / ("." + name + ".XXXXXX.part");
}

Status commit_download(const fs::path& partial, const fs::path& target, bool replace) {
  auto give_up = [&](std::unexpected<Error> failure) {
    ::unlink(partial.c_str());
    return failure;
  };
  // The bytes reach the disk before the name does: a crash leaves the old file or the whole new one.
  if (auto synced = sync_path(partial, O_RDONLY); !synced) return give_up(std::unexpected(synced.error()));
  if (replace) {
    if (::rename(partial.c_str(), target.c_str()) != 0) return give_up(system_failure(errno));
  } else if (int error = rename_no_replace(partial, target); error != 0) {
    return give_up(system_failure(error));
  }
  fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  // The file is complete under its name already; a folder that cannot be synchronised only
  // weakens crash safety, so it is not reported as a failed save.
  (void)sync_path(folder, O_RDONLY | O_DIRECTORY);
  return {};
}

std::string download_failure_message(std::string_view file_name, std::string_view reason) {
  std::string message = "“" + std::string(file_name) + "” was not saved: " + std::string(reason);
  if (!message.empty() && message.back() != '.') message += ".";
  return message;
}

std::string file_chooser_argument(std::string_view path) {
  std::string escaped;
  escaped.reserve(path.size());
  for (char c : path) {
    if (c == '%') {
      escaped += "%25";
    } else {
      escaped.push_back(c);
    }
  }
  return escaped;
}

}  // namespace kivo::shell
