// The whole Workspace at once: load_snapshot with the command load_workspace_snapshot, and
// writing a snapshot back with replace_workspace_snapshot.
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/command_table.hpp"
#include "testing/fault_file_system.hpp"
#include "support/snapshot_fixture.hpp"
#include "workspace/atomic_write.hpp"
#include "workspace/snapshot.hpp"
#include "workspace/text.hpp"

namespace kivo {
namespace {

using test::note_relative;
using test::make_snapshot;
using test::make_task;

// The reading side. load_snapshot gives the Workspace data alone, while load_native_snapshot also
// takes the default folder and adds the list of files and a revision for each note it loaded. The
// commands answer with the same content as JSON. Most tests put bytes straight on disk, so they
// can create states that the application would not write itself.
class LoadSnapshot : public test::WorkspaceTest {};

// Accepts ASCII digits only: "1709600000" passes, while "", "-3" and "1.5" do not. It checks the
// form of a time stamp, not its value, which differs from run to run.
bool decimal_seconds(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

TEST_F(LoadSnapshot, WorkspaceWithoutDailyFolderHasNoNotes) {
  // A missing Daily folder counts as an empty one and is no error, in contrast to missing
  // settings, which fail the load.
  std::filesystem::remove_all(root() / "Daily");
  auto data = load_snapshot(repository());
  ASSERT_TRUE(data) << data.error().message;
  EXPECT_TRUE(data->daily_notes.empty());
  // The second argument is the default folder. It does not exist here, and the load must not need
  // it to.
  auto native = load_native_snapshot(repository(), root().parent_path() / "elsewhere");
  ASSERT_TRUE(native) << native.error().message;
  EXPECT_TRUE(native->daily_revisions.empty());
}

TEST_F(LoadSnapshot, OnlyNotesAtTheirOwnPlaceAreDailyNotes) {
  write_note("2024-03-05", "the note");
  const std::vector<std::string> documents_only = {
      "Daily/2024/2024-03-05.md",            // not in its month folder
      "Daily/2024/03/2024-03-05.markdown",   // another extension
      "Daily/2024/03/2024-03-05.MD",         // extension not in lower case
      "Daily/2024/03/2024-03-05 (copy).md",  // a conflict copy
      "Daily/2024/02/2024-02-30.md",         // not a real date
      "Daily/2024/04/2024-03-06.md",         // in another month's folder
      "Notes/2024-03-07.md",                 // outside Daily
      "Daily/2024/03/2024-3-8.md",           // malformed date
  };
  // They all hold the same text as the true note, so nothing but the path can tell them apart.
  for (const auto& path : documents_only) write(path, "the note");

  auto native = load_native_snapshot(repository(), root() / "nowhere");
  ASSERT_TRUE(native) << native.error().message;
  // Compares the whole map, so a document wrongly taken for a note fails the test even if the true
  // note is there.
  EXPECT_EQ(native->data.daily_notes, (std::map<std::string, std::string>{{"2024-03-05", "the note"}}));
  // Not being daily notes must not make them disappear: they still belong in the list of files.
  for (const auto& path : documents_only) {
    EXPECT_NE(std::find(native->files.begin(), native->files.end(), path), native->files.end()) << path;
  }
  EXPECT_TRUE(std::is_sorted(native->files.begin(), native->files.end()));
  ASSERT_EQ(native->daily_revisions.size(), 1u);
  EXPECT_EQ(native->daily_revisions[0].first, "2024-03-05");
  EXPECT_EQ(native->daily_revisions[0].second, hash_bytes("the note"));
}

TEST_F(LoadSnapshot, DecodesOtherEncodingsAndLeavesOutUndecodableNotes) {
  write_note("2024-01-01", test::kUtf16LeHello);
  // The three leading bytes are the UTF-8 byte order mark, which must not become part of the text.
  write_note("2024-01-02", std::string("\xEF\xBB\xBF") + "with mark");
  // The byte FF cannot occur in UTF-8. As it stands in the middle, it cannot be read as the byte
  // order mark of UTF-16 either.
  write_note("2024-01-03", std::string("bad \xFF\xFE bytes"));
  // An empty file is a note with empty text and must not be left out like an undecodable one.
  write_note("2024-01-04", "");

  auto native = load_native_snapshot(repository(), root());
  ASSERT_TRUE(native) << native.error().message;
  EXPECT_EQ(native->data.daily_notes,
            (std::map<std::string, std::string>{{"2024-01-01", "Hi"}, {"2024-01-02", "with mark"}, {"2024-01-04", ""}}));
  // The undecodable note is still a listed document.
  EXPECT_NE(std::find(native->files.begin(), native->files.end(), note_relative("2024-01-03")), native->files.end());
  // Turned into a map so that a revision can be looked up by its date.
  std::map<std::string, std::string> revisions(native->daily_revisions.begin(), native->daily_revisions.end());
  EXPECT_EQ(revisions.size(), 3u);
  // The revision is the hash of the raw bytes on disk, not of the decoded text "Hi".
  EXPECT_EQ(revisions.at("2024-01-01"), hash_bytes(test::kUtf16LeHello));
  EXPECT_EQ(revisions.count("2024-01-03"), 0u);
}

TEST_F(LoadSnapshot, MissingSettingsFailsWithTheFileSystemMessage) {
  std::filesystem::remove(root() / ".kivo-daily" / "settings.json");
  auto data = load_snapshot(repository());
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().kind, ErrorKind::NotFound);
  // The expected text is built from the error number, so the test shows that the system's message
  // comes through without additions.
  EXPECT_EQ(data.error().message, error_from_errno(ENOENT).message);
}

TEST_F(LoadSnapshot, InvalidBoardFails) {
  // The JSON is well formed and only "format" has a wrong value, so it is the check of the content
  // that refuses it.
  write(".kivo-daily/board.json", R"({"format": "other", "schemaVersion": 1, "updatedAt": "1", "tasks": []})");
  auto data = load_snapshot(repository());
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().message, "Board data is invalid.");
}

TEST_F(LoadSnapshot, UnreadableCanonicalNoteFailsTheLoad) {
  write_note("2024-05-05", "x");
  write("Notes/unreadable.md", "a document is not read by the load");
  auto faults = std::make_shared<FaultFileSystem>();
  auto installed = faults->install();
  // The rule holds for every read of this document, so a load that succeeds cannot have read it.
  faults->fail(FsOp::ReadFile, EIO).on(root() / "Notes" / "unreadable.md").always();
  ASSERT_TRUE(load_snapshot(repository()));

  // The same error on a note fails the whole load. Leaving the note out, as is done with
  // undecodable text, would make it look as if it did not exist.
  faults->fail(FsOp::ReadFile, EIO).on(root() / note_relative("2024-05-05"));
  auto data = load_snapshot(repository());
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().message, error_from_errno(EIO).message);
}

