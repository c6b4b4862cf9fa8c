#pragma once
// Bringing a whole workspace snapshot (browser data, or the data of a backup) into the Workspace
// folder under a conflict rule, with every step recorded in ".kivo-daily/migration.json" so that
// the operation can be repeated safely:
//   - the same snapshot after a completed migration changes nothing and says so;
//   - the same snapshot after an interrupted migration resumes and skips every item whose recorded
//     outcome still holds on disk;
//   - another snapshot starts a fresh record.
// The state file is written again after every settled item. A failure leaves the record "pending"
// with the outcomes settled so far, and every file written so far stays written (no rollback).
//
// Runs on the main thread, one command at a time; keeps no state besides the state file.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "workspace/records.hpp"
#include "workspace/workspace.hpp"
#include "workspace/workspace_data.hpp"

namespace kivo {

struct MigrationPreview {
  std::size_t conflict_count = 0;
  std::vector<std::string> note_conflicts;  // ascending date keys
  bool board_conflict = false;
  bool already_completed = false;
};

struct MigrationResult {
  std::size_t imported_notes = 0;
  std::size_t skipped_notes = 0;
  std::size_t copied_notes = 0;
  std::string board_action;  // an outcome action, or "already-complete"
  bool already_completed = false;
};

nlohmann::ordered_json migration_preview_to_json(const MigrationPreview& preview);
nlohmann::ordered_json migration_result_to_json(const MigrationResult& result);

// Messages of the migration.
inline constexpr std::string_view kMigrationVerificationFailed = "Migration read-back verification failed.";
inline constexpr std::string_view kMigrationCompletionUnverified = "Migration completion could not be verified.";

// Reports what a migration of `data` would find in conflict, writing nothing. A conflicting note
// exists with other text; the board conflicts when it is not empty and differs from the
// snapshot's tasks (count, or any position). Fails on the first failed read (an invalid date key,
// an undecodable note, an invalid board) with its message.
Result<MigrationPreview> preview_browser_migration(const WorkspaceRepository& repository,
                                                   const WorkspaceData& data);

// Migrates `data` under `choice` (under "imported" the snapshot's workspace name and theme are
// taken too). The repository marks every note, board.json and migration.json as an own write
// before writing it; the "(imported)" note copies and settings.json are not marked, so the
// interface hears of them. The date
// keys and tasks are checked before anything is written. Notes whose snapshot text is empty and that have no file in the Workspace are settled
// without writing and without an outcome (an empty note is the same as no note), so they count in
// none of the numbers. Under "imported" the theme is checked before anything is written too.
Result<MigrationResult> migrate_browser_workspace(const WorkspaceRepository& repository,
                                                  const WorkspaceData& data, ConflictChoice choice);

// Whether the first outcome recorded for `source_key` still holds on disk: for "board", the digest
// of the Workspace board's compact task list (a failure to read the board is passed on); for a
// note, the SHA-256 of the bytes at its target. A missing outcome, a target that does not exist or
// is not a regular file, and a target that is not a plain relative path inside the Workspace
// answer false; a failure to read an existing target is passed on.
Result<bool> outcome_is_verified(const WorkspaceRepository& repository,
                                 const std::vector<MigrationOutcome>& outcomes, std::string_view source_key);

// The Workspace's tasks, then every snapshot task whose id is new; a snapshot task that differs
// from the Workspace task of the same id is added as a copy whose id is the first free one of
// "{id}-imported", "{id}-imported-2", "{id}-imported-3", ... and whose title ends in " (imported)".
std::vector<Task> merge_tasks_keep_both(const std::vector<Task>& workspace, const std::vector<Task>& snapshot);

}  // namespace kivo
