// list_workspace_files, list_workspace_directories, list_supported_files, read_workspace_file,
// save_workspace_file, rename_workspace_file, delete_workspace_file, save_workspace_file_copy.
//
// The repository marks saves, renames and removals as own writes before touching anything, so the
// watcher thread already finds the mark when the file system reports the change. Conflict copies
// are not marked: other windows should hear about them.
#include "commands/command_table.hpp"
#include "commands/json_replies.hpp"
#include "commands/live_workspace.hpp"
#include "commands/location_json.hpp"
#include "workspace/workspace.hpp"

namespace kivo {

Json reply_json(const WorkspaceFileEntry& entry) {
  // Built in place: listings answer one of these per document, often thousands.
  Json::object_t members;
  // Five fixed members plus the optional conflictOf. The ordered JSON object is a vector of pairs,
  // and emplace_back skips the duplicate search that indexing does, so each name must be appended
  // only once.
  members.reserve(6);
  members.emplace_back("relativePath", entry.relative_path);
  members.emplace_back("name", entry.name);
  members.emplace_back("extension", entry.extension);
  members.emplace_back("size", entry.size);
  // Unlike conflictOf, this member is present on every entry, even when the time is unknown.
  members.emplace_back("modifiedAtMs", optional_json(entry.modified_at_ms));
  // Only on a conflict copy, so listings of thousands of plain documents stay as they were.
  if (entry.conflict_of) members.emplace_back("conflictOf", *entry.conflict_of);
  return Json(std::move(members));
}

// A path without an entry gives null instead of an error, so a save that has already succeeded is
// not reported as failed because its entry could not be found.
Json file_entry_json(const WorkspaceRepository& repository, std::string_view relative) {
  auto entry = repository.file_entry(relative);
  return entry ? reply_json(*entry) : Json(nullptr);
}

// Adds the list entry to a reply of either shape, so the page needs no second request for it. An
// object gains an "entry" member next to its own. Any other reply, in practice a bare path such as
// "notes/a.md", becomes an object with that path under "relativePath" and the entry beside it.
Json with_entry(const WorkspaceRepository& repository, Json reply, std::string_view relative) {
  if (reply.is_object()) {
    reply["entry"] = file_entry_json(repository, relative);
    return reply;
  }
  Json answer = Json::object();
  // The reply is moved from here, which is why the lookup below uses the separate relative
  // argument.
  answer["relativePath"] = std::move(reply);
  answer["entry"] = file_entry_json(repository, relative);
  return answer;
}

Json reply_json(const WorkspaceTextFile& file) {
  Json json = Json::object();
  json["relativePath"] = file.relative_path;
  json["content"] = file.content;
  json["revision"] = file.revision;
  json["encoding"] = file.encoding;
  json["writableAsUtf8"] = file.writable_as_utf8;
  json["modifiedAtMs"] = optional_json(file.modified_at_ms);
  return json;
}

namespace {

Json string_array(const std::vector<std::string>& items) {
  // Starts as an explicit array, since a default Json is null and an empty list would then be
  // answered as null instead of [].
  Json json = Json::array();
  for (const auto& item : items) json.push_back(item);
  return json;
}

Reply list_files(const Args&, CommandContext& context) {
  KIVO_REPLY_TRY(repository, open_live_workspace(context));
  return reply_from(repository->list_files(), [](const std::vector<WorkspaceFileEntry>& entries) {
    // Filled as a plain vector reserved to its final size and then moved into the reply, so a long
    // listing is neither regrown nor copied.
    Json::array_t items;
    items.reserve(entries.size());
    for (const auto& entry : entries) items.push_back(reply_json(entry));
    return Json(std::move(items));
  });
}

Reply list_directories(const Args&, CommandContext& context) {
  KIVO_REPLY_TRY(repository, open_live_workspace(context));
  // string_array is passed as the converter itself; reply_from calls it only on success and
  // otherwise answers the error's message.
  return reply_from(repository->list_directories(), string_array);
}

Reply list_supported(const Args&, CommandContext& context) {
  KIVO_REPLY_TRY(repository, open_live_workspace(context));
  return reply_from(repository->list_supported_files(), string_array);
}

Reply read_file(const Args& args, CommandContext& context) {
  KIVO_REPLY_TRY(relative, args.string("relativePath"));
  KIVO_REPLY_TRY(repository, open_live_workspace(context));
  return reply_from(repository->read_file(*relative),
                    [](const WorkspaceTextFile& file) { return reply_json(file); });
}

// All arguments are decoded before the workspace is opened, so an ill-typed flag cannot leave a
// file half handled.
Reply save_file(const Args& args, CommandContext& context) {
  KIVO_REPLY_TRY(relative, args.string("relativePath"));
  KIVO_REPLY_TRY(content, args.string("content"));
  KIVO_REPLY_TRY(expected_revision, args.optional_string("expectedRevision"));
  KIVO_REPLY_TRY(force, args.boolean("force"));
  KIVO_REPLY_TRY(entry, args.optional_boolean("withEntry"));
  KIVO_REPLY_TRY(repository, open_live_workspace(context));
  return reply_from(repository->save_file(*relative, *content, *expected_revision, *force),
                    [&](const SaveFileResult& result) {
                      // Capturing by reference is fine because reply_from calls the lambda before
                      // this function returns. The entry is looked up under the path in the
                      // result, not the one the page sent.
                      return *entry ? with_entry(*repository, reply_json(result), result.relative_path)
                                    : reply_json(result);
                    });
}

Reply rename_file(const Args& args, CommandContext& context) {
  KIVO_REPLY_TRY(from, args.string("from"));
  KIVO_REPLY_TRY(to, args.string("to"));
  KIVO_REPLY_TRY(entry, args.optional_boolean("withEntry"));
  KIVO_REPLY_TRY(repository, open_live_workspace(context));
  return reply_from(repository->rename_file(*from, *to), [&](const std::string& path) {
    // The reply's shape depends on withEntry: a bare string without it, an object with
    // "relativePath" and "entry" with it. The path is the one the repository returned, not the
    // "to" argument.
    return *entry ? with_entry(*repository, Json(path), path) : Json(path);
  });
}

// What the page's lists need to know of `paths` after outside changes: for each, its list entry
// (null when the listing holds no document there) and whether the folder listing holds it.
Reply describe_paths(const Args& args, CommandContext& context) {
  KIVO_REPLY_TRY(paths, args.array("paths"));
  KIVO_REPLY_TRY(repository, open_live_workspace(context));
  Json::array_t items;
  // One item is answered per input path, in the same order; a path given twice is answered twice.
  items.reserve((*paths)->size());
  for (const Json& path : **paths) {
    // Elements are checked as they are reached, after the workspace is open, so a failure to open
    // it is reported first. One element that is not a string refuses the whole request and drops
    // the items built so far.
    if (!path.is_string()) return std::unexpected(args.invalid("paths", "must hold strings").message);
    // Borrows the string without copying it. get_ref throws on another type, so the check above
    // must come first.
    const std::string& relative = path.get_ref<const std::string&>();
    Json item = Json::object();
    item["relativePath"] = relative;
    item["entry"] = file_entry_json(*repository, relative);
    // Asked separately from the entry because a folder has no document entry. A null entry
    // together with false here means neither listing holds the path.
    item["folder"] = repository->is_listed_folder(relative);
    items.push_back(std::move(item));
  }
  return Json(std::move(items));
}

// Answers the path the repository returned. There is no withEntry option, as a deleted document
// has no entry to describe.
Reply delete_file(const Args& args, CommandContext& context) {
  KIVO_REPLY_TRY(relative, args.string("relativePath"));
  KIVO_REPLY_TRY(repository, open_live_workspace(context));
  return reply_from(repository->delete_file(*relative), [](const std::string& path) { return Json(path); });
}

Reply save_file_copy(const Args& args, CommandContext& context) {
  KIVO_REPLY_TRY(relative, args.string("relativePath"));
  KIVO_REPLY_TRY(content, args.string("content"));
  KIVO_REPLY_TRY(entry, args.optional_boolean("withEntry"));
  KIVO_REPLY_TRY(repository, open_live_workspace(context));
  // The returned path is that of the copy, so both the reply and the entry describe the copy and
  // not the document named by relativePath.
  return reply_from(repository->save_file_copy(*relative, *content), [&](const std::string& path) {
    return *entry ? with_entry(*repository, Json(path), path) : Json(path);
  });
}

}  // namespace

// The handlers' short names stay private to this file; callers reach them only through these
// strings.
void register_document_commands(CommandTable& table) {
  table.add("list_workspace_files", list_files);
  table.add("list_workspace_directories", list_directories);
  table.add("list_supported_files", list_supported);
  table.add("read_workspace_file", read_file);
  table.add("save_workspace_file", save_file);
  table.add("rename_workspace_file", rename_file);
  table.add("delete_workspace_file", delete_file);
  table.add("save_workspace_file_copy", save_file_copy);
  table.add("describe_workspace_paths", describe_paths);
}

}  // namespace kivo
