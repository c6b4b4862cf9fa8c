// WorkspaceRepository: folder layout, the three JSON files of the internal folder, dates and tasks.
#include <array>
#include <cmath>
#include <set>
#include <string>

#include "platform/paths.hpp"
#include "workspace/atomic_write.hpp"
#include "workspace/records_json.hpp"
#include "workspace/text.hpp"
#include "workspace/workspace.hpp"

namespace kivo {
namespace {

// Used by initialize for a new settings file and by update_settings when the current file cannot
// be read. The theme must be one that read_settings and write_settings accept.
constexpr std::string_view kDefaultWorkspaceName = "Kivo Daily Workspace";
constexpr std::string_view kDefaultTheme = "dark";

// The exact, case-sensitive values validate_tasks accepts. It runs on reading as well as writing,
// so removing a value here makes existing boards that use it unreadable.
constexpr std::array<std::string_view, 5> kStatuses = {"todo", "in_progress", "done", "important", "stopped"};
constexpr std::array<std::string_view, 4> kColumns = {"col_todo", "col_doing", "col_done", "col_parking"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& values, std::string_view value) {
  for (auto v : values) {
    if (v == value) return true;
  }
  return false;
}

Result<std::string> read_text_file(const stdfs::path& path) { return file_system().read_file(path); }

// The returned handle has to be kept: the repository holds it as a member and initialize as a
// local while it creates folders.
std::shared_ptr<const void> confine(const stdfs::path& root) {
  return confine_to_root(root, std::string(kInternalFolder), std::string(kInternalFilesMessage));
}

// The internal folder and its recovery folder are written into on every save; either one replaced
// by a symbolic link would carry board, settings and recovery copies wherever the link points.
Status refuse_linked_internal_folders(const stdfs::path& root) {
  const std::string internal(kInternalFolder);
  for (const std::string& relative : {internal, internal + "/recovery"}) {
    // lstat looks at the link itself, where stat would follow it. A failed lstat is passed over,
    // which lets initialize run this check before the folders exist.
    auto info = file_system().lstat(root / relative);
    if (info && info->type == FileType::Symlink) {
      return fail(ErrorKind::PermissionDenied, "The internal folder " + relative +
                                                   " is a symbolic link. Kivo Daily does not follow it, so that "
                                                   "nothing is written outside the Workspace; replace it by a "
                                                   "real folder.");
    }
  }
  return {};
}

}  // namespace

// Members are initialised in the order the class declares them, so root_ must be declared before
// confinement_, which is built from it.
WorkspaceRepository::WorkspaceRepository(stdfs::path root, MarkWrite mark_write)
    : root_(std::move(root)), confinement_(confine(root_)), mark_write_(std::move(mark_write)) {}

// The copy has the same root and differs only in its empty callback, which makes mark do nothing.
WorkspaceRepository WorkspaceRepository::without_marks() const {
  WorkspaceRepository unmarked(*this);
  unmarked.mark_write_ = {};
  return unmarked;
}

// Creates nothing. The path is canonicalized first, so the checks and root_ refer to the resolved
// folder and not to a link that leads to it.
Result<WorkspaceRepository> WorkspaceRepository::open(const stdfs::path& path, MarkWrite mark_write) {
  auto resolved = file_system().canonicalize(path);
  if (!resolved) return std::unexpected(resolved.error());
  auto info = file_system().stat(*resolved);
  if (!info) return std::unexpected(info.error());
  if (info->type != FileType::Directory) {
    return fail(ErrorKind::InvalidInput, "Workspace path is not a directory.");
  }
  if (auto plain = refuse_linked_internal_folders(*resolved); !plain) return std::unexpected(plain.error());
  return WorkspaceRepository(std::move(*resolved), std::move(mark_write));
}

// Keeps a hash of the content, not the content. It describes the change correctly only if exactly
// these bytes are written afterwards.
OwnChange OwnChange::bytes(std::string_view content) { return {Leaves::Bytes, hash_bytes(content)}; }

void WorkspaceRepository::mark(const stdfs::path& path, const OwnChange& change) const {
  if (mark_write_) mark_write_(path, change);
}

// Call this before writing: it finds the new folders by their absence. If Daily exists but
// Daily/2024 does not, a file in Daily/2024/05 marks 05, then 2024, and then the file.
void WorkspaceRepository::mark_with_new_folders(const stdfs::path& file, const OwnChange& change) const {
  // The walk goes upward and stops at the first folder that exists. The has_relative_path test
  // ends it at the top of the file system when file does not lie below root_.
  for (stdfs::path folder = file.parent_path();
       folder != root_ && folder.has_relative_path() && !file_system().lstat(folder);
       folder = folder.parent_path()) {
    mark(folder);
  }
  mark(file, change);
}

// Can be run again on an existing Workspace: missing folders and files are created, and existing
// files are read to check them. The first failure ends it and leaves what was already created in
// place.
Result<WorkspaceRepository> WorkspaceRepository::initialize(const stdfs::path& path) {
  FileSystem& fs = file_system();
  if (auto made = fs.create_directories(path); !made) return std::unexpected(made.error());
  // The folders are made inside the confined root, after the internal ones were found no links.
  auto canonical = fs.canonicalize(path);
  if (!canonical) return std::unexpected(canonical.error());
  // Held in a local until the function returns, so it covers the folder creation that comes before
  // open makes the repository's own.
  const auto confinement = confine(*canonical);
  if (auto plain = refuse_linked_internal_folders(*canonical); !plain) return std::unexpected(plain.error());
  const std::string internal(kInternalFolder);
  for (const stdfs::path& folder : {stdfs::path("Daily"), stdfs::path("Notes"), stdfs::path("Areas"),
                                    stdfs::path("Templates"), stdfs::path(internal),
                                    stdfs::path(internal) / "recovery", stdfs::path(internal) / "cache"}) {
    if (auto made = fs.create_directories(*canonical / folder); !made) return std::unexpected(made.error());
  }
  // Opened without a callback, so none of the writes below are marked.
  auto opened = open(*canonical);
  if (!opened) return opened;
  const WorkspaceRepository& repo = *opened;

  // An existing file is only ever read here, never rewritten, even when it is damaged.
  if (!fs.stat(repo.settings_path())) {
    // Only name, theme and date are set here. The format and schema version keep the record type's
    // own values, which read_settings compares with what it accepts.
    WorkspaceSettingsFile settings;
    settings.workspace_name = std::string(kDefaultWorkspaceName);
    settings.theme = std::string(kDefaultTheme);
    settings.created_at = timestamp();
    if (auto written = write_json(repo.root(), repo.settings_path(), settings); !written) {
      return std::unexpected(written.error());
    }
  } else if (auto settings = repo.read_settings(); !settings) {
    // A damaged settings file makes initialize fail instead of being replaced by defaults; the
    // board and migration files are treated the same way.
    return std::unexpected(settings.error());
  }

  if (!fs.stat(repo.board_path())) {
    if (auto written = repo.write_board({}); !written) return std::unexpected(written.error());
  } else if (auto board = repo.read_board(); !board) {
    return std::unexpected(board.error());
  }

  if (!fs.stat(repo.migration_path())) {
    // completed_at is left alone here, and to_json writes an empty one as null. The status must be
    // one of those read_migration accepts.
    MigrationFile migration;
    migration.status = "not-started";
    migration.source = "none";
    migration.started_at = timestamp();
    if (auto written = write_json(repo.root(), repo.migration_path(), migration); !written) {
      return std::unexpected(written.error());
    }
  } else if (auto migration = repo.read_migration(); !migration) {
    return std::unexpected(migration.error());
  }

  // Runs last, when the folders exist and the three files have been created or read. A failure
  // here fails initialize as a whole.
  if (auto recovered = recover_stale_temps(repo.root()); !recovered) {
    return std::unexpected(recovered.error());
  }
  return opened;
}

// Needs a folder that opens and settings that read without error. The board and the migration file
// are not looked at, and nothing is written.
bool WorkspaceRepository::is_valid(const stdfs::path& path) {
  auto repo = open(path);
  return repo && repo->read_settings().has_value();
}

stdfs::path WorkspaceRepository::internal_path() const { return root_ / std::string(kInternalFolder); }
stdfs::path WorkspaceRepository::recovery_path() const { return internal_path() / "recovery"; }
stdfs::path WorkspaceRepository::board_path() const { return internal_path() / "board.json"; }
stdfs::path WorkspaceRepository::settings_path() const { return internal_path() / "settings.json"; }
stdfs::path WorkspaceRepository::migration_path() const { return internal_path() / "migration.json"; }

// Only builds the path: 2024-05-01 gives Daily/2024/05/2024-05-01.md below the root. The date is
// checked first because substr relies on its ten characters, and because digits and hyphens alone
// cannot add path separators.
Result<stdfs::path> WorkspaceRepository::daily_path(std::string_view date) const {
  if (auto valid = validate_date(date); !valid) return std::unexpected(valid.error());
  stdfs::path path = root_ / "Daily" / std::string(date.substr(0, 4)) / std::string(date.substr(5, 2)) /
                     (std::string(date) + ".md");
  if (auto inside = validate_target(root_, path); !inside) return std::unexpected(inside.error());
  return path;
}

// A path that relative_below cannot express relative to the root is given in full.
std::string WorkspaceRepository::relative_text(const stdfs::path& absolute) const {
  return relative_below(root_, absolute).value_or(slash_path(absolute));
}

Status WorkspaceRepository::validate_date(std::string_view date) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  // The size is tested first, so the accesses to positions 4 and 7 stay within the text.
  bool shaped = date.size() == 10 && date[4] == '-' && date[7] == '-';
  for (std::size_t i = 0; shaped && i < date.size(); ++i) {
    if (i != 4 && i != 7 && !is_digit(date[i])) shaped = false;
  }
  if (!shaped) return fail(ErrorKind::InvalidInput, "Daily date must use YYYY-MM-DD.");
  // Every character it reads is known to be a digit by now, so "05" becomes 0 * 10 + 5 = 5.
  auto number = [&](std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (date[i] - '0');
    return value;
  };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Must come before the table lookup below, which uses month - 1 as an index.
  if (month < 1 || month > 12) return fail(ErrorKind::InvalidInput, "Daily date is not a real calendar date.");
  // 2024 and 2000 are leap years, 1900 is not: it divides by 100 but not by 400.
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  const int length = (month == 2 && leap) ? 29 : kDays[month - 1];
  if (day < 1 || day > length) return fail(ErrorKind::InvalidInput, "Daily date is not a real calendar date.");
  return {};
}

