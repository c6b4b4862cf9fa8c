#pragma once
// The Workspace: a folder the user owns, with its daily notes, documents and the internal folder
// ".kivo-daily". WorkspaceRepository is a cheap value made per command for the live root;
// WorkspaceService is the one piece of back-end state that outlives a command.
//
// Own writes: the live Workspace's repository is opened with the service's mark function
// (`WorkspaceService::mark_function`), and every member that writes, renames or removes a file or
// makes a folder marks that path first, so the watcher does not report the application's own work
// as an outside change and no caller can forget to. Collision copies are written unmarked by
// `write_collision_copy`, so other windows hear of them; a write that the interface should hear
// of on purpose goes through `without_marks()`.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.hpp"
#include "platform/file_system.hpp"
#include "workspace/records.hpp"

namespace kivo {

class AppPlatform;
class DocumentSearch;
class EventSink;
class Watcher;

// Names inside a Workspace.
inline constexpr std::string_view kInternalFolder = ".kivo-daily";
inline constexpr std::string_view kTempMarker = ".kivo-tmp-";
// The kind of the change event that tells the interface a sync tool's conflict copy of the
// settings or migration record was set aside (its relative path is the copy's recovery path).
inline constexpr std::string_view kConflictKeptKind = "conflict-kept";
inline constexpr std::string_view kInternalFilesMessage = "Internal Kivo Daily files cannot be opened as notes.";

// What the application's own change leaves at a marked path. A change event for the path is
// suppressed only while the path holds exactly that: the bytes written (compared by revision), or
// nothing after a removal. A mark that cannot say (a folder made, a rename's target) suppresses
// every notification for the path during a short window after it was made.
struct OwnChange {
  enum class Leaves { Anything, Bytes, Nothing };
  Leaves leaves = Leaves::Anything;
  std::string revision;  // with Leaves::Bytes: hash_bytes of the bytes written

  static OwnChange bytes(std::string_view content);
  static OwnChange nothing() { return {Leaves::Nothing, {}}; }
};

// Records that the application is about to write, rename or remove the file or make the folder
// at an absolute path, and what it leaves there. Never fails; may be empty (nothing is recorded).
using MarkWrite = std::function<void(const stdfs::path&, const OwnChange&)>;

// How `write_collision_copy` treats copies that are already there.
enum class CopyReuse {
  None,       // always a new copy under the first free name
  SameBytes,  // an existing copy of the label that holds exactly the same bytes is the copy
};

// An entry a listing left out because the system cannot reach it (its path is longer than the
// system takes), with the reason shown to the user. Each one is also written once per process to
// standard error as a warning.
struct SkippedEntry {
  std::string relative_path;  // below the root, forward slashes (invalid UTF-8 replaced)
  std::string reason;
};

struct WorkspaceListing {
  std::vector<WorkspaceFileEntry> files;
  std::vector<std::string> directories;
  std::vector<SkippedEntry> skipped;
};

class WorkspaceRepository {
 public:
  // ---- Folder layout and records ------------------------------------------------------------
  // Resolves `path` (links followed). Fails with the resolver's error when it does not exist, and
  // with "Workspace path is not a directory." when it is not a folder. Creates nothing.
  // The internal folder, or its recovery folder, replaced by a symbolic link is refused with a
  // message naming it: writes through it could land outside the Workspace.
  // While the repository (or a copy) lives, its root is confined (see confine_to_root): every path
  // below it is resolved by the kernel beneath the root, and the internal folder is reached through
  // no link, neither its own nor one elsewhere in the Workspace.
  // Every mutating member calls `mark_write` with each path before it touches it.
  static Result<WorkspaceRepository> open(const stdfs::path& path, MarkWrite mark_write = {});
  // Creates the folder structure and the missing JSON files; never overwrites an existing file.
  // Refuses, before creating anything inside it, an internal folder that is a link (as open).
  // Marks nothing: it runs before the folder is watched.
  static Result<WorkspaceRepository> initialize(const stdfs::path& path);
  // True when the folder opens and read_settings succeeds; never an error.
  static bool is_valid(const stdfs::path& path);

  const stdfs::path& root() const { return root_; }
  // The same Workspace without own-write marks: what it writes reaches the interface as a change
  // event, like the writes of other programs.
  WorkspaceRepository without_marks() const;
  stdfs::path internal_path() const;  // root/.kivo-daily
  stdfs::path recovery_path() const;  // root/.kivo-daily/recovery
  stdfs::path board_path() const;
  stdfs::path settings_path() const;
  stdfs::path migration_path() const;
  Result<stdfs::path> daily_path(std::string_view date) const;
  // The path below the root with forward slashes (relative_below), or the whole path that way
  // when it is not below the root.
  std::string relative_text(const stdfs::path& absolute) const;

  static Status validate_date(std::string_view date);
  static Status validate_tasks(const std::vector<Task>& tasks);

  Result<MigrationFile> read_migration() const;
  Status write_migration(const MigrationFile& record) const;
  Result<std::vector<Task>> read_board() const;
  Status write_board(const std::vector<Task>& tasks) const;
  Result<WorkspaceSettingsFile> read_settings() const;
  Status write_settings(std::string_view workspace_name, std::string_view theme) const;
  // write_settings with the fields given; a field not given keeps its value in the current
  // settings file, read now (the first start's values when that file cannot be read). The theme,
  // when given, is checked before anything is read.
  Status update_settings(const std::optional<std::string>& workspace_name,
                         const std::optional<std::string>& theme) const;