// Text and revision come from one read: had the note changed between two reads, the interface
// would hold old text with the new revision, and its next save would overwrite the change unseen.
TEST_F(LoadSnapshot, RevisionBelongsToTheBytesTheTextCameFrom) {
  write_note("2024-05-05", "on disk");
  auto faults = std::make_shared<FaultFileSystem>();
  auto installed = faults->install();
  // The file still holds "on disk". A revision taken from the file in some other way than this
  // read would be the hash of those bytes and would not match below.
  faults->read_returns("what the load read").on(root() / note_relative("2024-05-05"));
  auto native = load_native_snapshot(repository(), root());
  ASSERT_TRUE(native) << native.error().message;
  EXPECT_EQ(native->data.daily_notes.at("2024-05-05"), "what the load read");
  ASSERT_EQ(native->daily_revisions.size(), 1u);
  EXPECT_EQ(native->daily_revisions[0].second, hash_bytes("what the load read"));
}

TEST_F(LoadSnapshot, BuildsTheNativeRecordWhateverWasSavedBefore) {
  // The spaces around the name are there to be trimmed: "My Space" is expected back.
  ASSERT_TRUE(repository().write_settings("  My Space  ", "light"));
  // The tasks must come back in the order they were saved, which the check for "b" at index 1
  // relies on.
  ASSERT_TRUE(repository().write_board({test::make_task("a"), test::make_task("b")}));
  auto data = load_snapshot(repository());
  ASSERT_TRUE(data) << data.error().message;
  EXPECT_EQ(data->schema_version, 1u);
  EXPECT_EQ(data->settings.theme, "light");
  EXPECT_EQ(data->workspace.name, "My Space");
  EXPECT_EQ(data->workspace.storage_mode, "native");
  EXPECT_EQ(data->migration.status, "complete");
  EXPECT_TRUE(data->migration.source_keys.empty());
  EXPECT_TRUE(decimal_seconds(data->migration.copied_at)) << data->migration.copied_at;
  EXPECT_TRUE(decimal_seconds(data->updated_at)) << data->updated_at;
  ASSERT_EQ(data->tasks.size(), 2u);
  EXPECT_EQ(data->tasks[1].id, "b");
}

