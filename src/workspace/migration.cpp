#include "workspace/migration.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "workspace/atomic_write.hpp"
#include "workspace/path_safety.hpp"
#include "workspace/text.hpp"

namespace kivo {

namespace {

constexpr std::string_view kBoardKey = "board";
constexpr std::string_view kBoardTarget = ".kivo-daily/board.json";
// The fewest settled notes after which the migration record is written again.
constexpr std::size_t kMinimumBatch = 64;

std::string note_key(std::string_view date) { return "daily:" + std::string(date); }

// The Workspace board conflicts with the snapshot's tasks when it is not empty and differs from
// them (another count, or any position holding another task).
bool board_differs(const std::vector<Task>& workspace, const std::vector<Task>& snapshot) {
  return workspace != snapshot;
}

// Whether `target` from a state file is a plain Workspace-relative path: the state file may have
// been edited by another program, and verification must never read outside the Workspace.
bool plain_relative(std::string_view target) {
  if (target.empty() || target.front() == '/' || target.find('\\') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= target.size()) {
    auto end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    std::string_view part = target.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

void settle(MigrationFile& record, MigrationOutcome outcome) {
  std::erase_if(record.outcomes, [&](const MigrationOutcome& o) { return o.source_key == outcome.source_key; });
  record.outcomes.push_back(std::move(outcome));
}

Status write_record(const WorkspaceRepository& repository, const MigrationFile& record) {
  return repository.write_migration(record);
}

struct NoteSettlement {
  std::optional<MigrationOutcome> outcome;  // none: nothing to record (empty note, no file)
  std::size_t* counter = nullptr;
};

// Settles one snapshot note by the note table.
Result<NoteSettlement> settle_note(const WorkspaceRepository& repository, const std::string& date,
                                   const std::string& text, const stdfs::path& note_path,
                                   ConflictChoice choice, MigrationResult& result) {
  auto current = repository.read_daily(date);
  if (!current) return std::unexpected(current.error());
  const std::string key = note_key(date);

  if (!current->exists) {
    // The daily save writes nothing for empty text and no file: an empty note is no note, so
    // nothing is written and nothing is recorded (an outcome would name a file that cannot exist).
    if (text.empty()) return NoteSettlement{};
    auto saved = repository.save_daily(date, text, std::nullopt, true);
    if (!saved) return std::unexpected(saved.error());
    return NoteSettlement{MigrationOutcome{key, current->relative_path, "imported", hash_bytes(text)},
                          &result.imported_notes};
  }

  if (current->content == text) {
    // The digest of the file's own bytes, so verification (which hashes the bytes) holds also for
    // a note kept with a byte-order mark or in UTF-16; such a file is never rewritten.
    return NoteSettlement{
        MigrationOutcome{key, current->relative_path, "verified-existing", current->revision.value_or("")},
        nullptr};
  }

  switch (choice) {
    case ConflictChoice::Current:
      return NoteSettlement{
          MigrationOutcome{key, current->relative_path, "kept-workspace", current->revision.value_or("")},
          &result.skipped_notes};
    case ConflictChoice::Imported: {
      auto saved = repository.save_daily(date, text, current->revision, true);
      if (!saved) return std::unexpected(saved.error());
      return NoteSettlement{MigrationOutcome{key, current->relative_path, "used-imported", hash_bytes(text)},
                            &result.imported_notes};
    }
    case ConflictChoice::Both: {
      auto copy = repository.write_collision_copy(note_path, "imported", text, CopyReuse::SameBytes);
      if (!copy) return std::unexpected(copy.error());
      return NoteSettlement{MigrationOutcome{key, repository.relative_text(*copy), "kept-both", hash_bytes(text)},
                            &result.copied_notes};
    }
  }
  return fail(ErrorKind::Other, "Unknown migration choice.");
}

// Settles the board by the board table; answers the action.
Result<std::string> settle_board(const WorkspaceRepository& repository, const std::vector<Task>& snapshot,
                                 ConflictChoice choice) {
  auto board = repository.read_board();
  if (!board) return std::unexpected(board.error());
  if (board->empty()) {
    if (auto written = repository.write_board(snapshot); !written) return std::unexpected(written.error());
    return std::string("imported");
  }
  if (!board_differs(*board, snapshot)) return std::string("verified-existing");
  switch (choice) {
    case ConflictChoice::Current:
      return std::string("kept-workspace");
    case ConflictChoice::Imported:
      if (auto written = repository.write_board(snapshot); !written) return std::unexpected(written.error());
      return std::string("used-imported");
    case ConflictChoice::Both:
      if (auto written = repository.write_board(merge_tasks_keep_both(*board, snapshot)); !written) {
        return std::unexpected(written.error());
      }
      return std::string("kept-both");
  }
  return fail(ErrorKind::Other, "Unknown migration choice.");
}

}  // namespace

Json migration_preview_to_json(const MigrationPreview& preview) {
  Json out = Json::object();
  out["conflictCount"] = preview.conflict_count;
  out["noteConflicts"] = preview.note_conflicts;
  out["boardConflict"] = preview.board_conflict;
  out["alreadyCompleted"] = preview.already_completed;
  return out;
}

Json migration_result_to_json(const MigrationResult& result) {
  Json out = Json::object();
  out["importedNotes"] = result.imported_notes;
  out["skippedNotes"] = result.skipped_notes;
  out["copiedNotes"] = result.copied_notes;
  out["boardAction"] = result.board_action;
  out["alreadyCompleted"] = result.already_completed;
  return out;
}

Result<MigrationPreview> preview_browser_migration(const WorkspaceRepository& repository,
                                                   const WorkspaceData& data) {
  auto print = fingerprint(data);
  if (!print) return std::unexpected(print.error());

  MigrationPreview preview;
  // A state file that cannot be read or is invalid is no usable record, not a failure.
  if (auto state = repository.read_migration()) {
    preview.already_completed = state->status == "complete" && state->fingerprint == *print;
  }
  for (const auto& [date, text] : data.daily_notes) {  // ascending date keys
    auto note = repository.read_daily(date);
    if (!note) return std::unexpected(note.error());
    if (note->exists && note->content != text) preview.note_conflicts.push_back(date);
  }
  auto board = repository.read_board();
  if (!board) return std::unexpected(board.error());
  preview.board_conflict = !board->empty() && board_differs(*board, data.tasks);
  preview.conflict_count = preview.note_conflicts.size() + (preview.board_conflict ? 1 : 0);
  return preview;
}

Result<MigrationResult> migrate_browser_workspace(const WorkspaceRepository& repository,
                                                  const WorkspaceData& data, ConflictChoice choice) {
  // Every note path first: a date key that names no note path is the reply before anything else.
  std::map<std::string, stdfs::path> note_paths;
  for (const auto& [date, text] : data.daily_notes) {
    auto path = repository.daily_path(date);
    if (!path) return std::unexpected(path.error());
    note_paths.emplace(date, std::move(*path));
  }

  if (auto valid = WorkspaceRepository::validate_tasks(data.tasks); !valid) return std::unexpected(valid.error());
  for (const auto& [date, text] : data.daily_notes) {
    if (auto valid = WorkspaceRepository::validate_date(date); !valid) return std::unexpected(valid.error());
  }
  // The settings are written last under "imported"; a theme they would refuse is refused here,
  // before anything is written, instead of after the notes and the board.
  if (choice == ConflictChoice::Imported && data.settings.theme != "dark" && data.settings.theme != "light") {
    return fail(ErrorKind::InvalidInput, "Theme is invalid.");
  }
  auto print = fingerprint(data);
  if (!print) return std::unexpected(print.error());

  MigrationResult result;
  MigrationFile record;
  auto state = repository.read_migration();
  if (state && state->fingerprint == *print && state->status == "complete") {
    result.board_action = "already-complete";
    result.already_completed = true;
    return result;
  }
  if (state && state->fingerprint == *print && state->status == "pending") {
    record = std::move(*state);
  } else {
    record.format = "kivo-daily-migration";
    record.schema_version = 1;
    record.status = "pending";
    record.source = "browser-foundation";
    record.fingerprint = *print;
    record.started_at = timestamp();
    record.completed_at = std::nullopt;
    record.outcomes.clear();
  }
  if (auto written = write_record(repository, record); !written) return std::unexpected(written.error());

  // The record is written after batches of settled notes rather than after each one: it holds
  // every outcome, so writing it per note costs time in the square of the note count (minutes for
  // a few thousand notes). A batch is at least kMinimumBatch notes and grows with the record, which
  // keeps the total written linear. Nothing is lost by a batch: a failure writes the outcomes
  // settled so far before it is answered, and after a crash a resumed migration finds the notes of
  // the unrecorded batch in place (a "both" copy is reused) and records them then.
  std::size_t unrecorded = 0;
  auto stop = [&](Error error) -> Result<MigrationResult> {
    if (unrecorded > 0) (void)write_record(repository, record);
    return std::unexpected(std::move(error));
  };
  for (const auto& [date, text] : data.daily_notes) {
    auto settled = outcome_is_verified(repository, record.outcomes, note_key(date));
    if (!settled) return stop(settled.error());
    if (*settled) continue;
    auto settlement = settle_note(repository, date, text, note_paths.at(date), choice, result);
    if (!settlement) return stop(settlement.error());
    if (!settlement->outcome) continue;
    settle(record, std::move(*settlement->outcome));
    if (settlement->counter) ++*settlement->counter;
    if (++unrecorded >= std::max(kMinimumBatch, record.outcomes.size() / 4)) {
      if (auto written = write_record(repository, record); !written) return std::unexpected(written.error());
      unrecorded = 0;
    }
  }
  if (unrecorded > 0) {
    if (auto written = write_record(repository, record); !written) return std::unexpected(written.error());
  }

  auto board_settled = outcome_is_verified(repository, record.outcomes, kBoardKey);
  if (!board_settled) return std::unexpected(board_settled.error());
  if (*board_settled) {
    auto kept = std::find_if(record.outcomes.begin(), record.outcomes.end(),
                             [](const MigrationOutcome& o) { return o.source_key == kBoardKey; });
    result.board_action = kept->action;
  } else {
    auto action = settle_board(repository, data.tasks, choice);
    if (!action) return std::unexpected(action.error());
    auto board = repository.read_board();
    if (!board) return std::unexpected(board.error());
    auto digest = board_digest(*board);
    if (!digest) return std::unexpected(digest.error());
    settle(record, MigrationOutcome{std::string(kBoardKey), std::string(kBoardTarget), *action, *digest});
    if (auto written = write_record(repository, record); !written) return std::unexpected(written.error());
    result.board_action = std::move(*action);
  }

  if (choice == ConflictChoice::Imported) {
    // Not marked: the interface hears of the new name and theme through the change event.
    if (auto written = repository.without_marks().write_settings(data.workspace.name, data.settings.theme);
        !written) {
      return std::unexpected(written.error());
    }
  }

  for (const auto& outcome : record.outcomes) {
    auto verified = outcome_is_verified(repository, record.outcomes, outcome.source_key);
    if (!verified) return std::unexpected(verified.error());
    if (!*verified) return fail(ErrorKind::Other, std::string(kMigrationVerificationFailed));
  }

  record.status = "complete";
  record.completed_at = timestamp();
  if (auto written = write_record(repository, record); !written) return std::unexpected(written.error());
  auto reread = repository.read_migration();
  if (!reread || reread->status != "complete" || reread->fingerprint != *print) {
    return fail(ErrorKind::Other, std::string(kMigrationCompletionUnverified));
  }
  return result;
}

Result<bool> outcome_is_verified(const WorkspaceRepository& repository,
                                 const std::vector<MigrationOutcome>& outcomes, std::string_view source_key) {
  auto found = std::find_if(outcomes.begin(), outcomes.end(),
                            [&](const MigrationOutcome& o) { return o.source_key == source_key; });
  if (found == outcomes.end()) return false;

  if (source_key == kBoardKey) {
    auto board = repository.read_board();
    if (!board) return std::unexpected(board.error());
    auto digest = board_digest(*board);
    if (!digest) return std::unexpected(digest.error());
    return *digest == found->sha256;
  }

  if (!plain_relative(found->target)) return false;
  const stdfs::path target = repository.root() / found->target;
  auto resolved = file_system().canonicalize(target);
  if (!resolved || !path_starts_with(*resolved, repository.root())) return false;
  auto info = file_system().stat(*resolved);
  if (!info || info->type != FileType::Regular) return false;
  auto bytes = file_system().read_file(*resolved);
  if (!bytes) return std::unexpected(bytes.error());
  return hash_bytes(*bytes) == found->sha256;
}

std::vector<Task> merge_tasks_keep_both(const std::vector<Task>& workspace, const std::vector<Task>& snapshot) {
  std::vector<Task> merged = workspace;
  // Each id with the positions in `merged` that hold it (several when the Workspace repeats an
  // id), so that looking for an equal task does not scan the whole list for every snapshot task.
  std::map<std::string, std::vector<std::size_t>, std::less<>> held;
  for (std::size_t i = 0; i < merged.size(); ++i) held[merged[i].id].push_back(i);
  auto append = [&](Task task) {
    held[task.id].push_back(merged.size());
    merged.push_back(std::move(task));
  };

  for (const auto& task : snapshot) {
    auto same_id = held.find(task.id);
    if (same_id == held.end()) {
      append(task);
      continue;
    }
    const auto& positions = same_id->second;
    if (std::any_of(positions.begin(), positions.end(), [&](std::size_t i) { return merged[i] == task; })) continue;
    std::string id = task.id + "-imported";
    for (unsigned n = 2; held.contains(id); ++n) id = task.id + "-imported-" + std::to_string(n);
    Task copy = task;
    copy.id = std::move(id);
    copy.title = task.title + " (imported)";
    append(std::move(copy));
  }
  return merged;
}

}  // namespace kivo
