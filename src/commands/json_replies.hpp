#pragma once
// JSON forms of the records that commands answer and that events carry. Keys are written in the
// order each record lists them; an absent optional value becomes null.
#include "commands/command_table.hpp"
#include "workspace/records.hpp"

namespace kivo {

Json reply_json(const SaveFileResult& result);
Json reply_json(const DailyFile& file);
Json reply_json(const WorkspaceChangeEvent& event);
// One entry of list_workspace_files.
Json reply_json(const WorkspaceFileEntry& entry);

// An optional value as JSON: the value, or null when absent.
template <typename T>
Json optional_json(const std::optional<T>& value) {
  if (!value) return Json(nullptr);
  return Json(*value);
}

}  // namespace kivo
