// load_workspace_snapshot and replace_workspace_snapshot: the whole Workspace in one call.
#include "commands/command_table.hpp"
#include "commands/live_workspace.hpp"
#include "commands/snapshot_arguments.hpp"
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

Reply replace_workspace_snapshot_command(const Args& args, CommandContext& context) {
  KIVO_REPLY_TRY(data, workspace_data_argument(args));
  KIVO_REPLY_TRY(replace, args.boolean("replace"));

  KIVO_REPLY_TRY(repository, open_live_workspace(context));
  return reply_from(replace_workspace_snapshot(*repository, *data, *replace));
}

}  // namespace

void register_snapshot_commands(CommandTable& table) {
  table.add("load_workspace_snapshot", load_workspace_snapshot);
  table.add("replace_workspace_snapshot", replace_workspace_snapshot_command);
}

}  // namespace kivo
