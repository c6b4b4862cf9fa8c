/*
 * Turns a command name and a JSON argument object into one reply. Registrars fill a map from name
 * to handler, and both invoke paths look the name up, wrap the arguments in an Args reader and
 * call the handler. The reader's methods return either a decoded value or an error sentence naming
 * the command and key. Exceptions that reach the dispatch code are turned into error replies as
 * well.
 */
#include "commands/command_table.hpp"

#include <exception>
#include <string>
#include <utility>

namespace kivo {

namespace {

// The phrases carry their own article because callers put them straight after "not" or "holds".
const char* json_type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "an unsupported value";
  }
}

}  // namespace

// The detail completes a sentence that starts with the key, so callers pass a phrase such as "is
// missing" without a full stop; it is added here.
Error Args::invalid(std::string_view key, std::string_view detail) const {
  std::string text = "Invalid arguments for command ";
  text += command_;
  text += ": key `";
  text += key;
  text += "` ";
  text += detail;
  text += '.';
  return Error{ErrorKind::InvalidInput, std::move(text)};
}

namespace {

// The value under `key`, or an argument failure naming the key when it is missing.
Result<const Json*> member(const Args& args, const Json& object, std::string_view key) {
  // Arguments that are not an object at all, such as null or an array, are reported as a missing
  // key, so callers need no separate check.
  if (!object.is_object()) return std::unexpected(args.invalid(key, "is missing"));
  auto found = object.find(key);
  if (found == object.end()) return std::unexpected(args.invalid(key, "is missing"));
  // Points into the caller's JSON, not at a copy, so it is usable only while that JSON lives
  // unchanged.
  return &*found;
}

// The expected text is free wording, so optional readers can pass "a string or null". A number
// under such a key reads "must be a string or null, not a number".
Error wrong_type(const Args& args, std::string_view key, const char* expected, const Json& value) {
  std::string detail = "must be ";
  detail += expected;
  detail += ", not ";
  detail += json_type_name(value);
  return args.invalid(key, detail);
}

}  // namespace

Result<std::string> Args::string(std::string_view key) const {
  auto value = member(*this, object_, key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_string()) return std::unexpected(wrong_type(*this, key, "a string", **value));
  return (*value)->get<std::string>();
}

// Strict: a missing key or null is a failure here, unlike in optional_boolean.
Result<bool> Args::boolean(std::string_view key) const {
  auto value = member(*this, object_, key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_boolean()) return std::unexpected(wrong_type(*this, key, "a boolean", **value));
  return (*value)->get<bool>();
}

Result<bool> Args::optional_boolean(std::string_view key) const {
  if (!object_.is_object()) return false;
  auto found = object_.find(key);
  if (found == object_.end() || found->is_null()) return false;
  // Leniency covers absence only; a value such as "true" or 1 is still refused.
  if (!found->is_boolean()) return std::unexpected(wrong_type(*this, key, "a boolean or null", *found));
  return found->get<bool>();
}

// Two layers: the outer Result carries a type failure, the inner optional says whether a value was
// given. An empty string counts as given.
Result<std::optional<std::string>> Args::optional_string(std::string_view key) const {
  if (!object_.is_object()) return std::optional<std::string>{};
  auto found = object_.find(key);
  if (found == object_.end() || found->is_null()) return std::optional<std::string>{};
  if (!found->is_string()) return std::unexpected(wrong_type(*this, key, "a string or null", *found));
  return std::optional<std::string>{found->get<std::string>()};
}

Result<std::map<std::string, std::string>> Args::text_map(std::string_view key) const {
  auto value = member(*this, object_, key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_object()) return std::unexpected(wrong_type(*this, key, "an object", **value));
  std::map<std::string, std::string> map;
  for (const auto& [name, text] : (*value)->items()) {
    // One bad value refuses the whole map. With "a" holding "x" and "b" holding 3, the answer says
    // that "b" holds a number, and nothing of "a" is returned.
    if (!text.is_string()) {
      return std::unexpected(invalid(key, "must map every name to a string, but \"" + name +
                                              "\" holds " + json_type_name(text)));
    }
    map.emplace(name, text.get<std::string>());
  }
  return map;
}

