#include "workspace/atomic_write.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <utility>
#include <vector>

#include "workspace/records_json.hpp"
#include "workspace/text.hpp"
#include "workspace/workspace.hpp"

namespace kivo {
namespace {

std::atomic<std::uint64_t> id_counter{0};

// The components of a path that carry meaning: empty ones (doubled or trailing separators) and "."
// are dropped, the root is kept.
std::vector<std::string> components(const stdfs::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path) {
    const std::string& text = part.native();
    if (text.empty() || text == ".") continue;
    out.push_back(text);
  }
  return out;
}

stdfs::path join(const std::vector<std::string>& parts, std::size_t count) {
  stdfs::path out;
  for (std::size_t i = 0; i < count; ++i) out /= parts[i];
  return out;
}

// The file name used inside temporary and recovery names.
std::string name_for(const std::vector<std::string>& parts, std::string_view fallback) {
  if (parts.empty()) return std::string(fallback);
  const std::string& last = parts.back();
  if (last == "/" || last == ".." || !is_utf8(last)) return std::string(fallback);
  return last;
}

std::string name_for(const stdfs::path& path, std::string_view fallback) {
  return name_for(components(path), fallback);
}

bool entry_exists(const stdfs::path& path) { return file_system().lstat(path).has_value(); }

Status write_whole(FileHandle file, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    auto written = file_system().write(file, data, left);
    if (!written) {
      if (written.error().kind == ErrorKind::Interrupted) continue;
      return std::unexpected(written.error());
    }
    if (*written == 0) return fail(ErrorKind::Other, "failed to write whole buffer");
    const std::size_t accepted = std::min(*written, left);
    data += accepted;
    left -= accepted;
  }
  return {};
}

Error preserve_failed_temp(const stdfs::path& root, const std::string& name, const stdfs::path& temp,
                           const Error& error) {
  const stdfs::path recovery = recovery_folder(root);
  if (auto made = file_system().create_directories(recovery); !made) return made.error();
  stdfs::path failed = recovery / (name + ".failed-" + unique_id() + ".tmp");
  stdfs::path reported = temp;
  if (file_system().rename(temp, failed)) {
    reported = failed;
    // Best effort: the failure is reported anyway, and the content is safest when its new name
    // survives a power loss.
    (void)file_system().sync_directory(recovery);
  }
  return Error{error.kind, error.message + " Original file was preserved. Unsaved content recovery: " +
                               lossy_utf8(reported.native())};
}

}  // namespace

std::string unique_id() {
  const std::uint64_t counter = id_counter.fetch_add(1, std::memory_order_relaxed) + 1;
  return std::to_string(::getpid()) + "-" + timestamp() + "-" + std::to_string(counter);
}

std::string timestamp() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  if (seconds <= 0) return "0";
  return std::to_string(seconds);
}

stdfs::path recovery_folder(const stdfs::path& root) {
  return root / std::string(kInternalFolder) / "recovery";
}

bool path_is_within(const stdfs::path& root, const stdfs::path& target) {
  const auto root_parts = components(root);
  const auto target_parts = components(target);
  for (const auto& part : target_parts) {
    if (part == "..") return false;
  }
  if (root_parts.empty() || target_parts.size() < root_parts.size()) return false;
  for (std::size_t i = 0; i < root_parts.size(); ++i) {
    if (root_parts[i] != target_parts[i]) return false;
  }
  return true;
}

