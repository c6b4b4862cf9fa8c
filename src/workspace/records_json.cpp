/*
 * Turns JSON text into the Workspace's record structs and the records back into text. Reading runs
 * from parse_json_strict to a *_from_json function, which pulls each member out through json_read;
 * the first failure ends the read and travels up unchanged as the error of a Result. Writing runs
 * from to_json through to_pretty_json to the recursive write_value. No state is kept between
 * calls. Records own copies of their data, but json_read::array hands out pointers into the parsed
 * value, which must outlive them.
 */
#include "workspace/records_json.hpp"

#include <charconv>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "workspace/text.hpp"

namespace kivo {
namespace {

// Thrown by the parser callback in parse_json_strict and caught there; it carries the key out so
// that the message can name it.
struct DuplicateMember {
  std::string key;
};

// Also thrown by the callback. It carries nothing because the message is a fixed text.
struct TooDeep {};

// With where "outcomes[1]" and message "expected a JSON object" the result is "outcomes[1]:
// expected a JSON object". An empty where adds no separator.
std::string prefixed(std::string_view where, std::string message) {
  if (where.empty()) return message;
  return std::string(where) + ": " + message;
}

// The std::unexpected<Error> converts to a Status or to a Result of whatever type, so each reader
// can return it directly.
std::unexpected<Error> invalid(std::string_view where, std::string message) {
  return fail(ErrorKind::InvalidData, prefixed(where, std::move(message)));
}

std::string in_quotes(std::string_view key) { return "\"" + std::string(key) + "\""; }

// nlohmann prefixes its messages with an id such as "[json.exception.parse_error.101] "; the
// rest is the reader's description.
std::string reader_message(const char* what) {
  // "[json.exception.type_error.302] type must be string" becomes "type must be string": end is
  // the position of the bracket, and 2 more skips the bracket and the space. Text without that
  // prefix is kept whole.
  std::string_view text = what;
  if (!text.empty() && text.front() == '[') {
    auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

// Returns a pointer into object, not a copy, so it is valid only while object lives unchanged. A
// member that is present but null counts as found; the caller's type check then decides about it.
Result<const Json*> member(const Json& object, std::string_view key, std::string_view where) {
  auto it = object.find(key);
  if (it == object.end()) return invalid(where, "missing member " + in_quotes(key));
  return &*it;
}

// Works byte by byte. Bytes from 0x80 up pass through untouched, which keeps multi-byte UTF-8
// characters intact; write_value has checked the encoding before calling.
void escape_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : text) {
    // Plain char may be signed. Without the cast a byte such as 0xC3 could be negative, pass the c
    // < 0x20 test and index kHex out of range.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0x0F]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// Appends value to out, calling itself for each element. The caller has already indented the line
// the value starts on; depth is the level of that line, so children go to depth + 1 and the
// closing bracket returns to depth. After a failure out holds a partial text that must not be
// used.
Status write_value(std::string& out, const Json& value, int depth) {
  auto indent = [&](int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); };
  switch (value.type()) {
    case Json::value_t::null: out += "null"; return {};
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return {};
    case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return {};
    // Kept apart from the signed case because values above the int64 maximum, such as
    // 18446744073709551615, fit only the unsigned type.
    case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return {};
    case Json::value_t::number_float: {
      double d = value.get<double>();
      // JSON has no notation for NaN or infinity, and format_double relies on a finite value.
      if (!std::isfinite(d)) return fail(ErrorKind::InvalidData, "cannot write a number that is not finite");
      out += format_double(d);
      return {};
    }
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      if (!is_utf8(text)) return fail(ErrorKind::InvalidData, "cannot write a string that is not valid UTF-8");
      escape_string(out, text);
      return {};
    }
    case Json::value_t::array: {
      // Without this case an empty array would be spread over several lines by the line feeds
      // below.
      if (value.empty()) {
        out += "[]";
        return {};
      }
      out += "[\n";
      bool first = true;
      for (const auto& element : value) {
        // The comma goes before each element but the first, so none is left after the last one.
        if (!first) out += ",\n";
        first = false;
        indent(depth + 1);
        if (auto ok = write_value(out, element, depth + 1); !ok) return ok;
      }
      out += "\n";
      indent(depth);
      out += "]";
      return {};
    }
    case Json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return {};
      }
      out += "{\n";
      bool first = true;
      // Json is an ordered_json, so items() yields members in the order they were inserted; this
      // is what carries the record order into the file.
      for (const auto& [key, element] : value.items()) {
        if (!first) out += ",\n";
        first = false;
        indent(depth + 1);
        if (!is_utf8(key)) return fail(ErrorKind::InvalidData, "cannot write a key that is not valid UTF-8");
        escape_string(out, key);
        out += ": ";
        if (auto ok = write_value(out, element, depth + 1); !ok) return ok;
      }
      out += "\n";
      indent(depth);
      out += "}";
      return {};
    }
    // Neither kind has a JSON text form, so both leave the switch and reach the failure below.
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  return fail(ErrorKind::InvalidData, "cannot write this JSON value");
}

}  // namespace