// Checks the list as a whole, since ids must also be unique across it. An empty list is valid.
// read_board and write_board share this check, so a board that was written passes it again when
// read.
Status WorkspaceRepository::validate_tasks(const std::vector<Task>& tasks) {
  // The views point into the tasks' own id strings, which stay unchanged during the loop; insert
  // reports false in second for an id seen before.
  std::set<std::string_view> ids;
  for (const auto& task : tasks) {
    const bool ok = !task.id.empty() && ids.insert(task.id).second && one_of(kStatuses, task.status) &&
                    one_of(kColumns, task.column) && std::isfinite(task.sort_order) &&
                    std::isfinite(task.created_at) && std::isfinite(task.updated_at);
    if (!ok) return fail(ErrorKind::InvalidData, "Board tasks are invalid.");
  }
  return {};
}

// Unlike read_board, this has no default for a missing file: the read error goes to the caller.
Result<MigrationFile> WorkspaceRepository::read_migration() const {
  auto text = read_text_file(migration_path());
  if (!text) return std::unexpected(text.error());
  auto record = parse_migration_file(*text);
  if (!record) return record;
  if (record->format != "kivo-daily-migration" || record->schema_version != 1 ||
      !(record->status == "not-started" || record->status == "pending" || record->status == "complete")) {
    return fail(ErrorKind::InvalidData, "Migration state is invalid.");
  }
  return record;
}

