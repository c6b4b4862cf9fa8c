#pragma once
// The whole workspace as one record (schema version 1): what `load_workspace_snapshot` answers and
// what `replace_workspace_snapshot`, `preview_browser_migration` and `migrate_browser_workspace`
// receive. The back end reads it loosely: every member must be present with its JSON type, values
// are not checked here (callers validate what they use), unknown members are ignored.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.hpp"
#include "workspace/records.hpp"

namespace kivo {

struct UiSettings {
  std::string theme;
  bool operator==(const UiSettings&) const = default;
};

struct WorkspaceUi {
  std::string name;
  std::string storage_mode;  // "storageMode"
  bool operator==(const WorkspaceUi&) const = default;
};

struct BrowserMigrationMetadata {
  std::string status;
  std::string copied_at;                 // "copiedAt"
  std::vector<std::string> source_keys;  // "sourceKeys"
  bool operator==(const BrowserMigrationMetadata&) const = default;
};

struct WorkspaceData {
  std::uint32_t schema_version = 1;
  // Date key to the note's text. Kept sorted by key (byte order, which for YYYY-MM-DD keys is
  // ascending date order); JSON members given twice are refused by the reader.
  std::map<std::string, std::string> daily_notes;
  std::vector<Task> tasks;
  UiSettings settings;
  WorkspaceUi workspace;
  BrowserMigrationMetadata migration;
  std::string updated_at;  // "updatedAt"

  bool operator==(const WorkspaceData&) const = default;
};

// Reads a snapshot: every member of the record (and of its nested objects) is required with its
// JSON type; `schemaVersion` must be an unsigned 32-bit integer but its value is not checked.
// Fails (invalid data) with a message naming the first offending member, e.g.
// "missing member \"tasks\"" or "dailyNotes: member \"2024-03-05\" must be a string".
Result<WorkspaceData> workspace_data_from_json(const nlohmann::ordered_json& value);

// The record as JSON, members in record order, daily notes in ascending key order.
nlohmann::ordered_json workspace_data_to_json(const WorkspaceData& data);
// The same, moving the texts out of `data`.
nlohmann::ordered_json workspace_data_to_json(WorkspaceData&& data);

// A JSON object from (name, value) pairs whose names are known to differ, such as the entries of a
// std::map, in their order. Built in one pass: adding members one by one to an ordered object
// searches all earlier names each time, which is quadratic for thousands of daily notes.
template <typename Pairs>
nlohmann::ordered_json object_of_distinct_members(Pairs&& pairs) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  auto& members = static_cast<nlohmann::ordered_json::object_t::Container&>(
      out.get_ref<nlohmann::ordered_json::object_t&>());
  members.reserve(std::size(pairs));
  for (auto&& [name, value] : pairs) {
    if constexpr (std::is_rvalue_reference_v<Pairs&&>) {
      members.emplace_back(std::move(name), std::move(value));
    } else {
      members.emplace_back(name, value);
    }
  }
  return out;
}

// The compact JSON text (no white space) of the record as above: the form hashed by `fingerprint`.
// Fails (invalid data) with the writer's message, e.g. for text that is not valid UTF-8.
Result<std::string> compact_workspace_json(const WorkspaceData& data);

// The compact JSON text of a task list (an array of tasks, members in task order): the form
// hashed for the board digest of migration outcomes.
Result<std::string> compact_tasks_json(const std::vector<Task>& tasks);

// Lowercase hexadecimal SHA-256 of `compact_workspace_json`. Equal snapshots give equal
// fingerprints; any change, `updatedAt` included, gives another.
Result<std::string> fingerprint(const WorkspaceData& data);

// Lowercase hexadecimal SHA-256 of `compact_tasks_json`.
Result<std::string> board_digest(const std::vector<Task>& tasks);

}  // namespace kivo