  // ---- Daily notes ---------------------------------------------------------------------------
  Result<DailyFile> read_daily(std::string_view date) const;
  Result<SaveFileResult> save_daily(std::string_view date, std::string_view content,
                                    const std::optional<std::string>& expected_revision,
                                    bool force) const;

  // ---- Path safety ---------------------------------------------------------------------------
  // Proves that `target` (existing or not) stays inside `root`; see path_safety.hpp.
  static Status validate_target(const stdfs::path& root, const stdfs::path& target);

  // ---- Documents -----------------------------------------------------------------------------
  // The absolute path of a document, after every safety check.
  Result<stdfs::path> user_file_path(std::string_view relative) const;
  // First free collision name beside `path` with `label` ("copy", "imported").
  Result<stdfs::path> collision_safe_path(const stdfs::path& path, std::string_view label) const;
  // An existing collision name with `label` beside `path` whose file holds exactly `bytes`.
  Result<std::optional<stdfs::path>> matching_collision_copy(const stdfs::path& path, std::string_view label,
                                                             std::string_view bytes) const;
  // The one way a conflict copy is written: `content` beside `path` under the first free
  // collision name with `label` (its missing folders made), after the path-safety check, or with
  // CopyReuse::SameBytes an existing copy that already holds the bytes, untouched. Answers the
  // copy's absolute path. Nothing of it is marked: the watcher reports the copy like an outside
  // change, so every window hears of it. A failure leaves no copy.
  Result<stdfs::path> write_collision_copy(const stdfs::path& path, std::string_view label,
                                           std::string_view content, CopyReuse reuse = CopyReuse::None) const;
  // The listings leave out, and report (see SkippedEntry), every entry whose path is longer than
  // the system takes; they list everything else.
  Result<std::vector<WorkspaceFileEntry>> list_files() const;
  Result<std::vector<std::string>> list_directories() const;
  // The entry `list_files` gives the document at `relative`, read on its own (after a save, or an
  // outside change of that one file); fails when the listing would not hold it.
  Result<WorkspaceFileEntry> file_entry(std::string_view relative) const;
  // Whether `list_directories` holds `relative`: a real folder (no link on the way) outside the
  // internal folder.
  bool is_listed_folder(std::string_view relative) const;
  Result<std::vector<std::string>> list_supported_files() const;
  // The documents as `list_files` answers them and the folders as `list_directories` answers them
  // from one walk of the tree, with the entries that walk left out.
  Result<WorkspaceListing> list_files_and_directories() const;
  Result<WorkspaceTextFile> read_file(std::string_view relative) const;
  Result<SaveFileResult> save_file(std::string_view relative, std::string_view content,
                                   const std::optional<std::string>& expected_revision,
                                   bool force) const;
  Result<std::string> rename_file(std::string_view from, std::string_view to) const;
  Result<std::string> delete_file(std::string_view relative) const;
  Result<std::string> save_file_copy(std::string_view relative, std::string_view content) const;
  // Moves the file at `path` (inside the Workspace) to recovery with `reason`, as an own change;
  // answers the recovered path (see move_to_recovery).
  Result<stdfs::path> move_file_to_recovery(const stdfs::path& path, std::string_view reason) const;

 private:
  WorkspaceRepository(stdfs::path root, MarkWrite mark_write);
  void mark(const stdfs::path& path, const OwnChange& change = {}) const;
  // Marks the folders between the root and `file` that do not exist yet (a write is about to make
  // them), then `file` itself.
  void mark_with_new_folders(const stdfs::path& file, const OwnChange& change = {}) const;
  // Marks `target` with the bytes of `value` as written by write_json, then writes them.
  Status write_marked_json(const stdfs::path& target, const nlohmann::ordered_json& value) const;

  stdfs::path root_;
  std::shared_ptr<const void> confinement_;
  MarkWrite mark_write_;
};

// The active Workspace, its watcher and the own-write marks. Two mutexes, never held together:
// one for the runtime (root + watcher), one for the marks (shared with the watcher's handler).
class WorkspaceService {
 public:
  WorkspaceService();
  ~WorkspaceService();  // stops the watcher and joins its thread
  WorkspaceService(const WorkspaceService&) = delete;
  WorkspaceService& operator=(const WorkspaceService&) = delete;

  // The active root, or "No Workspace is active." / "Workspace state is unavailable.".
  Result<stdfs::path> root() const;
  // Makes `path` the active Workspace and starts watching it; events go to `sink`.
  // A failure leaves the previous Workspace active.
  Status set_root(const stdfs::path& path, EventSink& sink);
  // Records that the application is about to write, rename or remove `path`, leaving `change`
  // there. Never fails.
  void mark_write(const stdfs::path& path, const OwnChange& change = {});
  // mark_write as a function for WorkspaceRepository::open. It holds the marks, not the service,
  // so it stays safe to call after the service is gone.
  MarkWrite mark_function() const;

  // Test seam: the monotonic clock that measures the one-second own-write window (steady_clock
  // unless replaced). Thread-safe.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  void set_clock_for_testing(Clock clock);

  // The content search (one scan at a time, on its own thread; see search.hpp).
  DocumentSearch& search() { return *search_; }

  struct Marks;  // the own-write marks, shared with the watcher's handler

 private:
  mutable std::mutex runtime_mutex_;
  std::optional<stdfs::path> root_;
  std::unique_ptr<Watcher> watcher_;
  std::shared_ptr<Marks> marks_;
  std::unique_ptr<DocumentSearch> search_;  // last: stopped first, before the watcher
};

}  // namespace kivo
