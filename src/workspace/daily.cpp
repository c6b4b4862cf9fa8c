// Daily notes: read with encoding and revision; save with optimistic concurrency.
#include <string>

#include "workspace/atomic_write.hpp"
#include "workspace/text.hpp"
#include "workspace/workspace.hpp"

namespace kivo {

Result<DailyFile> WorkspaceRepository::read_daily(std::string_view date) const {
  auto path = daily_path(date);
  if (!path) return std::unexpected(path.error());

  DailyFile file;
  file.date = std::string(date);
  file.relative_path = relative_text(*path);
  if (!file_system().stat(*path)) return file;  // no note yet: nothing is created

  auto bytes = file_system().read_file(*path);
  if (!bytes) return std::unexpected(bytes.error());
  auto decoded = decode_text(*bytes);
  if (!decoded) return std::unexpected(decoded.error());
  auto stat = file_system().stat(*path);
  if (!stat) return std::unexpected(stat.error());

  file.content = std::move(decoded->text);
  file.exists = true;
  file.revision = hash_bytes(*bytes);
  file.encoding = std::move(decoded->encoding);
  file.writable_as_utf8 = file.encoding == "utf-8";
  file.modified_at_ms = system_time_ms(*stat);
  return file;
}

Result<SaveFileResult> WorkspaceRepository::save_daily(std::string_view date, std::string_view content,
                                                       const std::optional<std::string>& expected_revision,
                                                       bool force) const {
  auto path = daily_path(date);
  if (!path) return std::unexpected(path.error());
  // Marked before anything is read, so the watcher thread already finds the mark when the rename
  // arrives. The year and month folders a first save makes are the application's own work too.
  if (content.empty()) {
    mark(*path, OwnChange::bytes(content));
  } else {
    mark_with_new_folders(*path, OwnChange::bytes(content));
  }

  SaveFileResult result;
  result.relative_path = relative_text(*path);
  const bool exists = static_cast<bool>(file_system().stat(*path));
  if (content.empty() && !exists) return result;  // nothing to keep: no file, no folders

  if (exists) {
    auto on_disk = file_system().read_file(*path);
    if (!on_disk) return std::unexpected(on_disk.error());
    // A missing revision overwrites a daily note (unlike a document); other encodings are never
    // overwritten, even with force.
    if (auto allowed = check_save_conflict(*on_disk, expected_revision, force, true); !allowed) {
      return std::unexpected(allowed.error());
    }
  }
  // A note that does not exist is (re-)created whatever revision the caller holds.

  if (auto folders = file_system().create_directories(path->parent_path()); !folders) {
    return std::unexpected(folders.error());
  }
  if (auto written = atomic_write_bytes(root_, *path, content); !written) return std::unexpected(written.error());
  result.revision = hash_bytes(content);
  return result;
}

}  // namespace kivo
