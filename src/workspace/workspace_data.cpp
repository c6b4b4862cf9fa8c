/*
 * Converts the whole-workspace record to and from JSON and hashes its compact text. Reading takes
 * the members one after another and stops at the first that is missing or has the wrong type, so a
 * caller gets either a full record or one error. Writing builds an object whose members keep the
 * order they are added in, turns it into text without white space and passes that to hash_bytes,
 * so both hashes depend on member order as well as on values.
 */
#include "workspace/workspace_data.hpp"

#include <exception>
#include <utility>

#include "workspace/records_json.hpp"
#include "workspace/text.hpp"

namespace kivo {

namespace {

std::unexpected<Error> invalid(std::string message) {
  return fail(ErrorKind::InvalidData, std::move(message));
}

std::string quote_key(std::string_view key) { return "\"" + std::string(key) + "\""; }

// The member `key` of `object`, which must itself be a JSON object.
Result<const Json*> object_member(const Json& object, std::string_view key, std::string_view where) {
  // The result points into `object` and is valid only as long as that JSON value lives unchanged.
  // With an empty `where` the message has no prefix, as in: missing member "settings".
  auto found = object.find(key);
  std::string prefix = where.empty() ? std::string() : std::string(where) + ": ";
  if (found == object.end()) return invalid(prefix + "missing member " + quote_key(key));
  if (!found->is_object()) return invalid(prefix + "member " + quote_key(key) + " must be an object");
  return &*found;
}

Result<std::vector<std::string>> string_array(const Json& object, std::string_view key,
                                              std::string_view where) {
  auto array = json_read::array(object, key, where);
  if (!array) return std::unexpected(array.error());
  std::vector<std::string> out;
  out.reserve((*array)->size());
  // Counts from zero for the message: for ["a", 3] under sourceKeys it says that [1] is not a
  // string.
  std::size_t index = 0;
  for (const auto& element : **array) {
    if (!element.is_string()) {
      return invalid(std::string(where) + ": member " + quote_key(key) + " must hold only strings, but [" +
                     std::to_string(index) + "] does not");
    }
    out.push_back(element.get<std::string>());
    ++index;
  }
  return out;
}

// The writer's description without the library's "[json.exception...] " prefix.
std::string writer_message(const char* what) {
  // Text such as "[json.exception.type_error.316] invalid UTF-8 byte" loses everything up to and
  // including "] ". Text that does not start with a bracket, or has no "] ", is kept whole.
  std::string_view text = what;
  if (!text.empty() && text.front() == '[') {
    auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

Result<std::string> compact(const Json& value) {
  // dump() throws on text that is not valid UTF-8. Catching it here keeps the promise that callers
  // see a Result and no writer exception.
  try {
    return value.dump();
  } catch (const std::exception& error) {
    return invalid(writer_message(error.what()));
  }
}

}  // namespace

Result<WorkspaceData> workspace_data_from_json(const Json& value) {
  if (auto ok = json_read::object(value); !ok) return std::unexpected(ok.error());
  WorkspaceData data;

  auto version = json_read::u32(value, "schemaVersion");
  if (!version) return std::unexpected(version.error());
  data.schema_version = *version;

  auto notes = object_member(value, "dailyNotes", {});
  if (!notes) return std::unexpected(notes.error());
  for (const auto& [date, text] : (*notes)->items()) {
    if (!text.is_string()) return invalid("dailyNotes: member " + quote_key(date) + " must be a string");
    // The map sorts the dates whatever their order in the input, so two snapshots that differ only
    // in the order of their notes give the same fingerprint.
    data.daily_notes.insert_or_assign(date, text.get<std::string>());
  }

  auto tasks_member = json_read::array(value, "tasks");
  if (!tasks_member) return std::unexpected(tasks_member.error());
  auto tasks = tasks_from_json(**tasks_member, "tasks");
  if (!tasks) return std::unexpected(tasks.error());
  data.tasks = std::move(*tasks);

  auto settings = object_member(value, "settings", {});
  if (!settings) return std::unexpected(settings.error());
  auto theme = json_read::string(**settings, "theme", "settings");
  if (!theme) return std::unexpected(theme.error());
  data.settings.theme = std::move(*theme);

  auto workspace = object_member(value, "workspace", {});
  if (!workspace) return std::unexpected(workspace.error());
  auto name = json_read::string(**workspace, "name", "workspace");
  if (!name) return std::unexpected(name.error());
  auto mode = json_read::string(**workspace, "storageMode", "workspace");
  if (!mode) return std::unexpected(mode.error());
  data.workspace = WorkspaceUi{std::move(*name), std::move(*mode)};

  auto migration = object_member(value, "migration", {});
  if (!migration) return std::unexpected(migration.error());
  auto status = json_read::string(**migration, "status", "migration");
  if (!status) return std::unexpected(status.error());
  auto copied_at = json_read::string(**migration, "copiedAt", "migration");
  if (!copied_at) return std::unexpected(copied_at.error());
  auto source_keys = string_array(**migration, "sourceKeys", "migration");
  if (!source_keys) return std::unexpected(source_keys.error());
  data.migration = BrowserMigrationMetadata{std::move(*status), std::move(*copied_at), std::move(*source_keys)};

  auto updated_at = json_read::string(value, "updatedAt");
  if (!updated_at) return std::unexpected(updated_at.error());
  data.updated_at = std::move(*updated_at);
  return data;
}

namespace {

template <typename Data>
Json to_json_impl(Data&& data) {
  // For an lvalue, Data is deduced as a reference and Data&& collapses to an lvalue reference, so
  // this is true only for the overload that takes an rvalue.
  constexpr bool moving = std::is_rvalue_reference_v<Data&&>;
  Json out = Json::object();
  // The order of these assignments is the member order of the text. Moving one changes every
  // fingerprint, even for equal data.
  out["schemaVersion"] = data.schema_version;
  if constexpr (moving) {
    // Only the note texts are moved: map keys are const and are copied, and the members below are
    // copied too. Afterwards the source still has its dates, but its texts must not be relied on.
    out["dailyNotes"] = object_of_distinct_members(std::move(data.daily_notes));
  } else {
    out["dailyNotes"] = object_of_distinct_members(data.daily_notes);
  }
  out["tasks"] = tasks_to_json(data.tasks);
  out["settings"] = Json::object({{"theme", data.settings.theme}});
  Json workspace = Json::object();
  workspace["name"] = data.workspace.name;
  workspace["storageMode"] = data.workspace.storage_mode;
  out["workspace"] = std::move(workspace);
  Json migration = Json::object();
  migration["status"] = data.migration.status;
  migration["copiedAt"] = data.migration.copied_at;
  migration["sourceKeys"] = data.migration.source_keys;
  out["migration"] = std::move(migration);
  out["updatedAt"] = data.updated_at;
  return out;
}

}  // namespace

Json workspace_data_to_json(const WorkspaceData& data) { return to_json_impl(data); }

// `data` has a name and so is an lvalue here; without std::move the copying branch would be
// chosen.
Json workspace_data_to_json(WorkspaceData&& data) { return to_json_impl(std::move(data)); }

Result<std::string> compact_workspace_json(const WorkspaceData& data) {
  return compact(workspace_data_to_json(data));
}

Result<std::string> compact_tasks_json(const std::vector<Task>& tasks) { return compact(tasks_to_json(tasks)); }

Result<std::string> fingerprint(const WorkspaceData& data) {
  auto text = compact_workspace_json(data);
  // A record that cannot be written has no fingerprint; the error is passed on rather than a hash
  // of partial text.
  if (!text) return std::unexpected(text.error());
  return hash_bytes(*text);
}

// Covers the tasks alone, so unlike `fingerprint` it stays the same when notes, settings or
// updatedAt change.
Result<std::string> board_digest(const std::vector<Task>& tasks) {
  auto text = compact_tasks_json(tasks);
  if (!text) return std::unexpected(text.error());
  return hash_bytes(*text);
}

}  // namespace kivo