TEST_F(LoadSnapshot, CommandAnswersTheNativeSnapshotInKeyOrder) {
  write_note("2024-03-05", "text");
  write("Notes/a.md", "doc");
  // The default Workspace is home/Documents/Kivo Daily: make the Workspace be exactly that.
  auto home = dir.path() / "home";
  std::filesystem::create_directories(home / "Documents");
  std::filesystem::create_directory_symlink(root(), home / "Documents" / "Kivo Daily");

  test::HomePlatform platform(home);
  ASSERT_TRUE(service.set_root(root(), platform));
  CommandContext context{service, platform};
  auto reply = command_table().invoke("load_workspace_snapshot", Json::object(), context);
  ASSERT_TRUE(reply) << reply.error();
  // Collected by iterating, since looking the keys up by name would not show their order.
  std::vector<std::string> keys;
  for (const auto& [key, value] : reply->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"data", "workspacePath", "defaultPath", "isDefault", "files",
                                            "dailyRevisions"}));
  EXPECT_EQ((*reply)["workspacePath"], root().string());
  EXPECT_EQ((*reply)["defaultPath"], (home / "Documents" / "Kivo Daily").string());
  // The two paths differ as text, the default one being a link to the Workspace. The answer is
  // true only if the folders behind them are compared.
  EXPECT_EQ((*reply)["isDefault"], true);
  EXPECT_EQ((*reply)["files"], Json::array({"Daily/2024/03/2024-03-05.md", "Notes/a.md"}));
  // In the reply the revisions are an object with the dates as keys, while load_native_snapshot
  // gives a list of pairs.
  EXPECT_EQ((*reply)["dailyRevisions"], Json::object({{"2024-03-05", hash_bytes("text")}}));
  EXPECT_EQ((*reply)["data"]["dailyNotes"], Json::object({{"2024-03-05", "text"}}));
  EXPECT_EQ((*reply)["data"]["workspace"]["storageMode"], "native");

  // The reply has to name the default folder, which lies in the home folder. Without a home the
  // command fails, even though a Workspace is active and readable.
  test::HomePlatform homeless(std::nullopt);
  CommandContext without_home{service, homeless};
  auto failed = command_table().invoke("load_workspace_snapshot", Json::object(), without_home);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No home folder could be found.");
}

