// read_daily_note, save_daily_note and save_daily_copy.
#include "commands/command_table.hpp"
#include "commands/json_replies.hpp"
#include "commands/live_workspace.hpp"
#include "commands/location_json.hpp"
#include "workspace/text.hpp"
#include "workspace/workspace.hpp"

namespace kivo {

namespace {

// The date is decoded before the workspace is opened, so a bad argument is reported without
// touching it.
Reply read_daily_note(const Args& args, CommandContext& context) {
  KIVO_REPLY_TRY(date, args.string("date"));

  KIVO_REPLY_TRY(repository, open_live_workspace(context));
  return reply_from(repository->read_daily(*date), [](const DailyFile& file) { return reply_json(file); });
}

Reply save_daily_note(const Args& args, CommandContext& context) {
  KIVO_REPLY_TRY(date, args.string("date"));
  KIVO_REPLY_TRY(content, args.string("content"));
  KIVO_REPLY_TRY(expected_revision, args.optional_string("expectedRevision"));
  // Must be sent explicitly, while expectedRevision may be missing or null; both go to the
  // repository unchanged.
  KIVO_REPLY_TRY(force, args.boolean("force"));
  KIVO_REPLY_TRY(entry, args.optional_boolean("withEntry"));

  KIVO_REPLY_TRY(repository, open_live_workspace(context));
  return reply_from(repository->save_daily(*date, *content, *expected_revision, *force),
                    [&](const SaveFileResult& result) {
                      // The page sent only a date, so the entry is looked up under the path the
                      // save returned. This runs only when the save succeeded.
                      return *entry ? with_entry(*repository, reply_json(result), result.relative_path)
                                    : reply_json(result);
                    });
}

// The copy kept when the user settles a conflict by keeping both versions. It is not marked as an
// own write, so the interface hears of it through the change event.
Reply save_daily_copy(const Args& args, CommandContext& context) {
  KIVO_REPLY_TRY(date, args.string("date"));
  KIVO_REPLY_TRY(content, args.string("content"));
  KIVO_REPLY_TRY(entry, args.optional_boolean("withEntry"));

  KIVO_REPLY_TRY(repository, open_live_workspace(context));
  KIVO_REPLY_TRY(note, repository->daily_path(*date));
  // The note's own path is just the starting point for the copy; the path returned here is the one
  // reported to the page.
  KIVO_REPLY_TRY(copy, repository->write_collision_copy(*note, "copy", *content));

  // The write yields only a path, so the reply is assembled by hand to go through the same
  // reply_json as a normal save.
  SaveFileResult result;
  result.relative_path = repository->relative_text(*copy);
  // Hashed from the content just passed in, without reading the file back, so it matches the copy
  // only as long as the write stores those bytes unaltered.
  result.revision = hash_bytes(*content);
  return *entry ? with_entry(*repository, reply_json(result), result.relative_path) : reply_json(result);
}

}  // namespace

// The strings are the names looked up by exact match, so changing one breaks whoever sends it.
void register_daily_commands(CommandTable& table) {
  table.add("read_daily_note", read_daily_note);
  table.add("save_daily_note", save_daily_note);
  table.add("save_daily_copy", save_daily_copy);
}

}  // namespace kivo