// Checks only the outer type; the elements are left for the caller to check, who reports faults in
// them through invalid.
Result<const Json*> Args::array(std::string_view key) const {
  auto value = member(*this, object_, key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_array()) return std::unexpected(wrong_type(*this, key, "an array", **value));
  return *value;
}

Result<const Json*> Args::object(std::string_view key) const {
  auto value = member(*this, object_, key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_object()) return std::unexpected(wrong_type(*this, key, "an object", **value));
  return *value;
}

void CommandTable::add(std::string name, SyncHandler handler) {
  // The handler left empty is how dispatch tells the two kinds apart. Assigning through the index
  // means a second registration under the same name replaces the first, even one of the other
  // kind.
  entries_[std::move(name)] = Entry{std::move(handler), {}};
}

void CommandTable::add_async(std::string name, AsyncHandler handler) {
  entries_[std::move(name)] = Entry{{}, std::move(handler)};
}

// The map's std::less<> comparator lets a string_view be looked up without building a string.
bool CommandTable::contains(std::string_view name) const { return entries_.find(name) != entries_.end(); }

// An unknown name also gives false, so use contains where that differs from a synchronous command.
bool CommandTable::is_async(std::string_view name) const {
  auto found = entries_.find(name);
  return found != entries_.end() && static_cast<bool>(found->second.async);
}

std::string unknown_command_text(std::string_view name) {
  std::string text = "Unknown command: ";
  text += name;
  text += '.';
  return text;
}

namespace {

// Handlers report failures as values; an exception escaping one (for example from the JSON
// library while building a reply) still becomes one reply string instead of crossing the boundary.
template <typename F>
Reply guarded(F&& run) {
  try {
    return run();
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  } catch (...) {
    // Reached by thrown values that do not derive from std::exception, which carry no message to
    // pass on.
    return std::unexpected(std::string("The command failed for an unknown reason."));
  }
}

}  // namespace

Reply CommandTable::invoke(std::string_view name, const Json& args, CommandContext& context) const {
  auto found = entries_.find(name);
  if (found == entries_.end()) return std::unexpected(unknown_command_text(name));
  // Calling the empty sync handler would throw std::bad_function_call, so an asynchronous entry is
  // answered with a plain explanation first.
  if (!found->second.sync) {
    return std::unexpected("Command " + std::string(name) + " answers asynchronously.");
  }
  Args reader(name, args);
  return guarded([&] { return found->second.sync(reader, context); });
}

void CommandTable::invoke_async(std::string_view name, const Json& args, CommandContext& context,
                                ReplyCallback done) const {
  auto found = entries_.find(name);
  if (found == entries_.end()) {
    done(std::unexpected(unknown_command_text(name)));
    return;
  }
  Args reader(name, args);
  if (found->second.sync) {
    // Only the handler runs inside guarded. An exception thrown by done itself therefore passes to
    // the caller instead of triggering a second reply.
    done(guarded([&] { return found->second.sync(reader, context); }));
    return;
  }
  try {
    // The callback is copied, not moved, because the catch below still needs it. That catch covers
    // only what is thrown before the handler returns, not failures in work it started on another
    // thread.
    found->second.async(reader, context, done);
  } catch (const std::exception& error) {
    done(std::unexpected(std::string(error.what())));
  }
}

const CommandTable& command_table() {
  // Built once on first use, which the language makes thread-safe, and const afterwards. A new
  // area's registrar must be called here, or its commands answer as unknown.
  static const CommandTable table = [] {
    CommandTable built;
    register_board_commands(built);
    register_daily_commands(built);
    register_snapshot_commands(built);
    register_migration_commands(built);
    register_location_commands(built);
    register_document_commands(built);
    register_import_commands(built);
    register_search_commands(built);
    return built;
  }();
  return table;
}

}  // namespace kivo