TEST_F(LoadSnapshot, StartCommandEqualsTheThreeSeparateRepliesFromOneWalk) {
  // A fixture with what the walks treat differently: notes at and away from their place, a conflict
  // copy, nested and empty folders, a linked folder (its documents count, it is no folder of the
  // folder listing), a link to a file, unsupported files and the internal folder; and for the rows,
  // a sync tool's conflict copy, an upper-case extension and a name that is not UTF-8.
  write_note("2024-03-05", "first");
  // Named the way a sync tool names conflict copies. Its row needs more than the three basic
  // fields.
  write("Notes/a.sync-conflict-20240305-101010-ABCDEFG.md", "theirs");
  write("Notes/UPPER.MD", "upper");
  // The escape ends at the dot, which is no hexadecimal digit, so the name holds the single byte
  // FF, which is not valid UTF-8.
  write("Notes/bad\xFF.md", "not UTF-8");
  write_note("2024-12-31", "last");
  write("Daily/2024/03/2024-03-05 (copy).md", "copy");
  write("Notes/a.md", "doc");
  write("Notes/Deep/er/b.txt", "deeper");
  write("Notes/Deep/picture.png", "png");
  write("Areas/Plans/c.markdown", "plans");
  std::filesystem::create_directories(root() / "Empty/Inner");
  // The same document can now be reached by two paths, Areas/Plans/c.markdown and
  // Notes/Linked/c.markdown.
  std::filesystem::create_directory_symlink(root() / "Areas/Plans", root() / "Notes/Linked");
  std::filesystem::create_symlink(root() / "Notes/a.md", root() / "Notes/alias.md");
  write(".kivo-daily/inside.md", "internal");

  test::HomePlatform platform(dir.path() / "home");
  ASSERT_TRUE(service.set_root(root(), platform));
  CommandContext context{service, platform};
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
  // the test goes on with a null reply, and the comparisons below fail too.
  auto invoke = [&](const char* name) {
    auto reply = command_table().invoke(name, Json::object(), context);
    EXPECT_TRUE(reply) << name << ": " << (reply ? "" : reply.error());
    return reply ? *reply : Json();
  };
  // Nothing is written between the four calls, so differences between the replies can come only
  // from the commands and the time stamps.
  Json start = invoke("load_workspace_start");
  Json snapshot = invoke("load_workspace_snapshot");
  Json files = invoke("list_workspace_files");
  Json folders = invoke("list_workspace_directories");

  std::vector<std::string> keys;
  for (const auto& [key, value] : start.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"snapshot", "files", "directories", "skipped"}));
  // Each file is a row; read by the rule the page reads it by, the rows are list_workspace_files.
  Json read_rows = Json::array();
  std::size_t with_more = 0;
  for (const Json& row : start["files"]) {
    ASSERT_TRUE(row.is_array());
    // A row is path, size and modification time. A fourth element, an object, is there only when
    // the path does not say enough.
    ASSERT_TRUE(row.size() == 3 || row.size() == 4) << row.dump();
    const std::string path = row[0];
    // For a path without a slash, rfind gives npos, and adding 1 wraps around to 0, so the whole
    // path is the name.
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    // A name has no extension if it has no dot, or if its only dot stands first or last: ".x" and
    // "a." both give "". From "2024-03-05 (copy).md" the part after the last dot, "md", is taken.
    std::string extension = dot == std::string::npos || dot == 0 || dot + 1 == name.size() ? "" : name.substr(dot + 1);
    // Lowers ASCII letters only, so "UPPER.MD" gives "md" and the bytes of other characters stay
    // as they are.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    Json entry = {{"relativePath", path}, {"name", name}, {"extension", extension}, {"size", row[1]},
                  {"modifiedAtMs", row[2]}};
    if (row.size() == 4) {
      ++with_more;
      // An empty fourth element would be dead weight, so it must be left off and not sent as {}.
      ASSERT_FALSE(row[3].empty()) << row.dump();
      // The fields of the fourth element are laid over those worked out from the path, so they
      // replace a value or add a new one.
      for (const auto& [key, value] : row[3].items()) entry[key] = value;
    }
    read_rows.push_back(entry);
  }
  // Compares order as well as content, since both sides are arrays.
  EXPECT_EQ(read_rows, files);
  // Only the conflict copy and the name that is not UTF-8 need more than the path says.
  EXPECT_EQ(with_more, 2u);
  EXPECT_EQ(start["directories"], folders);
  EXPECT_EQ(start["skipped"], Json::array());
  // Guards against an empty success: two short or empty listings would agree with each other as
  // well.
  ASSERT_GE(files.size(), 10u);
  // The snapshot as load_workspace_snapshot answers it, without the notes' texts and revisions and
  // without its list of paths (the files beside it hold them).
  Json expected = snapshot;
  expected["data"]["dailyNotes"] = Json::object();
  expected["dailyRevisions"] = Json::object();
  expected["files"] = Json::array();
  // Time stamps are taken when each reply is made.
  for (const char* key : {"updatedAt"}) start["snapshot"]["data"][key] = expected["data"][key];
  // Copied over instead of compared, like the stamp above, because the two replies may have been
  // made in different seconds.
  start["snapshot"]["data"]["migration"]["copiedAt"] = expected["data"]["migration"]["copiedAt"];
  EXPECT_EQ(start["snapshot"], expected);
  // The snapshot was copied before its notes were emptied, so it still has both. This shows that
  // the start reply really leaves something out.
  EXPECT_EQ(snapshot["data"]["dailyNotes"].size(), 2u);
}

