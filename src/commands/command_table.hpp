#pragma once
// The command table: a command name plus one JSON argument object in, one JSON value or one error
// string out. The window and the test bridge both call `invoke`; nothing here knows about GTK.
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/error.hpp"

namespace kivo {

class WorkspaceService;
class AppPlatform;

using Json = nlohmann::ordered_json;

// What a command answers: a JSON value, or the one error string shown to the user.
using Reply = std::expected<Json, std::string>;
using ReplyCallback = std::function<void(Reply)>;

// What every handler receives besides its arguments (never sent by the page).
struct CommandContext {
  WorkspaceService& service;
  AppPlatform& platform;
};

// Reads a command's arguments in table order; the first missing or ill-typed key is an argument
// failure that names the command and the key, and the operation does not run.
class Args {
 public:
  Args(std::string_view command, const Json& object) : command_(command), object_(object) {}
  Result<std::string> string(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  // Missing or null both mean false.
  Result<bool> optional_boolean(std::string_view key) const;
  // Missing or null both mean absent.
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  // A JSON object whose values are all strings.
  Result<std::map<std::string, std::string>> text_map(std::string_view key) const;
  // The raw value of a key of the given JSON type (for records such as Task arrays).
  Result<const Json*> array(std::string_view key) const;
  Result<const Json*> object(std::string_view key) const;
  // An argument failure for `key` with `detail`, for records decoded by the caller.
  Error invalid(std::string_view key, std::string_view detail) const;
  std::string_view command() const { return command_; }

 private:
  std::string command_;
  const Json& object_;
};

class CommandTable {
 public:
  using SyncHandler = std::function<Reply(const Args&, CommandContext&)>;
  // An asynchronous handler reads its arguments before it returns (`Args` and the context do not
  // outlive the call) and calls the callback exactly once, on any thread.
  using AsyncHandler = std::function<void(const Args&, CommandContext&, ReplyCallback)>;

  void add(std::string name, SyncHandler handler);
  void add_async(std::string name, AsyncHandler handler);
  bool contains(std::string_view name) const;
  // Whether the command answers later (runs as a task) rather than before `invoke` returns.
  bool is_async(std::string_view name) const;

  // Runs a synchronous command. An unknown name (exact, case-sensitive) runs nothing and answers
  // the unknown-command text; an asynchronous command must go through `invoke_async`.
  Reply invoke(std::string_view name, const Json& args, CommandContext& context) const;
  // Runs any command; `done` is called exactly once (at once for synchronous commands).
  void invoke_async(std::string_view name, const Json& args, CommandContext& context,
                    ReplyCallback done) const;

 private:
  struct Entry {
    SyncHandler sync;
    AsyncHandler async;
  };
  std::map<std::string, Entry, std::less<>> entries_;
};

// The text answered for a command that is not in the table.
std::string unknown_command_text(std::string_view name);

// The table with every command of the program.
const CommandTable& command_table();

// Shorthand used by handlers: turn a Result into a Reply (error -> its message).
template <typename T, typename F>
Reply reply_from(Result<T> result, F&& to_json) {
  if (!result) return std::unexpected(std::move(result.error().message));
  return to_json(*result);
}
inline Reply reply_from(Status result) {
  if (!result) return std::unexpected(std::move(result.error().message));
  return Json(nullptr);
}

// Registrars, one per area, each defined next to its handlers.
void register_board_commands(CommandTable& table);   // save_board_tasks, save_native_settings
void register_daily_commands(CommandTable& table);   // read_daily_note, save_daily_note, save_daily_copy
void register_snapshot_commands(CommandTable& table);   // load_workspace_snapshot, load_workspace_start, replace_workspace_snapshot
void register_migration_commands(CommandTable& table);  // preview_browser_migration, migrate_browser_workspace
void register_location_commands(CommandTable& table);   // bootstrap_workspace, inspect_workspace_candidate,
                                                        // choose_workspace_folder, activate_workspace,
                                                        // return_to_default_workspace, open_workspace_folder
void register_document_commands(CommandTable& table);   // list_workspace_files, list_workspace_directories,
                                                        // list_supported_files, read/save/rename/delete
                                                        // _workspace_file, save_workspace_file_copy
void register_import_commands(CommandTable& table);     // preview_workspace_file_import,
                                                        // import_workspace_file_bundle
void register_search_commands(CommandTable& table);     // search_workspace_files, cancel_workspace_search

}  // namespace kivo
