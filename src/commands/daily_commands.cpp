// read_daily_note, save_daily_note and save_daily_copy.
#include "commands/command_table.hpp"
#include "commands/json_replies.hpp"
#include "commands/live_workspace.hpp"
#include "workspace/atomic_write.hpp"
#include "workspace/text.hpp"
#include "workspace/workspace.hpp"

namespace kivo {

namespace {

Reply read_daily_note(const Args& args, CommandContext& context) {
  KIVO_REPLY_TRY(date, args.string("date"));

  KIVO_REPLY_TRY(repository, open_live_workspace(context));
  return reply_from(repository->read_daily(*date), [](const DailyFile& file) { return reply_json(file); });
}

Reply save_daily_note(const Args& args, CommandContext& context) {
  KIVO_REPLY_TRY(date, args.string("date"));
  KIVO_REPLY_TRY(content, args.string("content"));
  KIVO_REPLY_TRY(expected_revision, args.optional_string("expectedRevision"));
  KIVO_REPLY_TRY(force, args.boolean("force"));

  KIVO_REPLY_TRY(repository, open_live_workspace(context));
  KIVO_REPLY_TRY(path, repository->daily_path(*date));
  // Marked before the write so the watcher thread already finds the mark when the rename arrives.
  // The year and month folders that the save will create are the application's own work too.
  if (!content->empty()) {
    for (stdfs::path folder = path->parent_path();
         folder != repository->root() && folder.has_relative_path() && !file_system().lstat(folder);
         folder = folder.parent_path()) {
      context.service.mark_write(folder);
    }
  }
  context.service.mark_write(*path);
  return reply_from(repository->save_daily(*date, *content, *expected_revision, *force),
                    [](const SaveFileResult& result) { return reply_json(result); });
}

// The copy kept when the user settles a conflict by keeping both versions. It is not marked as an
// own write, so the interface hears of it through the change event.
Reply save_daily_copy(const Args& args, CommandContext& context) {
  KIVO_REPLY_TRY(date, args.string("date"));
  KIVO_REPLY_TRY(content, args.string("content"));

  KIVO_REPLY_TRY(repository, open_live_workspace(context));
  KIVO_REPLY_TRY(note, repository->daily_path(*date));
  KIVO_REPLY_TRY(copy, repository->collision_safe_path(*note, "copy"));
  KIVO_REPLY_TRY(checked, WorkspaceRepository::validate_target(repository->root(), *copy));
  KIVO_REPLY_TRY(folders, file_system().create_directories(copy->parent_path()));
  KIVO_REPLY_TRY(written, atomic_write_bytes(repository->root(), *copy, *content));

  SaveFileResult result;
  result.relative_path = repository->relative_text(*copy);
  result.revision = hash_bytes(*content);
  return reply_json(result);
}

}  // namespace

void register_daily_commands(CommandTable& table) {
  table.add("read_daily_note", read_daily_note);
  table.add("save_daily_note", save_daily_note);
  table.add("save_daily_copy", save_daily_copy);
}

}  // namespace kivo
