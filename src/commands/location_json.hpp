#pragma once
// JSON forms of the location, document and import records, keys in record order.
#include "commands/command_table.hpp"
#include "workspace/import.hpp"
#include "workspace/location.hpp"
#include "workspace/path_safety.hpp"
#include "workspace/records.hpp"

namespace kivo {

Json reply_json(const WorkspaceStatus& status);
Json reply_json(const WorkspaceCandidate& candidate);
Json reply_json(const WorkspaceFileEntry& entry);
Json reply_json(const WorkspaceTextFile& file);
Json reply_json(const FileImportPreview& preview);
Json reply_json(const FileImportResult& result);

}  // namespace kivo