// ---- Parsing and writing ------------------------------------------------------------------------

Result<Json> parse_json_strict(std::string_view text) {
  // One set of keys per object being read; the parser reports keys before their values, so the
  // innermost open object is always the one the key belongs to.
  std::vector<std::set<std::string, std::less<>>> open_objects;
  // The reader itself keeps its nesting on the heap, but copying, comparing and destroying the
  // value it builds recurse once per level; a hostile document 60,000 levels deep would overflow
  // the stack there. It is refused as soon as the first level too many opens.
  auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) -> bool {
    // The parser reports the depth outside the container that opens, so the outermost has depth 0.
    // Level 256 arrives with depth 255 and is accepted; level 257 arrives with 256 and is refused.
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= static_cast<int>(kMaxJsonDepth)) {
      // Returning false would only drop this value and let the parser read on; an exception is
      // what ends the parse.
      throw TooDeep{};
    }
    switch (event) {
      case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
      // Dropping the set with its object lets sibling objects use the same keys, as the tasks in
      // an array do with "id".
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key: {
        const auto& key = parsed.get_ref<const std::string&>();
        // insert reports false in second when the key is already there, so {"a":1,"a":2} stops at
        // the second "a". Without this check the parser would accept the text and one of the two
        // values would be lost silently.
        if (!open_objects.empty() && !open_objects.back().insert(key).second) throw DuplicateMember{key};
        break;
      }
      default: break;
    }
    // A false here would remove the value from the result, so everything that did not throw is
    // kept.
    return true;
  };
  try {
    // With exceptions allowed, a syntax error arrives in the handlers below with its description
    // instead of as a discarded value. Comments in the text count as syntax errors.
    return Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true,
                       /*ignore_comments=*/false);
  } catch (const DuplicateMember& duplicate) {
    return fail(ErrorKind::InvalidData, "duplicate member " + in_quotes(duplicate.key));
  } catch (const TooDeep&) {
    return fail(ErrorKind::InvalidData, std::string(kJsonTooDeepMessage));
  } catch (const Json::exception& error) {
    // This handler has to come before the one for std::exception, the base class of
    // Json::exception; otherwise the id would stay in the message.
    return fail(ErrorKind::InvalidData, reader_message(error.what()));
  } catch (const std::exception& error) {
    return fail(ErrorKind::InvalidData, error.what());
  }
}

