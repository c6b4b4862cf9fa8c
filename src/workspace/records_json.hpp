#pragma once
// JSON reading and writing of the Workspace records.
//
// Reading: unknown members are ignored, a member given twice is refused, a missing required member
// and a member of the wrong type are reported with a message naming the member. Every failure is
// an Error of kind InvalidData carrying the reader's message. Nothing here throws.
//
// Writing: the pretty form of the Workspace's JSON files: two-space indentation, one member per
// line, keys in record order, `[]`/`{}` for empty containers, strings escaped only where JSON
// requires it (no escaping of non-ASCII or "/"), doubles in shortest round-trip form with integral
// values as "3.0" and exponent form only for magnitudes >= 1e16 or < 1e-5. No final line feed
// (write_json in atomic_write.hpp adds it).
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.hpp"
#include "workspace/records.hpp"

namespace kivo {

using Json = nlohmann::ordered_json;

// How deeply arrays and objects may nest in any JSON this program reads (files and command
// arguments alike). The Workspace's own records nest a handful of levels.
inline constexpr std::size_t kMaxJsonDepth = 256;
inline constexpr std::string_view kJsonTooDeepMessage =
    "JSON is nested too deeply: more than 256 levels of arrays and objects.";

// Parses JSON text, refusing an object that names a member twice ("duplicate member \"k\"") and
// nesting beyond kMaxJsonDepth (kJsonTooDeepMessage), the latter before any deeper level is built.
// Every JSON text from outside (files, command arguments) is read with this function.
Result<Json> parse_json_strict(std::string_view text);

// The pretty form described above. Fails (InvalidData) on a non-finite number or a string that is
// not valid UTF-8.
Result<std::string> to_pretty_json(const Json& value);
// A double in the pretty form's number format ("3.0", "0.1", "1e16", "-2.5e-7").
std::string format_double(double value);

// ---- Task ------------------------------------------------------------------------------------
Json task_to_json(const Task& task);
// `where` prefixes messages (for example "tasks[2]"); empty for none.
Result<Task> task_from_json(const Json& value, std::string_view where = {});
// An array of tasks; the messages name the element ("tasks[2]: missing member \"id\"").
Result<std::vector<Task>> tasks_from_json(const Json& value, std::string_view where = "tasks");
Json tasks_to_json(const std::vector<Task>& tasks);

// ---- The three files of the internal folder -------------------------------------------------
// Records to JSON, members in record order.
Json to_json(const BoardFile& record);
Json to_json(const WorkspaceSettingsFile& record);
Json to_json(const MigrationFile& record);
Json to_json(const MigrationOutcome& record);

// JSON values to records (types and required members only; the validity rules of each file are
// applied by the repository).
Result<BoardFile> board_from_json(const Json& value);
Result<WorkspaceSettingsFile> settings_from_json(const Json& value);
Result<MigrationFile> migration_from_json(const Json& value);
Result<MigrationOutcome> migration_outcome_from_json(const Json& value, std::string_view where = {});

// Text to records: parse_json_strict, then the *_from_json above.
Result<BoardFile> parse_board_file(std::string_view text);
Result<WorkspaceSettingsFile> parse_settings_file(std::string_view text);
Result<MigrationFile> parse_migration_file(std::string_view text);

// Records to their pretty text (without the final line feed).
Result<std::string> pretty_json(const BoardFile& record);
Result<std::string> pretty_json(const WorkspaceSettingsFile& record);
Result<std::string> pretty_json(const MigrationFile& record);

// Helpers for readers of other records (configuration, snapshots): each fails with a message
// naming `key` (prefixed by `where` when given).
namespace json_read {
// `value` must be an object.
Status object(const Json& value, std::string_view where = {});
Result<std::string> string(const Json& object, std::string_view key, std::string_view where = {});
Result<std::optional<std::string>> optional_string(const Json& object, std::string_view key,
                                                   std::string_view where = {});
Result<double> number(const Json& object, std::string_view key, std::string_view where = {});
Result<std::uint32_t> u32(const Json& object, std::string_view key, std::string_view where = {});
Result<bool> boolean(const Json& object, std::string_view key, std::string_view where = {});
// The member, which must be an array.
Result<const Json*> array(const Json& object, std::string_view key, std::string_view where = {});
}  // namespace json_read

}  // namespace kivo
