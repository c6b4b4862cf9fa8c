// Writing a whole snapshot back into the Workspace: replace_workspace_snapshot.
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/command_table.hpp"
#include "platform/fault_file_system.hpp"
#include "snapshot/snapshot_fixture.hpp"
#include "workspace/snapshot.hpp"
#include "workspace/text.hpp"

namespace kivo {
namespace {

using test::make_snapshot;
using test::make_task;
using test::note_relative;

// Fixture for the restore tests. Where nothing may be written they compare tree(), which covers
// the whole Workspace; where a restore succeeds, the write times below .kivo-daily may change, so
// content() is compared instead.
class RestoreSnapshot : public test::WorkspaceTest {
 protected:
  // Notes and documents only: board.json and settings.json carry write times.
  std::map<std::string, std::string> content() const {
    auto files = tree();
    // The prefix also covers .kivo-daily/recovery, so a test that cares about moved notes has to
    // compare recovery() separately.
    std::erase_if(files, [](const auto& entry) { return entry.first.starts_with(".kivo-daily/"); });
    return files;
  }
};

// Every case also carries a valid change of 2024-03-01 from "old" to "new". Checking each item
// only as it is written could let that change through before the bad one is found. In the
// malformed case "2024-03-01" even sorts before "2024-3-02", because '0' is less than '3'.
TEST_F(RestoreSnapshot, BadInputFailsBeforeAnythingIsWritten) {
  write_note("2024-03-01", "old");
  struct Case {
    const char* name;
    WorkspaceData data;
    std::string message;
  };
  // make_snapshot takes only notes and tasks, so the theme is changed afterwards. "Dark" differs
  // from the accepted "dark" in case alone, which shows that themes are compared exactly.
  auto bad_theme = make_snapshot({{"2024-03-01", "new"}});
  bad_theme.settings.theme = "Dark";
  // The two date cases fail at different checks: 2024-02-30 has the right shape but names no real
  // day, while 2024-3-02 already fails on its shape. The last case repeats a task id.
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
    // With replace set, a refused snapshot must not move notes into recovery either.
    auto done = replace_workspace_snapshot(repository(), service, c.data, true);
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error().message, c.message) << c.name;
    EXPECT_EQ(tree(), before) << c.name;
  }
}

TEST_F(RestoreSnapshot, WritesNotesBoardAndSettings) {
  ASSERT_TRUE(repository().write_settings("Old", "dark"));
  // Taken before the restore, because the restore rewrites the name and theme but must keep the
  // creation time.
  const auto created_at = repository().read_settings()->created_at;
  write_note("2024-03-01", "old text");
  // Three situations in one snapshot: a note to overwrite, a new note with text outside ASCII, and
  // empty text for a date that has no file.
  auto data = make_snapshot({{"2024-03-01", "new text"}, {"2025-12-31", "Neujahr — 新年"}, {"2024-03-02", ""}},
                            {make_task("b"), make_task("a")});
  data.workspace.name = "  Restored  ";
  ASSERT_TRUE(replace_workspace_snapshot(repository(), service, data, false));

  EXPECT_EQ(read(note_relative("2024-03-01")), "new text");
  EXPECT_EQ(read(note_relative("2025-12-31")), "Neujahr — 新年");
  EXPECT_FALSE(exists(note_relative("2024-03-02")));  // empty text for a date without a note
  EXPECT_FALSE(exists("Daily/2024/03/2024-03-01 (copy).md"));
  // The tasks were given as "b", "a" and must come back in that order, not sorted.
  EXPECT_EQ(repository().read_board().value(), data.tasks);
  auto settings = repository().read_settings();
  ASSERT_TRUE(settings);
  // Blanks around the name are trimmed on the way in, as they are when settings are saved
  // directly.
  EXPECT_EQ(settings->workspace_name, "Restored");
  EXPECT_EQ(settings->theme, "light");
  EXPECT_EQ(settings->created_at, created_at);
  // Recovery receives notes that the snapshot lacks; overwriting 2024-03-01 leaves no copy there.
  EXPECT_TRUE(recovery().empty());
}