// Takes the shortest digits from std::to_chars and places the decimal point itself, in one of four
// layouts chosen by the size of the number. The value must be finite; write_value makes sure of
// that before it calls.
std::string format_double(double value) {
  // -0.0 compares equal to 0, so only signbit can tell the two apart and keep the sign.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return "0.0";  // cannot happen for a finite double and this buffer
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  std::string out;
  // The sign is written first, so the layouts below deal with the magnitude alone.
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  // Shortest round-trip digits d1.d2...dn and the exponent E: value = d1.d2...dn x 10^E.
  const auto e_pos = text.find('e');
  // For 1234.5 the text is "1.2345e+03", which gives the digits "12345" and the exponent 3.
  std::string digits;
  for (char c : text.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exponent_text = text.substr(e_pos + 1);
  // std::from_chars accepts a minus but no plus sign; with the "+" left in, the parse would fail
  // and exponent would stay 0.
  if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  // For 1234.5 length is 5, kk is 4 and k is -1: four digits stand before the point and the last
  // digit counts tenths.
  const int length = static_cast<int>(digits.size());
  const int kk = exponent + 1;      // 10^(kk-1) <= |value| < 10^kk
  const int k = kk - length;        // exponent of the last digit
  if (k >= 0 && kk <= 16) {
    // Integral values: 1500 has digits "15", kk 4 and k 2, so two zeros and ".0" follow, giving
    // "1500.0". The largest kk here is 16; 1e16 has kk 17 and takes the exponent form.
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    // The point falls inside the digits: 1234.5 is split after kk = 4 digits into "1234" and "5".
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // Small fractions: 0.00012 has digits "12" and kk -3, so three zeros go between the point and
    // the digits. 1e-5 has kk -4 and is the smallest power of ten written this way.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    // 2.5e-7 has digits "25" and kk -6, which gives "2.5e-7". A single digit gets no point, as in
    // "1e16", and std::to_string adds neither a plus sign nor leading zeros to the exponent.
    out += digits.substr(0, 1);
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

// Starts at depth 0 and returns either the whole text or the error; a partly written text is
// dropped here.
Result<std::string> to_pretty_json(const Json& value) {
  std::string out;
  if (auto ok = write_value(out, value, 0); !ok) return std::unexpected(ok.error());
  return out;
}

// ---- Member readers -------------------------------------------------------------------------------

namespace json_read {

// The *_from_json functions call this before reading members, so a value of another type is
// reported as such and not as a missing member.
Status object(const Json& value, std::string_view where) {
  if (!value.is_object()) return invalid(where, "expected a JSON object");
  return {};
}

// Returns a copy that does not depend on the document. A null is a wrong type here, not an absent
// string.
Result<std::string> string(const Json& object, std::string_view key, std::string_view where) {
  auto found = member(object, key, where);
  if (!found) return std::unexpected(found.error());
  if (!(*found)->is_string()) return invalid(where, "member " + in_quotes(key) + " must be a string");
  return (*found)->get<std::string>();
}

// An absent member and an explicit null both succeed with an empty optional; another type is still
// an error.
Result<std::optional<std::string>> optional_string(const Json& object, std::string_view key,
                                                   std::string_view where) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return invalid(where, "member " + in_quotes(key) + " must be a string or null");
  return std::optional<std::string>(it->get<std::string>());
}

// Accepts integers as well as fractions, so 3 is read as 3.0. Integers beyond 2^53 may be rounded
// by the conversion to double.
Result<double> number(const Json& object, std::string_view key, std::string_view where) {
  auto found = member(object, key, where);
  if (!found) return std::unexpected(found.error());
  if (!(*found)->is_number()) return invalid(where, "member " + in_quotes(key) + " must be a number");
  return (*found)->get<double>();
}

Result<std::uint32_t> u32(const Json& object, std::string_view key, std::string_view where) {
  auto found = member(object, key, where);
  if (!found) return std::unexpected(found.error());
  const Json& value = **found;
  // The parser stores integers without a minus sign as unsigned, so this is the usual path for
  // file data. The range is tested before the cast: 4294967295 passes, while 4294967296 would wrap
  // to 0.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 0xFFFFFFFFull) {
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  }
  // is_number_integer is true for unsigned values too, hence the second test. This branch takes
  // signed values, for example one built in code from an int; -1 is refused, and so is 3.0, which
  // is stored as a float.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    std::int64_t v = value.get<std::int64_t>();
    if (v >= 0 && v <= 0xFFFFFFFFll) return static_cast<std::uint32_t>(v);
  }
  return invalid(where, "member " + in_quotes(key) + " must be an unsigned 32-bit integer");
}

Result<bool> boolean(const Json& object, std::string_view key, std::string_view where) {
  auto found = member(object, key, where);
  if (!found) return std::unexpected(found.error());
  if (!(*found)->is_boolean()) return invalid(where, "member " + in_quotes(key) + " must be true or false");
  return (*found)->get<bool>();
}

// The pointer leads into object, which the caller must keep alive while walking the array.
Result<const Json*> array(const Json& object, std::string_view key, std::string_view where) {
  auto found = member(object, key, where);
  if (!found) return std::unexpected(found.error());
  if (!(*found)->is_array()) return invalid(where, "member " + in_quotes(key) + " must be an array");
  return *found;
}

}  // namespace json_read

// ---- Task -----------------------------------------------------------------------------------------

#define KIVO_TRY_ASSIGN(target, expression)                  \
  do {                                                       \
    auto kivo_result_ = (expression);                        \
    if (!kivo_result_) return std::unexpected(kivo_result_.error()); \
    target = std::move(*kivo_result_);                       \
  } while (false)

// The order of these assignments is the order in the file, and the keys must match those read by
// task_from_json.
Json task_to_json(const Task& task) {
  Json out = Json::object();
  out["id"] = task.id;
  out["title"] = task.title;
  out["note"] = task.note;
  out["ownerName"] = task.owner_name;
  out["ownerEmail"] = task.owner_email;
  out["status"] = task.status;
  out["column"] = task.column;
  out["sortOrder"] = task.sort_order;
  out["createdAt"] = task.created_at;
  out["updatedAt"] = task.updated_at;
  return out;
}

