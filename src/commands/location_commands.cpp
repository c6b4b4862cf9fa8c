// bootstrap_workspace, inspect_workspace_candidate, choose_workspace_folder, activate_workspace,
// return_to_default_workspace and open_workspace_folder.
#include "commands/command_table.hpp"
#include "commands/location_json.hpp"
#include "workspace/location.hpp"
#include "workspace/path_safety.hpp"

namespace kivo {

Json reply_json(const WorkspaceStatus& status) {
  Json json = Json::object();
  json["state"] = status.state;
  // The key is written even without a path, so the page can tell "no path" (null) from a path that
  // is an empty string.
  json["path"] = status.path ? Json(*status.path) : Json(nullptr);
  json["defaultPath"] = status.default_path;
  json["isDefault"] = status.is_default;
  json["message"] = status.message ? Json(*status.message) : Json(nullptr);
  return json;
}

Json reply_json(const WorkspaceCandidate& candidate) {
  Json json = Json::object();
  json["path"] = candidate.path;
  json["classification"] = candidate.classification;
  json["exists"] = candidate.exists;
  json["nonEmpty"] = candidate.non_empty;
  json["validWorkspace"] = candidate.valid_workspace;
  json["requiresConfirmation"] = candidate.requires_confirmation;
  json["message"] = candidate.message ? Json(*candidate.message) : Json(nullptr);
  return json;
}

namespace {

// Shared by the three handlers that answer a WorkspaceStatus, so they all give the same JSON
// shape. It takes the Result by value and moves it on; a failed one is left for reply_from to turn
// into the error reply.
Reply status_reply(Result<WorkspaceStatus> status) {
  return reply_from(std::move(status), [](const WorkspaceStatus& value) { return reply_json(value); });
}

Reply bootstrap(const Args&, CommandContext& context) {
  return status_reply(bootstrap_workspace(context.service, context.platform));
}

// Passes on only the path and leaves the context unnamed: the candidate is judged without handing
// over the service that holds the live root.
Reply inspect(const Args& args, CommandContext&) {
  auto path = args.string("path");
  if (!path) return std::unexpected(std::move(path.error().message));
  return reply_from(inspect_workspace_candidate(*path),
                    [](const WorkspaceCandidate& value) { return reply_json(value); });
}

// The picker blocks until the user answers, so the reply is given later by the platform.
void choose_folder(const Args&, CommandContext& context, ReplyCallback done) {
  // `done` is moved into the callback because this function returns without a reply of its own;
  // the callback is the one place that answers. When no folder was chosen the optional is empty
  // and the reply is null, which is not an error.
  choose_workspace_folder(context.platform, [done = std::move(done)](std::optional<std::string> chosen) {
    done(chosen ? Json(*chosen) : Json(nullptr));
  });
}

// Both arguments must be present and of the right type before activate_workspace is called, so a
// call without "allowNonEmpty" fails here and is not treated as false.
Reply activate(const Args& args, CommandContext& context) {
  auto path = args.string("path");
  if (!path) return std::unexpected(std::move(path.error().message));
  auto allow_non_empty = args.boolean("allowNonEmpty");
  if (!allow_non_empty) return std::unexpected(std::move(allow_non_empty.error().message));
  return status_reply(activate_workspace(context.service, context.platform, *path, *allow_non_empty));
}

// Takes no path, since the target is the default Workspace, but still requires "allowNonEmpty"
// just as activate does.
Reply return_to_default(const Args& args, CommandContext& context) {
  auto allow_non_empty = args.boolean("allowNonEmpty");
  if (!allow_non_empty) return std::unexpected(std::move(allow_non_empty.error().message));
  return status_reply(return_to_default_workspace(context.service, context.platform, *allow_non_empty));
}

// There is no record to convert here, so reply_from is called without a conversion function.
Reply open_folder(const Args&, CommandContext& context) {
  return reply_from(open_workspace_folder(context.service, context.platform));
}

}  // namespace

void register_location_commands(CommandTable& table) {
  table.add("bootstrap_workspace", bootstrap);
  table.add("inspect_workspace_candidate", inspect);
  // Registered with add_async because this handler returns nothing and answers through its
  // callback; the other handlers return their Reply directly.
  table.add_async("choose_workspace_folder", choose_folder);
  table.add("activate_workspace", activate);
  table.add("return_to_default_workspace", return_to_default);
  table.add("open_workspace_folder", open_folder);
}

}  // namespace kivo
