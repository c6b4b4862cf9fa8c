// save_board_tasks and save_native_settings: thin wrappers around the repository, which marks the
// file as an own write before writing it.
#include "commands/command_table.hpp"
#include "commands/live_workspace.hpp"
#include "workspace/records_json.hpp"
#include "workspace/workspace.hpp"

namespace kivo {

namespace {

Reply save_board_tasks(const Args& args, CommandContext& context) {
  KIVO_REPLY_TRY(raw, args.array("tasks"));
  // Every task must carry all ten members with their JSON types; anything else is an argument
  // failure, so nothing runs.
  auto tasks = tasks_from_json(**raw, "tasks");
  if (!tasks) return std::unexpected(args.invalid("tasks", tasks.error().message).message);

  KIVO_REPLY_TRY(repository, open_live_workspace(context));
  return reply_from(repository->write_board(*tasks));
}

// Each member is optional: a field left out keeps what settings.json holds now, so a save of the
// theme never writes back a name that another program or computer changed meanwhile.
Reply save_native_settings(const Args& args, CommandContext& context) {
  KIVO_REPLY_TRY(workspace_name, args.optional_string("workspaceName"));
  KIVO_REPLY_TRY(theme, args.optional_string("theme"));

  KIVO_REPLY_TRY(repository, open_live_workspace(context));
  return reply_from(repository->update_settings(*workspace_name, *theme));
}

}  // namespace

void register_board_commands(CommandTable& table) {
  table.add("save_board_tasks", save_board_tasks);
  table.add("save_native_settings", save_native_settings);
}

}  // namespace kivo