// All ten members are required, and a null is refused. Only types are checked; which statuses and
// columns are allowed is decided by WorkspaceRepository::validate_tasks.
Result<Task> task_from_json(const Json& value, std::string_view where) {
  if (auto ok = json_read::object(value, where); !ok) return std::unexpected(ok.error());
  Task task;
  // KIVO_TRY_ASSIGN returns from this function at the first error, so the half-filled task is
  // dropped and the message names the first bad member in this order.
  KIVO_TRY_ASSIGN(task.id, json_read::string(value, "id", where));
  KIVO_TRY_ASSIGN(task.title, json_read::string(value, "title", where));
  KIVO_TRY_ASSIGN(task.note, json_read::string(value, "note", where));
  KIVO_TRY_ASSIGN(task.owner_name, json_read::string(value, "ownerName", where));
  KIVO_TRY_ASSIGN(task.owner_email, json_read::string(value, "ownerEmail", where));
  KIVO_TRY_ASSIGN(task.status, json_read::string(value, "status", where));
  KIVO_TRY_ASSIGN(task.column, json_read::string(value, "column", where));
  KIVO_TRY_ASSIGN(task.sort_order, json_read::number(value, "sortOrder", where));
  KIVO_TRY_ASSIGN(task.created_at, json_read::number(value, "createdAt", where));
  KIVO_TRY_ASSIGN(task.updated_at, json_read::number(value, "updatedAt", where));
  return task;
}

// One bad element fails the whole list, so a caller never gets part of a board.
Result<std::vector<Task>> tasks_from_json(const Json& value, std::string_view where) {
  if (!value.is_array()) return invalid(where, "expected an array of tasks");
  std::vector<Task> tasks;
  tasks.reserve(value.size());
  std::size_t index = 0;
  for (const auto& element : value) {
    // The index counts from zero: with where "tasks" the third element is reported as "tasks[2]".
    std::string element_where = std::string(where) + "[" + std::to_string(index++) + "]";
    auto task = task_from_json(element, element_where);
    if (!task) return std::unexpected(task.error());
    tasks.push_back(std::move(*task));
  }
  return tasks;
}

Json tasks_to_json(const std::vector<Task>& tasks) {
  // A default Json would be null; starting from an array makes an empty list come out as [], which
  // tasks_from_json accepts again.
  Json out = Json::array();
  for (const auto& task : tasks) out.push_back(task_to_json(task));
  return out;
}

// ---- Files --------------------------------------------------------------------------------------

Json to_json(const BoardFile& record) {
  Json out = Json::object();
  out["format"] = record.format;
  out["schemaVersion"] = record.schema_version;
  out["updatedAt"] = record.updated_at;
  out["tasks"] = tasks_to_json(record.tasks);
  return out;
}

Json to_json(const WorkspaceSettingsFile& record) {
  Json out = Json::object();
  out["format"] = record.format;
  out["schemaVersion"] = record.schema_version;
  out["workspaceName"] = record.workspace_name;
  out["theme"] = record.theme;
  out["createdAt"] = record.created_at;
  return out;
}

Json to_json(const MigrationOutcome& record) {
  Json out = Json::object();
  out["sourceKey"] = record.source_key;
  out["target"] = record.target;
  out["action"] = record.action;
  out["sha256"] = record.sha256;
  return out;
}

Json to_json(const MigrationFile& record) {
  Json out = Json::object();
  out["format"] = record.format;
  out["schemaVersion"] = record.schema_version;
  out["status"] = record.status;
  out["source"] = record.source;
  out["fingerprint"] = record.fingerprint;
  out["startedAt"] = record.started_at;
  // The member is written even when there is no completion time, as null, which optional_string
  // reads back as an empty optional. Both branches are wrapped in Json to give the conditional one
  // type.
  out["completedAt"] = record.completed_at ? Json(*record.completed_at) : Json(nullptr);
  Json outcomes = Json::array();
  for (const auto& outcome : record.outcomes) outcomes.push_back(to_json(outcome));
  out["outcomes"] = std::move(outcomes);
  return out;
}

