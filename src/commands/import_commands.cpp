// preview_workspace_file_import and import_workspace_file_bundle.
#include "commands/command_table.hpp"
#include "commands/live_workspace.hpp"
#include "commands/location_json.hpp"
#include "workspace/import.hpp"
#include "workspace/workspace.hpp"

namespace kivo {

Json reply_json(const FileImportPreview& preview) {
  Json json = Json::object();
  json["conflictCount"] = preview.conflict_count;
  // Set to an array before the loop so that a preview without conflicts answers [] and not a
  // missing key. The count above is copied from the record; it is not taken from the length of
  // this list.
  json["conflicts"] = Json::array();
  for (const auto& key : preview.conflicts) json["conflicts"].push_back(key);
  return json;
}

Json reply_json(const FileImportResult& result) {
  Json json = Json::object();
  json["imported"] = result.imported;
  json["skipped"] = result.skipped;
  json["copied"] = result.copied;
  return json;
}

namespace {

Reply preview_import(const Args& args, CommandContext& context) {
  KIVO_REPLY_TRY(files, args.text_map("files"));
  KIVO_REPLY_TRY(repository, open_live_workspace(context));
  return reply_from(preview_workspace_file_import(*repository, *files),
                    [](const FileImportPreview& preview) { return reply_json(preview); });
}

// Reads every argument before it opens the Workspace, so a bad argument is reported first, even
// when no Workspace is active, and nothing has been imported by then.
Reply import_bundle(const Args& args, CommandContext& context) {
  KIVO_REPLY_TRY(files, args.text_map("files"));
  KIVO_REPLY_TRY(choice_text, args.string("choice"));
  // A word that cannot be parsed gives an empty choice and is reported as a failure of the
  // "choice" argument, so the dereference in the import call below always has a value.
  auto choice = parse_conflict_choice(*choice_text);
  if (!choice) {
    return std::unexpected(args.invalid("choice", "must be \"current\", \"imported\" or \"both\"").message);
  }
  KIVO_REPLY_TRY(replace, args.boolean("replace"));
  KIVO_REPLY_TRY(repository, open_live_workspace(context));
  return reply_from(import_workspace_file_bundle(*repository, *files, *choice, *replace),
                    [](const FileImportResult& result) { return reply_json(result); });
}

}  // namespace

void register_import_commands(CommandTable& table) {
  table.add("preview_workspace_file_import", preview_import);
  table.add("import_workspace_file_bundle", import_bundle);
}

}  // namespace kivo