Result<std::vector<Task>> WorkspaceRepository::read_board() const {
  // No board file means an empty board, not an error.
  if (!file_system().stat(board_path())) return std::vector<Task>{};
  auto text = read_text_file(board_path());
  if (!text) return std::unexpected(text.error());
  auto record = parse_board_file(*text);
  if (!record) return std::unexpected(record.error());
  if (record->format != "kivo-daily-board" || record->schema_version != 1) {
    return fail(ErrorKind::InvalidData, "Board data is invalid.");
  }
  if (auto valid = validate_tasks(record->tasks); !valid) return std::unexpected(valid.error());
  // The tasks are a member of record, not a local variable, so without std::move the whole vector
  // would be copied.
  return std::move(record->tasks);
}

// Replaces the whole board; tasks left out of the list are gone from the file. The check comes
// first, so an invalid list leaves the old file as it was.
Status WorkspaceRepository::write_board(const std::vector<Task>& tasks) const {
  if (auto valid = validate_tasks(tasks); !valid) return valid;
  BoardFile record;
  record.updated_at = timestamp();
  record.tasks = tasks;
  return write_marked_json(board_path(), to_json(record));
}

Result<WorkspaceSettingsFile> WorkspaceRepository::read_settings() const {
  auto text = read_text_file(settings_path());
  if (!text) return std::unexpected(text.error());
  auto record = parse_settings_file(*text);
  if (!record) return record;
  if (record->format != "kivo-daily-workspace" || record->schema_version != 1 ||
      !(record->theme == "dark" || record->theme == "light")) {
    return fail(ErrorKind::InvalidData, "Workspace settings are invalid.");
  }
  return record;
}