TEST(LoadSnapshotCommand, WithoutActiveWorkspaceFails) {
  WorkspaceService service;
  // There is no home folder either, yet the message is about the Workspace, so that is the problem
  // reported when both are missing.
  test::HomePlatform platform(std::nullopt);
  CommandContext context{service, platform};
  auto reply = command_table().invoke("load_workspace_snapshot", Json::object(), context);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "No Workspace is active.");
}
// The writing side. replace_workspace_snapshot checks the whole input first, then writes and reads
// back the notes before it touches the board. With its last argument true, it also moves daily
// notes that the snapshot lacks into the recovery folder. The tests compare the files on disk
// before and after, and can do so for whole trees because tree() maps each path to its content.
class RestoreSnapshot : public test::WorkspaceTest {
 protected:
  // Notes and documents only: board.json and settings.json carry write times.
  std::map<std::string, std::string> content() const {
    auto files = tree();
    std::erase_if(files, [](const auto& entry) { return entry.first.starts_with(".kivo-daily/"); });
    return files;
  }
};

TEST_F(RestoreSnapshot, BadInputFailsBeforeAnythingIsWritten) {
  write_note("2024-03-01", "old");
  struct Case {
    const char* name;
    WorkspaceData data;
    std::string message;
  };
  auto bad_theme = make_snapshot({{"2024-03-01", "new"}});
  // Wrong only by its capital letter, so the theme must be compared exactly and not corrected.
  bad_theme.settings.theme = "Dark";
  // Each case also carries a valid change, "old" to "new" for 2024-03-01. If the notes were
  // written before the faulty part was found, the tree would differ.
  std::vector<Case> cases = {
      {"impossible date", make_snapshot({{"2024-03-01", "new"}, {"2024-02-30", "x"}}, {make_task("n")}),
       "Daily date is not a real calendar date."},
      {"malformed date", make_snapshot({{"2024-03-01", "new"}, {"2024-3-02", "x"}}), "Daily date must use YYYY-MM-DD."},
      {"theme", bad_theme, "Backup theme is invalid."},
      {"tasks", make_snapshot({{"2024-03-01", "new"}}, {make_task("same"), make_task("same")}),
       "Board tasks are invalid."},
  };
  const auto before = tree();
  for (const auto& c : cases) {
    auto done = replace_workspace_snapshot(repository(), c.data, true);
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error().message, c.message) << c.name;
    // The whole tree, internal folder included, so a board, settings or recovery file written too
    // early would show as well.
    EXPECT_EQ(tree(), before) << c.name;
  }
}

