#pragma once
// The `data` argument shared by the snapshot and migration commands.
#include "commands/command_table.hpp"
#include "workspace/workspace_data.hpp"

namespace kivo {

// Reads the `data` argument as a WorkspaceData; a missing member or a member of the wrong type is
// an argument failure naming the command and the key, so the operation does not run.
Result<WorkspaceData> workspace_data_argument(const Args& args);

}  // namespace kivo