// Takes format and schemaVersion as they come; read_board compares them with the values it
// accepts.
Result<BoardFile> board_from_json(const Json& value) {
  if (auto ok = json_read::object(value); !ok) return std::unexpected(ok.error());
  BoardFile record;
  KIVO_TRY_ASSIGN(record.format, json_read::string(value, "format"));
  KIVO_TRY_ASSIGN(record.schema_version, json_read::u32(value, "schemaVersion"));
  KIVO_TRY_ASSIGN(record.updated_at, json_read::string(value, "updatedAt"));
  // The macro assigns to an existing variable, so the pointer is declared first. It leads into
  // value, which the caller holds for the whole call.
  const Json* tasks = nullptr;
  KIVO_TRY_ASSIGN(tasks, json_read::array(value, "tasks"));
  KIVO_TRY_ASSIGN(record.tasks, tasks_from_json(*tasks, "tasks"));
  return record;
}

Result<WorkspaceSettingsFile> settings_from_json(const Json& value) {
  if (auto ok = json_read::object(value); !ok) return std::unexpected(ok.error());
  WorkspaceSettingsFile record;
  KIVO_TRY_ASSIGN(record.format, json_read::string(value, "format"));
  KIVO_TRY_ASSIGN(record.schema_version, json_read::u32(value, "schemaVersion"));
  KIVO_TRY_ASSIGN(record.workspace_name, json_read::string(value, "workspaceName"));
  KIVO_TRY_ASSIGN(record.theme, json_read::string(value, "theme"));
  KIVO_TRY_ASSIGN(record.created_at, json_read::string(value, "createdAt"));
  return record;
}

Result<MigrationOutcome> migration_outcome_from_json(const Json& value, std::string_view where) {
  if (auto ok = json_read::object(value, where); !ok) return std::unexpected(ok.error());
  MigrationOutcome record;
  KIVO_TRY_ASSIGN(record.source_key, json_read::string(value, "sourceKey", where));
  KIVO_TRY_ASSIGN(record.target, json_read::string(value, "target", where));
  KIVO_TRY_ASSIGN(record.action, json_read::string(value, "action", where));
  KIVO_TRY_ASSIGN(record.sha256, json_read::string(value, "sha256", where));
  return record;
}

Result<MigrationFile> migration_from_json(const Json& value) {
  if (auto ok = json_read::object(value); !ok) return std::unexpected(ok.error());
  MigrationFile record;
  KIVO_TRY_ASSIGN(record.format, json_read::string(value, "format"));
  KIVO_TRY_ASSIGN(record.schema_version, json_read::u32(value, "schemaVersion"));
  KIVO_TRY_ASSIGN(record.status, json_read::string(value, "status"));
  KIVO_TRY_ASSIGN(record.source, json_read::string(value, "source"));
  KIVO_TRY_ASSIGN(record.fingerprint, json_read::string(value, "fingerprint"));
  KIVO_TRY_ASSIGN(record.started_at, json_read::string(value, "startedAt"));
  // The one member that may be missing or null; the others in this record are required.
  KIVO_TRY_ASSIGN(record.completed_at, json_read::optional_string(value, "completedAt"));
  const Json* outcomes = nullptr;
  KIVO_TRY_ASSIGN(outcomes, json_read::array(value, "outcomes"));
  std::size_t index = 0;
  for (const auto& element : *outcomes) {
    // Gives messages the position of the failing entry, such as "outcomes[0]: missing member".
    std::string where = "outcomes[" + std::to_string(index++) + "]";
    auto outcome = migration_outcome_from_json(element, where);
    if (!outcome) return std::unexpected(outcome.error());
    record.outcomes.push_back(std::move(*outcome));
  }
  return record;
}

#undef KIVO_TRY_ASSIGN

// A syntax error and a structural error reach the caller through the same Result. The parsed Json
// dies on return, which is harmless because the record owns its strings.
Result<BoardFile> parse_board_file(std::string_view text) {
  auto json = parse_json_strict(text);
  if (!json) return std::unexpected(json.error());
  return board_from_json(*json);
}

Result<WorkspaceSettingsFile> parse_settings_file(std::string_view text) {
  auto json = parse_json_strict(text);
  if (!json) return std::unexpected(json.error());
  return settings_from_json(*json);
}

Result<MigrationFile> parse_migration_file(std::string_view text) {
  auto json = parse_json_strict(text);
  if (!json) return std::unexpected(json.error());
  return migration_from_json(*json);
}

// Building the Json value has no error result of its own; a failure comes from write_value, for
// example for a string that is not UTF-8.
Result<std::string> pretty_json(const BoardFile& record) { return to_pretty_json(to_json(record)); }
Result<std::string> pretty_json(const WorkspaceSettingsFile& record) { return to_pretty_json(to_json(record)); }
Result<std::string> pretty_json(const MigrationFile& record) { return to_pretty_json(to_json(record)); }

}  // namespace kivo