TEST_F(RestoreSnapshot, ReplaceMovesOnlyCanonicalNotesMissingFromTheSnapshot) {
  write_note("2024-01-01", "kept by the snapshot");
  write_note("2024-01-02", "not in the snapshot");
  // This note has a proper date and place but cannot be decoded. A load leaves such a note out, so
  // its absence from a snapshot does not mean that it was deleted, and the sweep has to leave it
  // where it is.
  write_note("2024-01-03", std::string("undecodable \xFF"));
  write("Daily/2024/01/2024-01-04 (copy).md", "a conflict copy");
  write("Daily/2024/01/2024-01-05.txt", "another extension");
  write("Notes/plan.md", "a document");
  auto data = make_snapshot({{"2024-01-01", "kept by the snapshot"}});

  // The same data is restored first without replace and then with it, so the flag alone accounts
  // for the move.
  ASSERT_TRUE(replace_workspace_snapshot(repository(), service, data, false));
  EXPECT_TRUE(exists(note_relative("2024-01-02")));  // without replace nothing is moved
  EXPECT_TRUE(recovery().empty());

  ASSERT_TRUE(replace_workspace_snapshot(repository(), service, data, true));
  EXPECT_FALSE(exists(note_relative("2024-01-02")));
  auto moved = recovery();
  ASSERT_EQ(moved.size(), 1u);
  // The recovery name is the note's file name, ".backup-replace.", a part that varies and ".bak",
  // so only its two ends can be compared.
  EXPECT_TRUE(moved[0].starts_with("2024-01-02.md.backup-replace.")) << moved[0];
  EXPECT_TRUE(moved[0].ends_with(".bak")) << moved[0];
  // The note is moved with its content intact. The path starts at the temp folder, where the
  // Workspace is "ws".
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
  std::filesystem::create_symlink(root() / "Notes" / "gone.md", root() / "Notes" / "broken.md");
  auto data = make_snapshot({{"2024-01-01", "kept by the snapshot"}});

  // This confirms that the link really breaks a walk that meets it; otherwise the successful load
  // below would prove nothing.
  ASSERT_FALSE(repository().list_files());  // the whole listing does fail on it
  auto loaded = load_snapshot(repository());
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->daily_notes.size(), 2u);
  auto replaced = replace_workspace_snapshot(repository(), service, data, true);
  ASSERT_TRUE(replaced) << replaced.error().message;
  EXPECT_FALSE(exists(note_relative("2024-01-02")));
  EXPECT_EQ(recovery().size(), 1u);

  std::filesystem::create_symlink(root() / "Daily" / "gone", root() / "Daily" / "2024" / "broken");
  // The listing supplies the expected message, so load and restore are held to the same error
  // without fixing its text here.
  auto listing = WorkspaceRepository::open(root())->list_supported_files();
  ASSERT_FALSE(listing);
  auto failed = load_snapshot(repository());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, listing.error().message);
  auto refused = replace_workspace_snapshot(repository(), service, data, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, listing.error().message);
  // The refusal comes before any change: the note keeps its text, and recovery still holds only
  // the file from the first replace.
  EXPECT_EQ(read(note_relative("2024-01-01")), "kept by the snapshot");
  EXPECT_EQ(recovery().size(), 1u);
}

TEST_F(RestoreSnapshot, RestoringTwiceChangesNothingTheSecondTime) {
  write_note("2024-01-01", "old");
  write_note("2024-01-09", "goes to recovery");
  write("Notes/plan.md", "a document");
  auto data = make_snapshot({{"2024-01-01", "new"}, {"2024-02-01", "added"}}, {make_task("a")});
  ASSERT_TRUE(replace_workspace_snapshot(repository(), service, data, true));
  // Captured after the first restore, since only the second one must change nothing.
  const auto content_after_first = content();
  const auto recovery_after_first = recovery();
  // Equal content cannot tell an untouched file from one rewritten with the same bytes; the
  // modification time can.
  const auto note_time = std::filesystem::last_write_time(root() / note_relative("2024-01-01"));
  EXPECT_EQ(recovery_after_first.size(), 1u);

  ASSERT_TRUE(replace_workspace_snapshot(repository(), service, data, true));
  EXPECT_EQ(content(), content_after_first);
  // 2024-01-09 already left in the first run, so the second sweep finds nothing to move and
  // recovery stays at one file.
  EXPECT_EQ(recovery(), recovery_after_first);
  // The note already held the text, so it was not even rewritten.
  EXPECT_EQ(std::filesystem::last_write_time(root() / note_relative("2024-01-01")), note_time);
}

