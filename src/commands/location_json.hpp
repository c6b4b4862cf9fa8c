#pragma once
// JSON forms of the location, document and import records, keys in record order.
#include "commands/command_table.hpp"
#include "workspace/import.hpp"
#include "workspace/location.hpp"
#include "workspace/path_safety.hpp"
#include "workspace/records.hpp"
#include "workspace/workspace.hpp"

namespace kivo {

Json reply_json(const WorkspaceStatus& status);
Json reply_json(const WorkspaceCandidate& candidate);
Json reply_json(const WorkspaceFileEntry& entry);
// The list entry of the document at `relative`, or null when the listing would not hold it.
Json file_entry_json(const WorkspaceRepository& repository, std::string_view relative);
// A reply that also tells the page how its lists change: with "withEntry" true, a save's result
// object gains "entry" (`file_entry_json` of `relative`); a bare path answer becomes
// {"relativePath": path, "entry": ...}. Without it the reply stays as it was.
Json with_entry(const WorkspaceRepository& repository, Json reply, std::string_view relative);
Json reply_json(const WorkspaceTextFile& file);
Json reply_json(const FileImportPreview& preview);
Json reply_json(const FileImportResult& result);

}  // namespace kivo
