// Settling sync tools' conflict copies of the internal files; see sync_conflicts.hpp.
#include "workspace/sync_conflicts.hpp"

#include <unordered_map>

#include "workspace/records_json.hpp"
#include "workspace/sync_files.hpp"

namespace kivo {

std::optional<InternalFile> internal_conflict_copy(std::string_view relative) {
  const std::string prefix = std::string(kInternalFolder) + "/";
  if (relative.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view name = relative.substr(prefix.size());
  if (name.find('/') != std::string_view::npos) return std::nullopt;
  const auto original = conflict_copy_original(name);
  if (!original) return std::nullopt;
  if (*original == "board.json") return InternalFile::Board;
  if (*original == "settings.json") return InternalFile::Settings;
  if (*original == "migration.json") return InternalFile::Migration;
  return std::nullopt;
}

bool is_internal_file_with_copies(std::string_view relative) {
  return relative == ".kivo-daily/board.json" || relative == ".kivo-daily/settings.json" ||
         relative == ".kivo-daily/migration.json";
}

std::vector<Task> merge_board_tasks(const std::vector<Task>& current, const std::vector<Task>& other) {
  std::unordered_map<std::string, const Task*> others;
  for (const Task& task : other) others.emplace(task.id, &task);
  std::vector<Task> merged;
  merged.reserve(current.size() + other.size());
  std::unordered_map<std::string, bool> seen;
  for (const Task& task : current) {
    seen.emplace(task.id, true);
    auto found = others.find(task.id);
    const bool other_is_later = found != others.end() && found->second->updated_at > task.updated_at;
    merged.push_back(other_is_later ? *found->second : task);
  }
  for (const Task& task : other) {
    if (seen.emplace(task.id, true).second) merged.push_back(task);
  }
  return merged;
}

namespace {

// The copy's tasks, or nothing when it is not a valid board.
std::optional<std::vector<Task>> read_board_copy(const stdfs::path& path) {
  auto text = file_system().read_file(path);
  if (!text) return std::nullopt;
  auto record = parse_board_file(*text);
  if (!record || record->format != "kivo-daily-board" || record->schema_version != 1) return std::nullopt;
  if (!WorkspaceRepository::validate_tasks(record->tasks)) return std::nullopt;
  return std::move(record->tasks);
}

}  // namespace

Result<std::optional<SettledCopy>> settle_internal_conflict_copy(const WorkspaceRepository& repository,
                                                                 std::string_view relative) {
  const auto file = internal_conflict_copy(relative);
  if (!file) return fail(ErrorKind::InvalidInput, "Not a conflict copy of an internal file.");
  const stdfs::path path = repository.root() / stdfs::path(std::string(relative));
  auto info = file_system().lstat(path);
  if (!info) return std::optional<SettledCopy>{};
  if (info->type != FileType::Regular) return std::optional<SettledCopy>{};

  // A sync tool makes the copy by renaming the current file, then puts the other version in its
  // place: until that has happened there is nothing to settle against, and settling now would
  // write a file the tool is about to put there. The copy waits for the file's own notification.
  const stdfs::path current_file = *file == InternalFile::Board      ? repository.board_path()
                                   : *file == InternalFile::Settings ? repository.settings_path()
                                                                     : repository.migration_path();
  if (!file_system().lstat(current_file)) return std::optional<SettledCopy>{};

  SettledCopy settled;
  settled.file = *file;
  if (*file == InternalFile::Board) {
    // A copy that does not read as a board may still be being written (not every tool renames a
    // finished file into place): it waits for its next notification, and stays where it is if it
    // never becomes a board, so no task in it is set aside unseen.
    auto copy = read_board_copy(path);
    if (!copy) return std::optional<SettledCopy>{};
    auto current = repository.read_board();
    if (!current) return std::unexpected(current.error());
    auto merged = merge_board_tasks(*current, *copy);
    if (merged != *current) {
      // Unmarked: the interface reloads the board on its change event.
      if (auto written = repository.without_marks().write_board(merged); !written) {
        return std::unexpected(written.error());
      }
      settled.board_changed = true;
    }
  }
  auto recovered = repository.move_file_to_recovery(path, "conflict-copy");
  if (!recovered) return std::unexpected(recovered.error());
  settled.recovered = repository.relative_text(*recovered);
  return std::optional<SettledCopy>{std::move(settled)};
}

std::vector<std::string> internal_conflict_copies(const stdfs::path& root) {
  std::vector<std::string> copies;
  auto entries = file_system().list_directory(root / std::string(kInternalFolder));
  if (!entries) return copies;
  for (const DirEntry& entry : *entries) {
    const std::string relative = std::string(kInternalFolder) + "/" + entry.name;
    if (internal_conflict_copy(relative)) copies.push_back(relative);
  }
  return copies;
}

}  // namespace kivo