TEST_F(RestoreSnapshot, WritesNotesBoardAndSettings) {
  ASSERT_TRUE(repository().write_settings("Old", "dark"));
  // Remembered from before the restore, which may replace the name and the theme but must keep the
  // time of creation.
  const auto created_at = repository().read_settings()->created_at;
  write_note("2024-03-01", "old text");
  // Covers the three kinds of notes: one that overwrites, one that is new and holds text beyond
  // ASCII, and one that is empty.
  auto data = make_snapshot({{"2024-03-01", "new text"}, {"2025-12-31", "Neujahr — 新年"}, {"2024-03-02", ""}},
                            {make_task("b"), make_task("a")});
  data.workspace.name = "  Restored  ";
  ASSERT_TRUE(replace_workspace_snapshot(repository(), data, false));

  EXPECT_EQ(read(note_relative("2024-03-01")), "new text");
  EXPECT_EQ(read(note_relative("2025-12-31")), "Neujahr — 新年");
  EXPECT_FALSE(exists(note_relative("2024-03-02")));  // empty text for a date without a note
  EXPECT_FALSE(exists("Daily/2024/03/2024-03-01 (copy).md"));
  // Compares the full records in order. The tasks are given as b, a, so sorting them on the way
  // would be noticed.
  EXPECT_EQ(repository().read_board().value(), data.tasks);
  auto settings = repository().read_settings();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->workspace_name, "Restored");
  EXPECT_EQ(settings->theme, "light");
  EXPECT_EQ(settings->created_at, created_at);
  // Overwriting "old text" leaves no recovery file, because only notes that are moved away go
  // there.
  EXPECT_TRUE(recovery().empty());
}

TEST_F(RestoreSnapshot, ReplaceMovesOnlyCanonicalNotesMissingFromTheSnapshot) {
  write_note("2024-01-01", "kept by the snapshot");
  write_note("2024-01-02", "not in the snapshot");
  // At its proper place and absent from the snapshot, but a load leaves such a note out. A
  // snapshot made from this Workspace could not contain it, so its absence there does not mean it
  // was deleted.
  write_note("2024-01-03", std::string("undecodable \xFF"));
  write("Daily/2024/01/2024-01-04 (copy).md", "a conflict copy");
  write("Daily/2024/01/2024-01-05.txt", "another extension");
  write("Notes/plan.md", "a document");
  auto data = make_snapshot({{"2024-01-01", "kept by the snapshot"}});

  ASSERT_TRUE(replace_workspace_snapshot(repository(), data, false));
  EXPECT_TRUE(exists(note_relative("2024-01-02")));  // without replace nothing is moved
  EXPECT_TRUE(recovery().empty());

  ASSERT_TRUE(replace_workspace_snapshot(repository(), data, true));
  EXPECT_FALSE(exists(note_relative("2024-01-02")));
  auto moved = recovery();
  // Must stop the test on failure, because moved[0] is read next. One entry also proves that none
  // of the other files was moved.
  ASSERT_EQ(moved.size(), 1u);
  // The name in recovery starts with the note's own name and the cause, and ends in ".bak". What
  // stands between them varies, so only both ends are compared.
  EXPECT_TRUE(moved[0].starts_with("2024-01-02.md.backup-replace.")) << moved[0];
  EXPECT_TRUE(moved[0].ends_with(".bak")) << moved[0];
  EXPECT_EQ(dir.read(std::filesystem::path("ws/.kivo-daily/recovery") / moved[0]), "not in the snapshot");
  EXPECT_EQ(read(note_relative("2024-01-01")), "kept by the snapshot");
  EXPECT_EQ(read(note_relative("2024-01-03")), "undecodable \xFF");
  EXPECT_EQ(read("Daily/2024/01/2024-01-04 (copy).md"), "a conflict copy");
  EXPECT_EQ(read("Daily/2024/01/2024-01-05.txt"), "another extension");
  EXPECT_EQ(read("Notes/plan.md"), "a document");
}

