#pragma once
// The whole Workspace in one record: building a WorkspaceData from the folder, and writing a whole
// snapshot back into it (restoring a backup).
//
// Both run on the main thread, one command at a time, and keep no state. A restore that fails
// part-way leaves what it has done: notes written before the failure stay written (each one
// atomically), and the board and settings are written only after every note was written and read
// back.
#include <string>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "platform/file_system.hpp"
#include "workspace/workspace.hpp"
#include "workspace/workspace_data.hpp"

namespace kivo {

// The answer of `load_workspace_snapshot`.
struct NativeSnapshot {
  WorkspaceData data;
  std::string workspace_path;  // canonical root as text (invalid UTF-8 replaced)
  std::string default_path;    // the default Workspace location as text
  bool is_default = false;     // root and default location name the same folder
  std::vector<std::string> files;  // every supported document, relative, byte order
  // Date to revision for every note of `data.daily_notes`, in ascending date order.
  std::vector<std::pair<std::string, std::string>> daily_revisions;
};

nlohmann::ordered_json native_snapshot_to_json(const NativeSnapshot& snapshot);
nlohmann::ordered_json native_snapshot_to_json(NativeSnapshot&& snapshot);

// Builds the snapshot from the folder: settings (a missing settings.json fails with the file
// system's message), board, and every daily note found at its own place
// (Daily/YYYY/MM/YYYY-MM-DD.md, lower-case "md", a real date). The notes are found by the document
// walk started at "Daily" (walk_supported_documents): a failure of that walk, such as a broken link
// below Daily, fails the load, while one elsewhere in the Workspace does not concern it. A note that
// cannot be decoded is left out without error; one that cannot be read fails the load. `storageMode` is "native",
// `migration` is "complete" with no source keys, and both time stamps are `timestamp()` values.
Result<WorkspaceData> load_snapshot(const WorkspaceRepository& repository);

// The steps of the command `load_workspace_snapshot` after the root was opened: `default_path` is
// the default Workspace location (or the failure to form it, which is the answer). Each note's
// revision is the revision of the bytes its loaded text was decoded from, so text and revision
// always belong to the same version of the file.
Result<NativeSnapshot> load_native_snapshot(const WorkspaceRepository& repository,
                                            const Result<stdfs::path>& default_path);

// What the interface needs to draw its first screen, from one walk of the tree: the snapshot
// without the daily notes' texts (`data.daily_notes` and `daily_revisions` are empty: a note is
// read, with its revision, when it is opened), its `files` and the listing taken from the same walk.
struct WorkspaceStart {
  NativeSnapshot snapshot;
  WorkspaceListing listing;
};

// The steps of the command `load_workspace_start` after the root was opened; fails as
// `load_native_snapshot` does (settings, board, default location) or with the walk's failure.
Result<WorkspaceStart> load_workspace_start(const WorkspaceRepository& repository,
                                           const Result<stdfs::path>& default_path);

// Writes `data` into the Workspace, in this order: forms every note path (the date messages);
// checks the theme ("Backup theme is invalid."), the tasks ("Board
// tasks are invalid.") and every date key (the date messages) before anything is written; writes
// each note and reads it back ("Restored note failed read-back verification."); writes the board;
// writes the settings (name trimmed, `createdAt` kept). With `replace`, every canonical daily note
// whose date is not in `data` is then moved into recovery with the reason "backup-replace"; notes
// that cannot be decoded and all other documents stay where they are. The repository marks the
// notes, board.json and settings.json as own writes as it writes them; the notes moved to recovery
// are not marked, so the interface hears that they left.
// A note whose file already holds exactly the given text is left untouched (not rewritten), so a
// second restore of the same snapshot changes nothing, and a note kept in another encoding with
// the same text does not block the restore. A note with different text that is not plain UTF-8
// refuses the restore with the ENCODING_CONVERSION_REQUIRED text.
Status replace_workspace_snapshot(const WorkspaceRepository& repository, const WorkspaceData& data,
                                  bool replace);

}  // namespace kivo
