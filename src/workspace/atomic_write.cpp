#include "workspace/atomic_write.hpp"

#include <unistd.h>

#include <atomic>
#include <optional>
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

// The longest file name the system takes (NAME_MAX on Linux file systems).
constexpr std::size_t kNameMax = 255;
// How many fresh names a new file gets before the operation gives up: a name taken by someone else
// (even a link planted at a predictable name) is never reused, the next unique id is tried instead.
constexpr int kNameAttempts = 32;

// prefix + name + suffix as one file name. When it would be longer than the system takes, the name
// part is shortened (at a character boundary, `name` being UTF-8) so that the prefix and the suffix,
// which carry the forms recognised later (".kivo-tmp-", ".stale.", the unique id), stay whole.
std::string fitted_name(std::string_view prefix, std::string_view name, std::string_view suffix) {
  const std::size_t fixed = prefix.size() + suffix.size();
  if (fixed + name.size() > kNameMax) {
    std::size_t keep = fixed < kNameMax ? kNameMax - fixed : 0;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    name = name.substr(0, keep);
  }
  std::string out;
  out.reserve(prefix.size() + name.size() + suffix.size());
  out.append(prefix).append(name).append(suffix);
  return out;
}

// Runs `attempt` with fresh paths from `make` until it succeeds or fails for another reason than a
// taken name. Answers the path used last together with the outcome.
template <typename Make, typename Attempt>
auto with_fresh_name(Make make, Attempt attempt) -> std::pair<decltype(make()), decltype(attempt(make()))> {
  auto path = make();
  auto outcome = attempt(path);
  for (int tries = 1; !outcome && outcome.error().kind == ErrorKind::AlreadyExists && tries < kNameAttempts;
       ++tries) {
    path = make();
    outcome = attempt(path);
  }
  return {std::move(path), std::move(outcome)};
}

// Moves `from` to a fresh name in `folder` made of prefix + name + suffix-with-id, never replacing
// anything there.
Result<stdfs::path> rename_to_fresh_name(const stdfs::path& from, const stdfs::path& folder, std::string_view prefix,
                                         std::string_view name, std::string_view suffix_before_id,
                                         std::string_view suffix_after_id) {
  auto [path, moved] = with_fresh_name(
      [&] {
        return folder / fitted_name(prefix, name,
                                    std::string(suffix_before_id) + unique_id() + std::string(suffix_after_id));
      },
      [&](const stdfs::path& to) { return file_system().rename_no_replace(from, to); });
  if (!moved) return std::unexpected(moved.error());
  return path;
}

// Holds `folder` open for the calls of one operation, making it (and the folders above it) first
// when it is missing. Only a missing folder is made: the usual case costs one resolution.
Result<Folder> open_or_make_folder(FileSystem& fs, const stdfs::path& folder) {
  auto opened = fs.open_folder(folder);
  if (opened || (opened.error().kind != ErrorKind::NotFound && opened.error().kind != ErrorKind::NotADirectory)) {
    return opened;
  }
  // create_directories tells what stands in the way (a file at a folder's name) as it always has.
  if (auto made = fs.create_directories(folder); !made) return std::unexpected(made.error());
  return fs.open_folder(folder);
}

