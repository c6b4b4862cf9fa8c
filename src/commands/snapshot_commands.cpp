// load_workspace_snapshot and replace_workspace_snapshot: the whole Workspace in one call;
// load_workspace_start: what the interface draws first, from one walk of the tree.
#include "commands/command_table.hpp"
#include "commands/json_replies.hpp"
#include "commands/live_workspace.hpp"
#include "commands/snapshot_arguments.hpp"
#include "workspace/documents.hpp"
#include "workspace/location.hpp"
#include "workspace/snapshot.hpp"
#include "workspace/workspace_data.hpp"

namespace kivo {

Result<WorkspaceData> workspace_data_argument(const Args& args) {
  auto raw = args.object("data");
  if (!raw) return std::unexpected(raw.error());
  auto data = workspace_data_from_json(**raw);
  if (!data) return std::unexpected(args.invalid("data", data.error().message));
  return data;
}

namespace {

Reply load_workspace_snapshot(const Args&, CommandContext& context) {
  KIVO_REPLY_TRY(repository, open_live_workspace(context));
  auto snapshot = load_native_snapshot(*repository, default_workspace_path(context.platform));
  if (!snapshot) return std::unexpected(std::move(snapshot.error().message));
  return native_snapshot_to_json(std::move(*snapshot));
}

// One file of the start-up load as a row, [relativePath, size, modifiedAtMs], about half the bytes
// of its list_workspace_files entry (a large Workspace lists thousands). A fourth member holds what
// the path does not say: "name" and "extension" where they differ from the path's own (own_names;
// the page reads the rows by the same rule, ui/state/desktop/startFiles.ts), "conflictOf" on a
// conflict copy.
Json start_file_row(const WorkspaceFileEntry& entry) {
  Json::array_t row;
  row.reserve(4);
  row.emplace_back(entry.relative_path);
  row.emplace_back(entry.size);
  row.emplace_back(optional_json(entry.modified_at_ms));
  Json::object_t more;
  const auto [name, extension] = own_names(entry.relative_path);
  if (entry.name != name || entry.extension != extension) {
    more.emplace_back("name", entry.name);
    more.emplace_back("extension", entry.extension);
  }
  if (entry.conflict_of) more.emplace_back("conflictOf", *entry.conflict_of);
  if (!more.empty()) row.emplace_back(std::move(more));
  return Json(std::move(row));
}

// {"snapshot": the snapshot without the notes' texts and with an empty "files" (the list beside it
// names every file), "files": the files of list_workspace_files as rows (start_file_row),
// "directories": as list_workspace_directories, "skipped": [{"relativePath", "reason"}] for the
// entries left out}.
Reply load_workspace_start_command(const Args&, CommandContext& context) {
  KIVO_REPLY_TRY(repository, open_live_workspace(context));
  auto start = load_workspace_start(*repository, default_workspace_path(context.platform));
  if (!start) return std::unexpected(std::move(start.error().message));
  WorkspaceListing& listing = start->listing;
  Json::array_t files;
  files.reserve(listing.files.size());
  for (const auto& entry : listing.files) files.push_back(start_file_row(entry));
  Json::array_t directories;
  directories.reserve(listing.directories.size());
  for (auto& folder : listing.directories) directories.emplace_back(std::move(folder));
  Json::array_t skipped;
  for (auto& entry : listing.skipped) {
    Json::object_t item;
    item.emplace_back("relativePath", std::move(entry.relative_path));
    item.emplace_back("reason", std::move(entry.reason));
    skipped.emplace_back(std::move(item));
  }
  Json::object_t out;
  out.emplace_back("snapshot", native_snapshot_to_json(std::move(start->snapshot)));
  out.emplace_back("files", Json(std::move(files)));
  out.emplace_back("directories", Json(std::move(directories)));
  out.emplace_back("skipped", Json(std::move(skipped)));
  return Json(std::move(out));
}

Reply replace_workspace_snapshot_command(const Args& args, CommandContext& context) {
  KIVO_REPLY_TRY(data, workspace_data_argument(args));
  KIVO_REPLY_TRY(replace, args.boolean("replace"));

  KIVO_REPLY_TRY(repository, open_live_workspace(context));
  return reply_from(replace_workspace_snapshot(*repository, *data, *replace));
}

}  // namespace

void register_snapshot_commands(CommandTable& table) {
  table.add("load_workspace_snapshot", load_workspace_snapshot);
  table.add("load_workspace_start", load_workspace_start_command);
  table.add("replace_workspace_snapshot", replace_workspace_snapshot_command);
}

}  // namespace kivo
