// preview_browser_migration and migrate_browser_workspace.
#include "commands/command_table.hpp"
#include "commands/live_workspace.hpp"
#include "commands/snapshot_arguments.hpp"
#include "workspace/migration.hpp"
#include "workspace/workspace_data.hpp"

namespace kivo {

namespace {

// Parses the data before it opens the Workspace, so malformed data fails with its own message
// whatever the state of the Workspace.
Reply preview_browser_migration_command(const Args& args, CommandContext& context) {
  KIVO_REPLY_TRY(data, workspace_data_argument(args));

  KIVO_REPLY_TRY(repository, open_live_workspace(context));
  return reply_from(preview_browser_migration(*repository, *data),
                    [](const MigrationPreview& preview) { return migration_preview_to_json(preview); });
}

// Takes the same "data" argument as the preview, read by the same function, plus a "choice" for
// conflicts. Both are checked before the repository is opened, so a rejected argument leaves the
// Workspace untouched.
Reply migrate_browser_workspace_command(const Args& args, CommandContext& context) {
  KIVO_REPLY_TRY(data, workspace_data_argument(args));
  KIVO_REPLY_TRY(choice_text, args.string("choice"));
  // Parsed apart from reading the string: a missing "choice" fails on the line above, a present
  // but unknown word fails below with the list of accepted words.
  auto choice = parse_conflict_choice(*choice_text);
  if (!choice) return std::unexpected(args.invalid("choice", "must be \"current\", \"imported\" or \"both\"").message);

  KIVO_REPLY_TRY(repository, open_live_workspace(context));
  return reply_from(migrate_browser_workspace(*repository, *data, *choice),
                    [](const MigrationResult& result) { return migration_result_to_json(result); });
}

}  // namespace

void register_migration_commands(CommandTable& table) {
  table.add("preview_browser_migration", preview_browser_migration_command);
  table.add("migrate_browser_workspace", migrate_browser_workspace_command);
}

}  // namespace kivo