Error preserve_failed_temp(const stdfs::path& root, const std::string& name, const stdfs::path& temp,
                           const Error& error) {
  const stdfs::path recovery = recovery_folder(root);
  if (auto made = file_system().create_directories(recovery); !made) return made.error();
  stdfs::path reported = temp;
  if (auto failed = rename_to_fresh_name(temp, recovery, "", name, ".failed-", ".tmp")) {
    reported = *failed;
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
  // What cannot be read back whole could never be verified.
  if (bytes.size() > kMaxFileBytes) return fail(ErrorKind::InvalidInput, std::string(kFileTooLargeMessage));
  // The root itself is not a place to write a file into.
  if (parts.size() <= components(root).size()) {
    return fail(ErrorKind::PermissionDenied, "Write target escapes Workspace.");
  }
  const stdfs::path target = join(parts, parts.size());
  const stdfs::path parent = join(parts, parts.size() - 1);
  FileSystem& fs = file_system();

  // The target's folder and the recovery folder are each resolved once for the whole save; every
  // step acts on a name in one of them.
  auto folder = open_or_make_folder(fs, parent);
  if (!folder) return std::unexpected(folder.error());

  const std::string& target_name = parts.back();
  const std::string name = name_for(parts, "file");
  auto [temp_name, handle] = with_fresh_name(
      [&] { return fitted_name(".", name, std::string(kTempMarker) + unique_id()); },
      [&](const std::string& fresh) { return fs.create_exclusive_in(*folder, fresh, 0666); });
  if (!handle) return std::unexpected(handle.error());
  const stdfs::path temp = parent / temp_name;

  // The temporary file must be complete on stable storage before it can replace the target; a
  // failed sync or close means the data may be lost, so the write fails and is never retried.
  if (auto written = write_all(fs, *handle, bytes); !written) {
    (void)fs.close(*handle);
    return written;
  }
  if (auto synced = fs.sync(*handle); !synced) {
    (void)fs.close(*handle);
    return synced;
  }
  if (auto closed = fs.close(*handle); !closed) return closed;

  const stdfs::path recovery = recovery_folder(root);
  auto recovery_held = open_or_make_folder(fs, recovery);
  if (!recovery_held) return std::unexpected(recovery_held.error());

  std::optional<std::string> backup;
  Status placed;
  // replace_existing: keep the prior version until the new one is verified. The backup is a second
  // name of the prior file (a copy where the file system cannot link it) under a fresh name, never
  // an existing file or a link planted at a predictable name. Most saves replace a file, so the
  // backup is tried first: it creates nothing when there is no target, and then the target is
  // looked at.
  auto [copy_name, copied] = with_fresh_name(
      [&] { return fitted_name("", name, ".previous-" + unique_id() + ".bak"); },
      [&](const std::string& fresh) {
        return fs.link_or_copy_file_in(*folder, target_name, *recovery_held, fresh);
      });
  if (copied) {
    backup = copy_name;
    placed = fs.rename_in(*folder, temp_name, *folder, target_name);
  } else if (!fs.stat(target)) {
    // A new file never replaces one that appeared meanwhile.
    placed = fs.rename_no_replace_in(*folder, temp_name, *folder, target_name);
  } else {
    placed = copied;
  }
  if (!placed) return std::unexpected(preserve_failed_temp(root, name, temp, placed.error()));

  // Without this the rename itself may be lost on a power failure after success was reported.
  if (auto synced = fs.sync_folder(*folder); !synced) return synced;

  auto read_back = fs.read_file_in(*folder, target_name);
  if (read_back && *read_back == bytes) {
    // A backup already gone (removed by someone else) is as good as removed.
    if (backup) {
      if (auto removed = fs.remove_file_in(*recovery_held, *backup);
          !removed && removed.error().kind != ErrorKind::NotFound) {
        return removed;
      }
    }
    return {};
  }

  stdfs::path unverified = recovery / fitted_name("", name, ".unverified-" + unique_id() + ".tmp");
  if (auto moved = rename_to_fresh_name(target, recovery, "", name, ".unverified-", ".tmp")) unverified = *moved;
  if (backup && entry_exists(recovery / *backup)) {
    // The target was just moved aside; anything at its name now belongs to someone else.
    if (auto restored = fs.rename_no_replace(recovery / *backup, target); !restored) return restored;
  }
  // Best effort: the write has failed either way; these make the restored state durable.
  (void)fs.sync_directory(parent);
  (void)fs.sync_directory(recovery);
  return fail(ErrorKind::Other,
              "Saved file failed read-back verification. The prior file was restored when available. "
              "Unverified content recovery: " +
                  lossy_utf8(unverified.native()));
}

Result<std::string> json_file_bytes(const Json& value) {
  auto text = to_pretty_json(value);
  if (!text) return text;
  text->push_back('\n');
  return text;
}

Status write_json(const stdfs::path& root, const stdfs::path& target, const Json& value) {
  auto text = json_file_bytes(value);
  if (!text) return std::unexpected(text.error());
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
  auto destination = rename_to_fresh_name(path, recovery, "", name, "." + std::string(reason) + ".", ".bak");
  if (!destination) return destination;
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
      // The listing already tells a plain file (most entries here: one per note); only the
      // others are looked at, to tell a folder or a link to one.
      const bool plain_file = entry.type == FileType::Regular;
      auto info = plain_file ? Result<FileStat>(FileStat{.type = FileType::Regular}) : fs.stat(path);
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
      if (auto renamed = rename_to_fresh_name(path, recovery, "", entry.name, ".stale.", ""); !renamed) {
        return std::unexpected(renamed.error());
      }
      ++moved;
    }
  }
  if (moved > 0) (void)fs.sync_directory(recovery);
  return moved;
}

}  // namespace kivo
