#pragma once
// The first steps of every command that touches Workspace content: the live root from the
// WorkspaceService, opened as a repository that marks its own writes with the service.
#include "commands/command_table.hpp"
#include "workspace/workspace.hpp"

namespace kivo {

// Fails with "No Workspace is active." before any set_root, or with the repository's own message
// when the root can no longer be opened.
inline Result<WorkspaceRepository> open_live_workspace(CommandContext& context) {
  auto root = context.service.root();
  if (!root) return std::unexpected(root.error());
  return WorkspaceRepository::open(*root, context.service.mark_function());
}

// Unwraps a Result inside a handler: on failure the handler answers the error's message.
#define KIVO_REPLY_TRY(name, expression)                                 \
  auto name = (expression);                                              \
  if (!name) return std::unexpected(std::move(name.error().message))

}  // namespace kivo