// The name is trimmed before it is stored. A wrong theme is InvalidInput here because it comes
// from the caller, while read_settings reports InvalidData for one found in the file.
Status WorkspaceRepository::write_settings(std::string_view workspace_name, std::string_view theme) const {
  if (theme != "dark" && theme != "light") return fail(ErrorKind::InvalidInput, "Theme is invalid.");
  WorkspaceSettingsFile record;
  auto current = read_settings();
  // Keeps the creation date across rewrites; the current time is used only when the existing
  // settings cannot be read.
  record.created_at = current ? current->created_at : timestamp();
  record.workspace_name = trim_white_space(workspace_name);
  record.theme = std::string(theme);
  return write_marked_json(settings_path(), to_json(record));
}

// An empty optional means "leave as it is". With only the theme "light" given, the name comes from
// the current file, or from the default when that file cannot be read.
Status WorkspaceRepository::update_settings(const std::optional<std::string>& workspace_name,
                                            const std::optional<std::string>& theme) const {
  if (theme && *theme != "dark" && *theme != "light") return fail(ErrorKind::InvalidInput, "Theme is invalid.");
  std::string name = workspace_name.value_or("");
  std::string chosen_theme = theme.value_or("");
  // With both values given nothing needs to be looked up here; write_settings still reads the file
  // for its creation date.
  if (!workspace_name || !theme) {
    auto current = read_settings();
    if (!workspace_name) name = current ? current->workspace_name : std::string(kDefaultWorkspaceName);
    if (!theme) chosen_theme = current ? current->theme : std::string(kDefaultTheme);
  }
  return write_settings(name, chosen_theme);
}

// Writes the record as given, so the caller must set a format, version and status that
// read_migration accepts.
Status WorkspaceRepository::write_migration(const MigrationFile& record) const {
  return write_marked_json(migration_path(), to_json(record));
}

// The order matters: the bytes are made first, so a value that cannot be written leaves neither a
// mark nor a changed file. The mark goes out before the file changes, and its hash is taken from
// the same bytes that are then written.
Status WorkspaceRepository::write_marked_json(const stdfs::path& target, const Json& value) const {
  auto bytes = json_file_bytes(value);
  if (!bytes) return std::unexpected(bytes.error());
  mark(target, OwnChange::bytes(*bytes));
  return atomic_write_bytes(root_, target, *bytes);
}

}  // namespace kivo
