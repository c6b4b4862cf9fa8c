#include "workspace/snapshot.hpp"

#include "workspace/atomic_write.hpp"
#include "workspace/documents.hpp"
#include "workspace/path_safety.hpp"
#include "workspace/text.hpp"

namespace kivo {

namespace {

constexpr std::string_view kDailyFolder = "Daily";

// The date a relative path stands for when it is a daily note at its own place
// ("Daily/YYYY/MM/YYYY-MM-DD.md" with a real date and the extension in lower case); otherwise
// nothing: notes elsewhere, conflict copies and other extensions are documents only.
std::optional<std::string> canonical_note_date(std::string_view relative) {
  auto slash = relative.rfind('/');
  std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view stem = name.substr(0, dot);
  if (!is_utf8(stem)) return std::nullopt;
  if (!WorkspaceRepository::validate_date(stem)) return std::nullopt;
  std::string expected = "Daily/";
  expected += stem.substr(0, 4);
  expected += '/';
  expected += stem.substr(5, 2);
  expected += '/';
  expected += stem;
  expected += ".md";
  if (relative != expected) return std::nullopt;
  return std::string(stem);
}

// The notes are found by the document walk started at "Daily": a broken link or an unreadable
// folder elsewhere in the Workspace does not concern them.
// `revisions`, when given, receives the revision of the very bytes each loaded note was decoded from.
// `with_notes` false leaves every daily note out (and reads none).
Result<WorkspaceData> load_snapshot_from(const WorkspaceRepository& repository,
                                         std::vector<std::pair<std::string, std::string>>* revisions,
                                         bool with_notes = true) {
  auto settings = repository.read_settings();
  if (!settings) return std::unexpected(settings.error());
  auto tasks = repository.read_board();
  if (!tasks) return std::unexpected(tasks.error());

  WorkspaceData data;
  data.schema_version = 1;
  data.tasks = std::move(*tasks);

  if (with_notes && file_system().stat(repository.root() / kDailyFolder)) {
    auto notes = walk_supported_documents(repository.root(), kDailyFolder);
    if (!notes) return std::unexpected(notes.error());
    for (const auto& note : *notes) {
      auto date = canonical_note_date(note.raw_relative);
      if (!date) continue;
      auto bytes = file_system().read_file(stdfs::path(note.absolute));
      if (!bytes) return std::unexpected(bytes.error());
      auto decoded = decode_text(*bytes);
      if (!decoded) continue;  // undecodable notes stay on disk and in the listing, not here
      if (revisions) revisions->emplace_back(*date, hash_bytes(*bytes));
      data.daily_notes.insert_or_assign(std::move(*date), std::move(decoded->text));
    }
  }

  data.settings.theme = settings->theme;
  data.workspace.name = settings->workspace_name;
  data.workspace.storage_mode = "native";
  data.migration.status = "complete";
  data.migration.copied_at = timestamp();
  data.updated_at = timestamp();
  return data;
}

}  // namespace

Json native_snapshot_to_json(const NativeSnapshot& snapshot) {
  return native_snapshot_to_json(NativeSnapshot(snapshot));
}

Json native_snapshot_to_json(NativeSnapshot&& snapshot) {
  Json out = Json::object();
  out["data"] = workspace_data_to_json(std::move(snapshot.data));
  out["workspacePath"] = std::move(snapshot.workspace_path);
  out["defaultPath"] = std::move(snapshot.default_path);
  out["isDefault"] = snapshot.is_default;
  Json files = Json::array();
  files.get_ref<Json::array_t&>().reserve(snapshot.files.size());
  for (auto& path : snapshot.files) files.push_back(std::move(path));
  out["files"] = std::move(files);
  out["dailyRevisions"] = object_of_distinct_members(std::move(snapshot.daily_revisions));
  return out;
}

Result<WorkspaceData> load_snapshot(const WorkspaceRepository& repository) {
  return load_snapshot_from(repository, nullptr);
}

Result<NativeSnapshot> load_native_snapshot(const WorkspaceRepository& repository,
                                            const Result<stdfs::path>& default_path) {
  if (!default_path) return std::unexpected(default_path.error());
  auto files = repository.list_supported_files();
  if (!files) return std::unexpected(files.error());
  // The revision of each note is taken from the same bytes its text was decoded from. Reading the
  // file a second time could pair the loaded text with the revision of a newer version written
  // in between by another program, and a later save with that revision would silently overwrite
  // the change the interface never saw.
  NativeSnapshot snapshot;
  auto data = load_snapshot_from(repository, &snapshot.daily_revisions);
  if (!data) return std::unexpected(data.error());

  snapshot.workspace_path = lossy_utf8(repository.root().native());
  snapshot.default_path = lossy_utf8(default_path->native());
  snapshot.is_default = paths_equal(repository.root(), *default_path);
  snapshot.files = std::move(*files);
  snapshot.data = std::move(*data);
  return snapshot;
}

Result<WorkspaceStart> load_workspace_start(const WorkspaceRepository& repository,
                                           const Result<stdfs::path>& default_path) {
  if (!default_path) return std::unexpected(default_path.error());
  auto listing = repository.list_files_and_directories();
  if (!listing) return std::unexpected(listing.error());
  auto data = load_snapshot_from(repository, nullptr, false);
  if (!data) return std::unexpected(data.error());
  WorkspaceStart start;
  NativeSnapshot& snapshot = start.snapshot;
  snapshot.workspace_path = lossy_utf8(repository.root().native());
  snapshot.default_path = lossy_utf8(default_path->native());
  snapshot.is_default = paths_equal(repository.root(), *default_path);
  // The snapshot's list of paths stays empty: the listing beside it names every file with more.
  snapshot.data = std::move(*data);
  start.listing = std::move(*listing);
  return start;
}

Status replace_workspace_snapshot(const WorkspaceRepository& repository, const WorkspaceData& data,
                                  bool replace) {
  // Every note path first: a date key that names no note path is the reply before anything else.
  for (const auto& [date, text] : data.daily_notes) {
    if (auto path = repository.daily_path(date); !path) return std::unexpected(path.error());
  }

  if (data.settings.theme != "dark" && data.settings.theme != "light") {
    return fail(ErrorKind::InvalidInput, "Backup theme is invalid.");
  }
  if (auto valid = WorkspaceRepository::validate_tasks(data.tasks); !valid) return valid;
  for (const auto& [date, text] : data.daily_notes) {
    if (auto valid = WorkspaceRepository::validate_date(date); !valid) return valid;
  }

  for (const auto& [date, text] : data.daily_notes) {
    auto current = repository.read_daily(date);
    if (!current) return std::unexpected(current.error());
    // A note that already holds the text is not rewritten: a repeated restore changes nothing,
    // and a note kept in another encoding with the same text needs no conversion.
    bool already_there = current->exists && current->content == text;
    if (!already_there) {
      auto saved = repository.save_daily(date, text, current->revision, true);
      if (!saved) return std::unexpected(saved.error());
    }
    auto check = repository.read_daily(date);
    if (!check) return std::unexpected(check.error());
    if (check->content != text) return fail(ErrorKind::Other, "Restored note failed read-back verification.");
  }

  if (auto written = repository.write_board(data.tasks); !written) return written;
  if (auto written = repository.write_settings(data.workspace.name, data.settings.theme); !written) {
    return written;
  }
  if (!replace) return {};

  auto present = load_snapshot(repository);
  if (!present) return std::unexpected(present.error());
  for (const auto& [date, text] : present->daily_notes) {
    if (data.daily_notes.contains(date)) continue;
    auto path = repository.daily_path(date);
    if (!path) return std::unexpected(path.error());
    if (!file_system().lstat(*path)) continue;
    // Not marked (unlike the import's moves): the interface hears that these notes left.
    auto moved = repository.without_marks().move_file_to_recovery(*path, "backup-replace");
    if (!moved) return std::unexpected(moved.error());
  }
  return {};
}

}  // namespace kivo