Status atomic_write_bytes(const stdfs::path& root, const stdfs::path& target_given, std::string_view bytes) {
  if (!path_is_within(root, target_given)) {
    return fail(ErrorKind::PermissionDenied, "Write target escapes Workspace.");
  }
  const auto parts = components(target_given);
  if (parts.size() < 2) return fail(ErrorKind::InvalidInput, "Write target has no parent.");
  // The root itself is not a place to write a file into.
  if (parts.size() <= components(root).size()) {
    return fail(ErrorKind::PermissionDenied, "Write target escapes Workspace.");
  }
  const stdfs::path target = join(parts, parts.size());
  const stdfs::path parent = join(parts, parts.size() - 1);
  FileSystem& fs = file_system();

  if (auto made = fs.create_directories(parent); !made) return made;

  const std::string name = name_for(parts, "file");
  const stdfs::path temp = parent / ("." + name + std::string(kTempMarker) + unique_id());
  auto handle = fs.create_exclusive(temp, 0666);
  if (!handle) return std::unexpected(handle.error());

  // The temporary file must be complete on stable storage before it can replace the target; a
  // failed sync or close means the data may be lost, so the write fails and is never retried.
  if (auto written = write_whole(*handle, bytes); !written) {
    (void)fs.close(*handle);
    return written;
  }
  if (auto synced = fs.sync(*handle); !synced) {
    (void)fs.close(*handle);
    return synced;
  }
  if (auto closed = fs.close(*handle); !closed) return closed;

  const stdfs::path recovery = recovery_folder(root);
  if (auto made = fs.create_directories(recovery); !made) return made;
  const stdfs::path backup = recovery / (name + ".previous-" + unique_id() + ".bak");

  Status placed;
  if (!fs.stat(target)) {
    placed = fs.rename(temp, target);
  } else {
    // replace_existing: keep the prior version until the new one is verified.
    placed = fs.copy_file(target, backup);
    if (placed) placed = fs.rename(temp, target);
  }
  if (!placed) return std::unexpected(preserve_failed_temp(root, name, temp, placed.error()));

  // Without this the rename itself may be lost on a power failure after success was reported.
  if (auto synced = fs.sync_directory(parent); !synced) return synced;

  auto read_back = fs.read_file(target);
  if (read_back && *read_back == bytes) {
    if (entry_exists(backup)) {
      if (auto removed = fs.remove_file(backup); !removed) return removed;
    }
    return {};
  }

  const stdfs::path unverified = recovery / (name + ".unverified-" + unique_id() + ".tmp");
  (void)fs.rename(target, unverified);
  if (entry_exists(backup)) {
    if (auto restored = fs.rename(backup, target); !restored) return restored;
  }
  // Best effort: the write has failed either way; these make the restored state durable.
  (void)fs.sync_directory(parent);
  (void)fs.sync_directory(recovery);
  return fail(ErrorKind::Other,
              "Saved file failed read-back verification. The prior file was restored when available. "
              "Unverified content recovery: " +
                  lossy_utf8(unverified.native()));
}

Status write_json(const stdfs::path& root, const stdfs::path& target, const Json& value) {
  auto text = to_pretty_json(value);
  if (!text) return std::unexpected(text.error());
  text->push_back('\n');
  return atomic_write_bytes(root, target, *text);
}

Status write_json(const stdfs::path& root, const stdfs::path& target, const BoardFile& record) {
  return write_json(root, target, to_json(record));
}

Status write_json(const stdfs::path& root, const stdfs::path& target, const WorkspaceSettingsFile& record) {
  return write_json(root, target, to_json(record));
}

Status write_json(const stdfs::path& root, const stdfs::path& target, const MigrationFile& record) {
  return write_json(root, target, to_json(record));
}

Result<stdfs::path> move_to_recovery(const stdfs::path& root, const stdfs::path& path, std::string_view reason) {
  const stdfs::path recovery = recovery_folder(root);
  if (auto made = file_system().create_directories(recovery); !made) return std::unexpected(made.error());
  const std::string name = name_for(path, "recovered-file");
  stdfs::path destination = recovery / (name + "." + std::string(reason) + "." + unique_id() + ".bak");
  if (auto moved = file_system().rename(path, destination); !moved) return std::unexpected(moved.error());
  // Best effort: the move has happened; a failed flush must not report it as not done.
  (void)file_system().sync_directory(recovery);
  return destination;
}

Result<std::size_t> recover_stale_temps(const stdfs::path& root) {
  FileSystem& fs = file_system();
  const stdfs::path daily = root / "Daily";
  if (!fs.stat(daily)) return std::size_t{0};
  const stdfs::path recovery = recovery_folder(root);
  if (auto made = fs.create_directories(recovery); !made) return std::unexpected(made.error());

  // A folder link may point back up (a loop) or out of the Workspace; each folder is walked once
  // and links are followed only when they stay inside the root.
  std::set<std::pair<std::uint64_t, std::uint64_t>> visited;
  std::size_t moved = 0;
  std::vector<stdfs::path> stack{daily};
  while (!stack.empty()) {
    stdfs::path folder = std::move(stack.back());
    stack.pop_back();
    auto folder_stat = fs.stat(folder);
    if (folder_stat && !visited.insert({folder_stat->device, folder_stat->inode}).second) continue;
    auto entries = fs.list_directory(folder);
    if (!entries) return std::unexpected(entries.error());
    for (const auto& entry : *entries) {
      const stdfs::path path = folder / entry.name;
      auto info = fs.stat(path);
      if (info && info->type == FileType::Directory) {
        bool is_link = entry.type == FileType::Symlink;
        if (entry.type == FileType::Other) {
          auto own = fs.lstat(path);
          is_link = own && own->type == FileType::Symlink;
        }
        if (is_link) {
          auto resolved = fs.canonicalize(path);
          if (!resolved || !path_is_within(root, *resolved)) continue;
        }
        stack.push_back(path);
        continue;
      }
      if (!is_utf8(entry.name) || entry.name.find(kTempMarker) == std::string::npos) continue;
      stdfs::path destination = recovery / (entry.name + ".stale." + unique_id());
      if (auto renamed = fs.rename(path, destination); !renamed) return std::unexpected(renamed.error());
      ++moved;
    }
  }
  if (moved > 0) (void)fs.sync_directory(recovery);
  return moved;
}

}  // namespace kivo
