// search_workspace_files and cancel_workspace_search: the content search behind the Workspace
// search field.
//
// The scan runs on the search's own thread, so the main thread keeps answering reads and saves
// while it runs; a newer search (or a cancel) stops the one running, which then answers null.
#include "commands/command_table.hpp"
#include "commands/live_workspace.hpp"
#include "workspace/search.hpp"

namespace kivo {
namespace {

// Answers the relative paths of the documents whose lower-cased text contains the lower-cased
// `query`, in listing order; null when a newer search or a cancel replaced this one.
void search_files(const Args& args, CommandContext& context, ReplyCallback done) {
  auto query = args.string("query");
  if (!query) return done(std::unexpected(std::move(query.error().message)));
  auto repository = open_live_workspace(context);
  if (!repository) return done(std::unexpected(std::move(repository.error().message)));
  context.service.search().start(repository->root(), std::move(*query),
                                 [done = std::move(done)](DocumentSearch::Outcome outcome) {
                                   if (outcome.error) return done(std::unexpected(std::move(*outcome.error)));
                                   if (outcome.superseded) return done(Json(nullptr));
                                   Json::array_t paths;
                                   paths.reserve(outcome.paths.size());
                                   for (auto& path : outcome.paths) paths.emplace_back(std::move(path));
                                   done(Json(std::move(paths)));
                                 });
}

Reply cancel_search(const Args&, CommandContext& context) {
  context.service.search().cancel();
  return Json(nullptr);
}

}  // namespace

void register_search_commands(CommandTable& table) {
  table.add_async("search_workspace_files", search_files);
  table.add("cancel_workspace_search", cancel_search);
}

}  // namespace kivo
