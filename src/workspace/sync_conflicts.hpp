#pragma once
// Conflict copies that sync tools leave of the internal files (board, settings, migration record).
// Nothing is hidden and nothing lost: a board copy is merged into the board by task id, a copy of
// the settings or of the migration record is set aside while the current file is kept, and either
// copy ends in the recovery folder.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "workspace/records.hpp"
#include "workspace/workspace.hpp"

namespace kivo {

enum class InternalFile { Board, Settings, Migration };

// Which internal file `relative` (a "/"-separated path below the root) is a conflict copy of:
// ".kivo-daily/board.sync-conflict-….json", ".kivo-daily/settings (conflicted copy …).json", ….
std::optional<InternalFile> internal_conflict_copy(std::string_view relative);
// Whether `relative` is one of the internal files that such copies belong to.
bool is_internal_file_with_copies(std::string_view relative);

// Every task of both lists, by `id`: the current list's tasks in their order, then the other's
// tasks that the current list lacks, in theirs. For an id in both, the task with the later
// `updatedAt` is kept (the current one on a tie). A task removed on one side comes back from the
// other's list: a task shown twice is better than a task lost.
std::vector<Task> merge_board_tasks(const std::vector<Task>& current, const std::vector<Task>& other);

struct SettledCopy {
  InternalFile file = InternalFile::Board;
  std::string recovered;       // the copy's new path in the recovery folder, relative to the root
  bool board_changed = false;  // the merge wrote board.json
};

// Settles the conflict copy at `relative`: a board copy is merged into board.json (written
// unmarked, so every window hears of the new board; not written when nothing changes), a
// settings or migration copy leaves the current file as it is; then the copy is moved to the
// recovery folder as "<name>.conflict-copy.<id>.bak". Answers nothing, leaving the copy, when it
// is gone (already settled), while the current file is absent (the sync tool is still swapping
// the versions; settle again when the current file appears) and while a board copy does not read
// as a board (still being written). When the current board cannot be read the copy stays where it
// is and the error is answered.
Result<std::optional<SettledCopy>> settle_internal_conflict_copy(const WorkspaceRepository& repository,
                                                                 std::string_view relative);

// The conflict copies of internal files now in the internal folder of the Workspace at `root` (a
// canonical path, not resolved again), as relative paths; none when the folder cannot be listed.
std::vector<std::string> internal_conflict_copies(const stdfs::path& root);

}  // namespace kivo