// The notes are found by walking Daily alone: a broken link elsewhere does not stop a load or the
// replace sweep, while one below Daily fails both as it fails the document listing.
TEST_F(RestoreSnapshot, BrokenLinkMattersOnlyBelowDaily) {
  write_note("2024-01-01", "kept by the snapshot");
  write_note("2024-01-02", "not in the snapshot");
  std::filesystem::create_directories(root() / "Notes");
  // The target gone.md is never made, so following the link fails.
  std::filesystem::create_symlink(root() / "Notes" / "gone.md", root() / "Notes" / "broken.md");
  auto data = make_snapshot({{"2024-01-01", "kept by the snapshot"}});

  ASSERT_FALSE(repository().list_files());  // the whole listing does fail on it
  auto loaded = load_snapshot(repository());
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->daily_notes.size(), 2u);
  auto replaced = replace_workspace_snapshot(repository(), data, true);
  ASSERT_TRUE(replaced) << replaced.error().message;
  EXPECT_FALSE(exists(note_relative("2024-01-02")));
  EXPECT_EQ(recovery().size(), 1u);

  // Now the broken link lies in the one folder that both the load and the replace sweep have to
  // walk.
  std::filesystem::create_symlink(root() / "Daily" / "gone", root() / "Daily" / "2024" / "broken");
  // Supplies the expected message, so the test does not depend on its wording.
  auto listing = WorkspaceRepository::open(root())->list_supported_files();
  ASSERT_FALSE(listing);
  auto failed = load_snapshot(repository());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, listing.error().message);
  auto refused = replace_workspace_snapshot(repository(), data, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, listing.error().message);
  EXPECT_EQ(read(note_relative("2024-01-01")), "kept by the snapshot");
  // Still the one note moved by the earlier, successful call: the refused one moved nothing more.
  EXPECT_EQ(recovery().size(), 1u);
}

TEST_F(RestoreSnapshot, RestoringTwiceChangesNothingTheSecondTime) {
  write_note("2024-01-01", "old");
  write_note("2024-01-09", "goes to recovery");
  write("Notes/plan.md", "a document");
  auto data = make_snapshot({{"2024-01-01", "new"}, {"2024-02-01", "added"}}, {make_task("a")});
  ASSERT_TRUE(replace_workspace_snapshot(repository(), data, true));
  const auto content_after_first = content();
  const auto recovery_after_first = recovery();
  // Taken after the first restore. An equal time after the second shows that the file was left
  // alone, which equal text would not show.
  const auto note_time = std::filesystem::last_write_time(root() / note_relative("2024-01-01"));
  EXPECT_EQ(recovery_after_first.size(), 1u);

  ASSERT_TRUE(replace_workspace_snapshot(repository(), data, true));
  EXPECT_EQ(content(), content_after_first);
  // A second run finds no note left to move, so no second recovery copy may appear.
  EXPECT_EQ(recovery(), recovery_after_first);
  // The note already held the text, so it was not even rewritten.
  EXPECT_EQ(std::filesystem::last_write_time(root() / note_relative("2024-01-01")), note_time);
}

TEST_F(RestoreSnapshot, NoteInAnotherEncoding) {
  write_note("2024-01-01", test::kUtf16LeHello);
  // The same text: nothing needs to change, the file is left as it is.
  ASSERT_TRUE(replace_workspace_snapshot(repository(), make_snapshot({{"2024-01-01", "Hi"}}), true));
  EXPECT_EQ(read(note_relative("2024-01-01")), test::kUtf16LeHello);

  // Other text would overwrite a file that is not plain UTF-8: refused, board untouched.
  const auto board = read(".kivo-daily/board.json");
  auto done = replace_workspace_snapshot(repository(),
                                         make_snapshot({{"2024-01-01", "Hello"}}, {make_task("a")}), true);
  ASSERT_FALSE(done);
  // The refusal names the encoding found in the file, so the user can decide on a conversion. The
  // restore does not convert by itself.
  EXPECT_EQ(done.error().message,
            "ENCODING_CONVERSION_REQUIRED|This file uses utf-16-le. It was not overwritten; explicit UTF-8 "
            "conversion is required.");
  EXPECT_EQ(read(note_relative("2024-01-01")), test::kUtf16LeHello);
  // Notes come before the board, so a refused note leaves the old board, without task "a", in
  // place.
  EXPECT_EQ(read(".kivo-daily/board.json"), board);
}