TEST_F(RestoreSnapshot, NoteInAnotherEncoding) {
  write_note("2024-01-01", test::kUtf16LeHello);
  // The same text: nothing needs to change, the file is left as it is.
  ASSERT_TRUE(replace_workspace_snapshot(repository(), service, make_snapshot({{"2024-01-01", "Hi"}}), true));
  // Texts are compared after decoding: the stored UTF-16 bytes read as "Hi", which equals the
  // snapshot, so the file is not converted to UTF-8.
  EXPECT_EQ(read(note_relative("2024-01-01")), test::kUtf16LeHello);

  // Other text would overwrite a file that is not plain UTF-8: refused, board untouched.
  const auto board = read(".kivo-daily/board.json");
  // The task "a" would change the board. Notes come before the board, so a refusal at the note
  // must leave board.json byte for byte as it was.
  auto done = replace_workspace_snapshot(repository(), service,
                                         make_snapshot({{"2024-01-01", "Hello"}}, {make_task("a")}), true);
  ASSERT_FALSE(done);
  // The message joins a code and a readable sentence with '|', and the sentence names the encoding
  // that was found.
  EXPECT_EQ(done.error().message,
            "ENCODING_CONVERSION_REQUIRED|This file uses utf-16-le. It was not overwritten; explicit UTF-8 "
            "conversion is required.");
  EXPECT_EQ(read(note_relative("2024-01-01")), test::kUtf16LeHello);
  EXPECT_EQ(read(".kivo-daily/board.json"), board);
}

TEST_F(RestoreSnapshot, NoteThatReadsBackDifferentStopsBeforeTheBoard) {
  const auto board = read(".kivo-daily/board.json");
  auto faults = std::make_shared<FaultFileSystem>();
  auto installed = faults->install();
  // The first read of the new note is the write protocol's own check; the second is the restore's.
  faults->read_returns("something else").on(root() / note_relative("2024-01-01")).nth(2);
  auto done = replace_workspace_snapshot(repository(), service,
                                         make_snapshot({{"2024-01-01", "text"}}, {make_task("a")}), true);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "Restored note failed read-back verification.");
  // The board is written only after the notes have been verified, so the task "a" must not have
  // reached it.
  EXPECT_EQ(read(".kivo-daily/board.json"), board);
}

TEST_F(RestoreSnapshot, CommandChecksItsArgumentsBeforeTouchingAnything) {
  test::HomePlatform platform(std::nullopt);
  ASSERT_TRUE(service.set_root(root(), platform));
  CommandContext context{service, platform};
  Json data = workspace_data_to_json(make_snapshot({{"2024-01-01", "text"}}));
  const auto before = tree();

  auto missing_replace = command_table().invoke("replace_workspace_snapshot", Json::object({{"data", data}}), context);
  ASSERT_FALSE(missing_replace);
  EXPECT_NE(missing_replace.error().find("replace"), std::string::npos) << missing_replace.error();

  // Works on a copy, because the complete data is needed again for the call that succeeds.
  Json incomplete = data;
  incomplete.erase("tasks");
  auto bad_data = command_table().invoke("replace_workspace_snapshot",
                                         Json::object({{"data", incomplete}, {"replace", true}}), context);
  ASSERT_FALSE(bad_data);
  EXPECT_NE(bad_data.error().find("replace_workspace_snapshot"), std::string::npos) << bad_data.error();
  EXPECT_NE(bad_data.error().find("tasks"), std::string::npos) << bad_data.error();
  // Compared once after both refused calls, so neither of them may have left a trace.
  EXPECT_EQ(tree(), before);

  // The same data with both arguments present succeeds, so the earlier failures came from the
  // arguments alone. Success is answered with null.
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
  // Both notes are written before the platform exists and the Workspace is made active, so that
  // their creation is not mistaken for a change by the restore.
  write_note("2024-01-01", "old");
  write_note("2024-01-02", "leaves");
  test::HomePlatform platform(std::nullopt);
  ASSERT_TRUE(service.set_root(root(), platform));
  // Compared with the disk, 2024-01-01 is overwritten, 2024-01-03 is created and 2024-01-02 is
  // missing, so it moves to recovery.
  auto data = make_snapshot({{"2024-01-01", "new"}, {"2024-01-03", "added"}}, {make_task("a")});
  ASSERT_TRUE(replace_workspace_snapshot(repository(), service, data, true));

  // Waiting for this event comes first, because checking the list at once could pass merely since
  // nothing had arrived yet.
  ASSERT_TRUE(platform.wait_for_event(note_relative("2024-01-02")));
  for (const auto& path : platform.event_paths()) {
    EXPECT_NE(path, note_relative("2024-01-01"));
    EXPECT_NE(path, note_relative("2024-01-03"));
    EXPECT_NE(path, ".kivo-daily/board.json");
    EXPECT_NE(path, ".kivo-daily/settings.json");
  }
}

}  // namespace
}  // namespace kivo