TEST_F(RestoreSnapshot, NoteThatReadsBackDifferentStopsBeforeTheBoard) {
  const auto board = read(".kivo-daily/board.json");
  auto faults = std::make_shared<FaultFileSystem>();
  auto installed = faults->install();
  // The first read of the new note is the write protocol's own check; the second is the restore's.
  faults->read_returns("something else").on(root() / note_relative("2024-01-01")).nth(2);
  auto done = replace_workspace_snapshot(repository(),
                                         make_snapshot({{"2024-01-01", "text"}}, {make_task("a")}), true);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "Restored note failed read-back verification.");
  // A note that cannot be confirmed ends the restore at once, so the new tasks are not written
  // beside notes that may be wrong.
  EXPECT_EQ(read(".kivo-daily/board.json"), board);
}

TEST_F(RestoreSnapshot, CommandChecksItsArgumentsBeforeTouchingAnything) {
  // Has no home folder, which does not matter here: unlike loading a snapshot, replacing one needs
  // no default path.
  test::HomePlatform platform(std::nullopt);
  ASSERT_TRUE(service.set_root(root(), platform));
  CommandContext context{service, platform};
  Json data = workspace_data_to_json(make_snapshot({{"2024-01-01", "text"}}));
  const auto before = tree();

  auto missing_replace = command_table().invoke("replace_workspace_snapshot", Json::object({{"data", data}}), context);
  ASSERT_FALSE(missing_replace);
  // The message must name the missing argument. A default would be risky, as this flag decides
  // whether notes are moved away.
  EXPECT_NE(missing_replace.error().find("replace"), std::string::npos) << missing_replace.error();

  Json incomplete = data;
  // Takes one required field out of otherwise valid data, so the error can only be about "tasks".
  incomplete.erase("tasks");
  auto bad_data = command_table().invoke("replace_workspace_snapshot",
                                         Json::object({{"data", incomplete}, {"replace", true}}), context);
  ASSERT_FALSE(bad_data);
  EXPECT_NE(bad_data.error().find("replace_workspace_snapshot"), std::string::npos) << bad_data.error();
  EXPECT_NE(bad_data.error().find("tasks"), std::string::npos) << bad_data.error();
  // Checked after both refused calls, so neither of them may have written anything.
  EXPECT_EQ(tree(), before);

  // The same data, now complete, goes through. This shows that the refusals above were due to the
  // missing parts alone.
  auto done = command_table().invoke("replace_workspace_snapshot", Json::object({{"data", data}, {"replace", true}}),
                                     context);
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(done->is_null());
  EXPECT_EQ(read(note_relative("2024-01-01")), "text");
}

}  // namespace
}  // namespace kivo

namespace kivo {
namespace {

// The restore's own writes are marked before they happen, so the watcher stays silent about them;
// the notes it moves into recovery are not marked, so their removal is reported. Events arrive in
// order, so once the removal is reported every earlier write has been reported or suppressed.
TEST_F(RestoreSnapshot, WatcherReportsOnlyTheNotesMovedAway) {
  // Both notes are written before set_root starts the watching, so the events seen later come from
  // the restore.
  write_note("2024-01-01", "old");
  write_note("2024-01-02", "leaves");
  test::HomePlatform platform(std::nullopt);
  ASSERT_TRUE(service.set_root(root(), platform));
  auto data = make_snapshot({{"2024-01-01", "new"}, {"2024-01-03", "added"}}, {make_task("a")});
  ASSERT_TRUE(replace_workspace_snapshot(repository(), data, true));

  ASSERT_TRUE(platform.wait_for_event(note_relative("2024-01-02")));
  // Checks a note that was overwritten, one that was newly made, and the two internal files, since
  // each of them is written by the restore.
  for (const auto& path : platform.event_paths()) {
    EXPECT_NE(path, note_relative("2024-01-01"));
    EXPECT_NE(path, note_relative("2024-01-03"));
    EXPECT_NE(path, ".kivo-daily/board.json");
    EXPECT_NE(path, ".kivo-daily/settings.json");
  }
}

}  // namespace
}  // namespace kivo
