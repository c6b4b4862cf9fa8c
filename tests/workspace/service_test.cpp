// WorkspaceService with its real watcher: which changes reach the interface and which stay silent.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "support/temp_dir.hpp"
#include "support/test_platform.hpp"
#include "workspace/workspace.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Truncates and writes in place without going through the service, so it looks like a change made
// by another program. ASSERT_TRUE needs a void function, and a failure leaves only this helper:
// the calling test is marked failed but runs on.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

// A steady clock the test moves by hand.
struct ManualClock {
  // Starts at the current time and then moves only through advance(). The count is atomic because
  // the service can ask for the time on the watcher's thread while the test changes it.
  std::atomic<std::chrono::steady_clock::rep> ticks{std::chrono::steady_clock::now().time_since_epoch().count()};
  std::chrono::steady_clock::time_point now() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks.load()));
  }
  // The argument is converted to the steady clock's own unit before count() is taken, so 2s adds
  // 2,000,000,000 ticks where that unit is the nanosecond.
  void advance(std::chrono::steady_clock::duration by) { ticks += by.count(); }
};

// Each test gets its own initialized Workspace, already watched by a service whose clock stands
// still. A test acts as the application through invoke() or mark_write(), and as another program
// through write_file() and std::filesystem. It then waits on the platform, which records the
// events. To show that something was silent, call drain() first, because an event that is still on
// its way looks the same as none.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto repository = WorkspaceRepository::initialize(dir.path());
    ASSERT_TRUE(repository.has_value()) << repository.error().message;
    root = repository->root();
    // Replaced before set_root starts the watching, so no notification is judged by the real
    // clock.
    service.set_clock_for_testing([this] { return clock.now(); });
    auto live = service.set_root(root, platform);
    ASSERT_TRUE(live.has_value()) << live.error().message;
  }

  // Goes through the command table with a fresh context, so what is tested includes the marking
  // that the commands do around their own writes.
  Reply invoke(std::string_view name, const Json& args) {
    CommandContext context{service, platform};
    return command_table().invoke(name, args, context);
  }

  // Writes a file outside the application and waits for its event: every notification caused
  // before it has been handled by then.
  void drain() {
    // The number gives each call a name not yet used in this test: sentinel-1.txt, then
    // sentinel-2.txt. With a fixed name, the event of an earlier drain would end the wait at once.
    const std::string name = "sentinel-" + std::to_string(++sentinels) + ".txt";
    write_file(root / name, "s");
    ASSERT_TRUE(platform.wait_for(name)) << name;
  }

  test::TempDir dir;
  fs::path root;
  ManualClock clock;
  test::TestPlatform platform;
  // Members are destroyed in reverse order, so the service goes before the platform and the clock
  // it was given, and the temporary folder goes last.
  WorkspaceService service;
  int sentinels = 0;
};

TEST(ServiceStart, NoWorkspaceBeforeSetRoot) {
  WorkspaceService service;
  auto root = service.root();
  ASSERT_FALSE(root.has_value());
  EXPECT_EQ(root.error().message, "No Workspace is active.");
}

TEST_F(ServiceTest, OutsideWriteCreateRenameAndDeleteAreReported) {
  fs::create_directories(root / "Notes");
  write_file(root / "Notes" / "a.md", "one");
  ASSERT_TRUE(platform.wait_for("Notes/a.md", "created"));

  write_file(root / "Notes" / "a.md", "two");
  ASSERT_TRUE(platform.wait_for("Notes/a.md", "modified"));

  fs::rename(root / "Notes" / "a.md", root / "Notes" / "b.md");
  ASSERT_TRUE(platform.wait_for("Notes/b.md", "modified"));
  // A rename reports both paths with the same kind, the old one first.
  const auto events = platform.events();
  auto to = std::find(events.begin(), events.end(), WorkspaceChangeEvent{"modified", "Notes/b.md"});
  // The wait above has seen the new path, so the search finds it. It must not be the first event
  // either, or `to - 1` would point before the beginning.
  ASSERT_NE(to, events.begin());
  EXPECT_EQ(*(to - 1), (WorkspaceChangeEvent{"modified", "Notes/a.md"}));

  fs::remove(root / "Notes" / "b.md");
  EXPECT_TRUE(platform.wait_for("Notes/b.md", "removed"));
}

TEST_F(ServiceTest, OwnSaveIsSilentHoweverManyNotificationsItCauses) {
  // A new note: folders, temporary file, rename; then an overwrite with a recovery copy.
  for (const char* content : {"first", "second", "third"}) {
    auto reply = invoke("save_daily_note", Json{{"date", "2024-03-05"}, {"content", content}, {"force", true}});
    ASSERT_TRUE(reply.has_value()) << reply.error();
  }
  auto board = invoke("save_board_tasks", Json{{"tasks", Json::array()}});
  ASSERT_TRUE(board.has_value()) << board.error();
  auto settings = invoke("save_native_settings", Json{{"workspaceName", "Mine"}, {"theme", "dark"}});
  ASSERT_TRUE(settings.has_value()) << settings.error();
  // Documents in folders that do not exist yet: the folders the writes make are silent too.
  const std::vector<std::pair<std::string, Json>> documents = {
      {"save_workspace_file", {{"relativePath", "Notes/New/Deep/a.md"}, {"content", "a"}, {"force", false}}},
      {"rename_workspace_file", {{"from", "Notes/New/Deep/a.md"}, {"to", "Elsewhere/Below/b.md"}}},
      {"delete_workspace_file", {{"relativePath", "Elsewhere/Below/b.md"}}},
      {"import_workspace_file_bundle",
       {{"files", {{"Imported/Here/c.md", "c"}}}, {"choice", "current"}, {"replace", false}}},
  };
  // The order matters: the rename needs the document saved by the first entry, and the delete
  // looks for it under its new name, Elsewhere/Below/b.md.
  for (const auto& [name, args] : documents) {
    auto reply = invoke(name, args);
    ASSERT_TRUE(reply.has_value()) << name << ": " << reply.error();
  }
  drain();
  for (const auto& event : platform.events()) {
    // With a start position of 0, rfind tries only the beginning of the string, so it gives 0
    // exactly when the path has this prefix and npos otherwise. A reported folder fails here as
    // well.
    EXPECT_EQ(event.relative_path.rfind("sentinel-", 0), 0u) << event.kind << " " << event.relative_path;
  }
}

TEST_F(ServiceTest, AnEarlierOwnSaveStaysSilentAfterTheNextSaveHasMarkedThePath) {
  // Two saves in a row: the second marks the path before its rename, so the first one's
  // notification may be handled while the file still holds the first save's bytes.
  const fs::path note = root / "Notes" / "a.md";
  fs::create_directories(note.parent_path());
  drain();
  service.mark_write(note, OwnChange::bytes("first"));
  // The second mark must not displace the first. The file holds "first" during the whole drain, so
  // comparing it with the newest mark alone would report it.
  service.mark_write(note, OwnChange::bytes("second"));
  // Written whole and moved in, as the application writes.
  test::TempDir staging;
  // Staged outside the Workspace, so the watcher sees only the finished file arrive. Written in
  // place, the note could be looked at while still empty, and empty matches neither mark.
  write_file(staging.path() / "a.md", "first");
  fs::rename(staging.path() / "a.md", note);
  drain();
  for (const auto& event : platform.events()) {
    EXPECT_EQ(event.relative_path.rfind("sentinel-", 0), 0u) << event.kind << " " << event.relative_path;
  }
  // Bytes the application did not write are news.
  write_file(note, "theirs");
  EXPECT_TRUE(platform.wait_for("Notes/a.md", "modified"));
}

TEST_F(ServiceTest, ChangeAfterTheOwnWriteWindowIsReported) {
  auto reply = invoke("save_daily_note", Json{{"date", "2024-03-05"}, {"content", "mine"}, {"force", false}});
  ASSERT_TRUE(reply.has_value()) << reply.error();
  drain();  // the save's own notifications are all handled inside the window
  // The clock does not run by itself, so this step is what ends the window of one second.
  clock.advance(2s);
  write_file(root / "Daily" / "2024" / "03" / "2024-03-05.md", "theirs");
  EXPECT_TRUE(platform.wait_for("Daily/2024/03/2024-03-05.md", "modified"));
}

TEST_F(ServiceTest, OutsideChangeRightAfterAnOwnSaveIsReported) {
  // The clock does not move: only the file's bytes tell the own write from the outside change.
  struct Case {
    const char* command;
    Json args;
    std::string path;
  };
  // Each command is paired with the file it writes. A daily note's path comes from its date:
  // 2024-03-05 gives the folders 2024 and 03 below Daily.
  const Case cases[] = {
      {"save_daily_note", Json{{"date", "2024-03-05"}, {"content", "mine"}, {"force", false}}, "Daily/2024/03/2024-03-05.md"},
      {"save_workspace_file", Json{{"relativePath", "Notes/a.md"}, {"content", "mine"}, {"force", false}}, "Notes/a.md"},
      {"save_board_tasks", Json{{"tasks", Json::array()}}, ".kivo-daily/board.json"},
      {"save_native_settings", Json{{"theme", "light"}}, ".kivo-daily/settings.json"},
  };
  for (const Case& c : cases) {
    // Drops the events of the previous case, so the checks below speak about this one only.
    platform.clear();
    auto reply = invoke(c.command, c.args);
    ASSERT_TRUE(reply.has_value()) << c.command << ": " << reply.error();
    drain();
    // Shows that the save was silent, and also that the wait below cannot be met by an event the
    // save itself caused.
    EXPECT_FALSE(platform.has(c.path)) << c.path;
    write_file(root / c.path, "theirs");
    EXPECT_TRUE(platform.wait_for(c.path, "modified")) << c.path;
  }
}

TEST_F(ServiceTest, OutsideRemovalRightAfterAnOwnSaveAndRecreationAfterAnOwnDeleteAreReported) {
  auto saved = invoke("save_workspace_file", Json{{"relativePath", "a.md"}, {"content", "mine"}, {"force", false}});
  ASSERT_TRUE(saved.has_value()) << saved.error();
  drain();
  // The clock has not moved, so the save's mark is still fresh. It stands for a file with the
  // saved bytes, though, and a missing file is not that.
  fs::remove(root / "a.md");
  EXPECT_TRUE(platform.wait_for("a.md", "removed"));

  auto again = invoke("save_workspace_file", Json{{"relativePath", "b.md"}, {"content", "b"}, {"force", false}});
  ASSERT_TRUE(again.has_value()) << again.error();
  // The opposite case: after an own delete the expected state is that the file is absent, so a
  // file found there again is news even within the window.
  auto deleted = invoke("delete_workspace_file", Json{{"relativePath", "b.md"}});
  ASSERT_TRUE(deleted.has_value()) << deleted.error();
  drain();
  // Covers both the save and the delete of b.md, so the "created" event awaited below can come
  // only from the outside write.
  EXPECT_FALSE(platform.has("b.md"));
  write_file(root / "b.md", "back from elsewhere");
  EXPECT_TRUE(platform.wait_for("b.md", "created"));
}

TEST_F(ServiceTest, SyncToolsTemporaryFilesAndFoldersAreSilent) {
  fs::create_directories(root / "Notes");
  fs::create_directories(root / ".stfolder");
  fs::create_directories(root / ".stversions" / "Notes");
  write_file(root / ".stversions" / "Notes" / "a~20240305-101010.md", "old");
  write_file(root / "Notes" / "~syncthing~big.md.tmp", "partial");
  // The partial file appears and vanishes again, and neither step may be reported.
  fs::remove(root / "Notes" / "~syncthing~big.md.tmp");
  // One mebibyte (1 << 20 is 1,048,576 bytes), so that filling the temporary file is likely to
  // take more than one write.
  write_file(root / "Notes" / ".syncthing.big.md.tmp", std::string(1 << 20, 'x'));
  // The move leads from an ignored name to an ordinary one. Only the new path may be reported,
  // while other renames report both.
  fs::rename(root / "Notes" / ".syncthing.big.md.tmp", root / "Notes" / "big.md");
  write_file(root / "Notes" / ".Plan.md.~1a2b3c", "nextcloud part");
  ASSERT_TRUE(platform.wait_for("Notes/big.md", "modified"));
  // The wait above ends with the rename, but one more temporary file was written after it. The
  // drain makes sure that file has been handled too.
  drain();
  for (const auto& event : platform.events()) {
    const std::string& path = event.relative_path;
    // "Notes" is allowed but not demanded. Any other path fails, including the sync folders and
    // the old name of big.md.
    const bool expected = path == "Notes" || path == "Notes/big.md" || path.rfind("sentinel-", 0) == 0;
    EXPECT_TRUE(expected) << event.kind << " " << path;
  }
}

TEST_F(ServiceTest, BoardConflictCopyIsMergedAndTheBoardReported) {
  auto board = invoke("save_board_tasks", Json{{"tasks", Json::array({Json{{"id", "mine"},
                                                                          {"title", "Mine"},
                                                                          {"note", ""},
                                                                          {"ownerName", ""},
                                                                          {"ownerEmail", ""},
                                                                          {"status", "todo"},
                                                                          {"column", "col_todo"},
                                                                          {"sortOrder", 1},
                                                                          {"createdAt", 1},
                                                                          {"updatedAt", 1}}})}});
  ASSERT_TRUE(board.has_value()) << board.error();
  // Lets the notifications of the save pass first, so the board event awaited below belongs to the
  // merge.
  drain();
  const std::string copy = ".kivo-daily/board.sync-conflict-20240305-101010-ABCDEFG.json";
  write_file(root / copy, R"({"format":"kivo-daily-board","schemaVersion":1,"updatedAt":"1","tasks":[
    {"id":"theirs","title":"Theirs","note":"","ownerName":"","ownerEmail":"","status":"todo","column":"col_todo",
     "sortOrder":2,"createdAt":1,"updatedAt":1}]})");
  // The service writes the merged board itself, yet this write is reported: the interface still
  // holds the board without the added task.
  ASSERT_TRUE(platform.wait_for(".kivo-daily/board.json", "modified"));
  // Opens the folder anew, so the tasks come from the file on disk and not from anything the
  // service remembers.
  auto tasks = WorkspaceRepository::open(root)->read_board();
  ASSERT_TRUE(tasks.has_value()) << tasks.error().message;
  ASSERT_EQ(tasks->size(), 2u);
  EXPECT_EQ((*tasks)[0].id, "mine");
  EXPECT_EQ((*tasks)[1].id, "theirs");
  EXPECT_FALSE(fs::exists(root / copy));
  // The copy was created and then removed by the merge. Both must have been handled before its
  // silence can be checked.
  drain();
  EXPECT_FALSE(platform.has(copy));
}

TEST_F(ServiceTest, SettingsConflictCopyIsSetAsideAndTheInterfaceToldOnce) {
  const std::string copy = ".kivo-daily/settings (conflicted copy 2024-03-05 101010).json";
  write_file(root / copy, R"({"format":"kivo-daily-workspace"})");
  // Picks out the "conflict-kept" events, since the sentinel from drain() is recorded in the same
  // list.
  auto told = [&] {
    std::vector<WorkspaceChangeEvent> kept;
    for (const auto& event : platform.events()) {
      if (event.kind == "conflict-kept") kept.push_back(event);
    }
    return kept;
  };
  drain();  // the copy is settled on the watcher's thread before the sentinel's event
  const auto kept = told();
  // Must stop the test on failure, because kept[0] is read next.
  ASSERT_EQ(kept.size(), 1u);
  // The event names the new place in recovery, not the place where the copy appeared. Only the
  // beginning is compared, as the name goes on after ".conflict-copy.".
  EXPECT_EQ(kept[0].relative_path.rfind(".kivo-daily/recovery/settings (conflicted copy 2024-03-05 101010).json.conflict-copy.", 0), 0u)
      << kept[0].relative_path;
  EXPECT_TRUE(fs::exists(root / kept[0].relative_path));
  EXPECT_FALSE(fs::exists(root / copy));
  EXPECT_FALSE(platform.has(copy));
  // Unlike a board copy, a settings copy is not merged, so the settings file itself must not
  // change.
  EXPECT_FALSE(platform.has(".kivo-daily/settings.json"));
}

// Does without the fixture, whose service is already watching when the test body begins. Here the
// copy has to be in place before set_root.
TEST(ServiceStart, CopiesLeftWhileNotWatchingAreSettledWhenTheWorkspaceBecomesActive) {
  test::TempDir unwatched;
  auto made = WorkspaceRepository::initialize(unwatched.path());
  ASSERT_TRUE(made.has_value()) << made.error().message;
  const fs::path root = made->root();
  const std::string copy = ".kivo-daily/migration.sync-conflict-20240305-101010-ABCDEFG.json";
  write_file(root / copy, "{}");
  WorkspaceService other;
  test::TestPlatform other_platform;
  ASSERT_TRUE(other.set_root(root, other_platform).has_value());
  EXPECT_FALSE(fs::exists(root / copy));
  const auto events = other_platform.events();
  // There is no wait before this check: the copy must be settled and the event delivered by the
  // time set_root returns.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "conflict-kept");
  EXPECT_EQ(events[0].relative_path.rfind(".kivo-daily/recovery/migration.sync-conflict-20240305-101010-ABCDEFG.json.conflict-copy.", 0), 0u)
      << events[0].relative_path;
}

TEST_F(ServiceTest, OwnWriteWindowIsOneSecond) {
  const fs::path note = root / "note.md";
  struct Case {
    std::chrono::milliseconds age;
    bool reported;
  };
  // The limit itself lies outside the window: a mark 999 ms old still silences the write, one of
  // exactly 1000 ms no longer does.
  for (const Case& c : {Case{0ms, false}, Case{999ms, false}, Case{1000ms, true}, Case{1500ms, true}}) {
    platform.clear();
    // Marked without bytes, so the content "x" plays no part and the age of the mark alone
    // decides.
    service.mark_write(note);
    clock.advance(c.age);
    write_file(note, "x");
    drain();
    EXPECT_EQ(platform.has("note.md"), c.reported) << c.age.count() << " ms";
    clock.advance(2s);  // let the mark expire before the next case
  }
}

TEST_F(ServiceTest, MarksCompareWholePathComponents) {
  // The ".." is not resolved, so the mark keeps the components Notes, .., Notes, a.md and does not
  // match the event for Notes/a.md.
  service.mark_write(root / "Notes" / ".." / "Notes" / "a.md");  // not the same components
  service.mark_write(root / "b.md");
  service.mark_write(root / "Notes" / "." / "c.md");  // an inner "." names the same file
  // Joined as text to get the double slash in. Iterating over a path skips repeated separators, so
  // the components are the same as those of Notes/d.md.
  service.mark_write(fs::path(root.native() + "/Notes//d.md"));
  fs::create_directories(root / "Notes");
  write_file(root / "Notes" / "a.md", "x");
  write_file(root / "b.md", "x");
  // Begins with the marked name b.md when compared as text, but its last component is a different
  // one, so it must be reported.
  write_file(root / "b.md.bak", "x");
  write_file(root / "Notes" / "c.md", "x");
  write_file(root / "Notes" / "d.md", "x");
  // A document saved under a spelling with an inner "." is still the application's own write.
  auto saved = invoke("save_workspace_file",
                      Json{{"relativePath", "Notes/./e.md"}, {"content", "e"}, {"force", false}});
  ASSERT_TRUE(saved.has_value()) << saved.error();
  drain();
  EXPECT_TRUE(platform.has("Notes/a.md"));
  EXPECT_FALSE(platform.has("b.md"));
  EXPECT_TRUE(platform.has("b.md.bak"));
  EXPECT_FALSE(platform.has("Notes/c.md"));
  EXPECT_FALSE(platform.has("Notes/d.md"));
  EXPECT_FALSE(platform.has("Notes/e.md"));
}

TEST_F(ServiceTest, TemporaryRecoveryAndCacheFilesAreSilentButOtherInternalFilesAreNot) {
  fs::create_directories(root / ".kivo-daily" / "recovery");
  fs::create_directories(root / ".kivo-daily" / "cache" / "deep");
  fs::create_directories(root / "Notes");
  write_file(root / "Notes" / ".a.md.kivo-tmp-1-2-3", "t");
  write_file(root / ".kivo-daily" / "recovery" / "a.md.save.1.bak", "r");
  write_file(root / ".kivo-daily" / "cache" / "deep" / "c.bin", "c");
  write_file(root / ".kivo-daily" / "board.json", "{}");
  // Shares the beginning "recovery" with the ignored folder without lying in it. A prefix test
  // without the closing slash would silence it.
  write_file(root / ".kivo-daily" / "recoveryish.json", "{}");
  drain();
  EXPECT_TRUE(platform.has(".kivo-daily/board.json", "modified"));
  EXPECT_TRUE(platform.has(".kivo-daily/recoveryish.json"));
  for (const auto& event : platform.events()) {
    EXPECT_EQ(event.relative_path.find(".kivo-tmp-"), std::string::npos) << event.relative_path;
    EXPECT_NE(event.relative_path.rfind(".kivo-daily/recovery/", 0), 0u) << event.relative_path;
    EXPECT_NE(event.relative_path.rfind(".kivo-daily/cache/", 0), 0u) << event.relative_path;
  }
}

TEST_F(ServiceTest, BoardEditedOutsideAfterAnOwnSaveIsReported) {
  auto board = invoke("save_board_tasks", Json{{"tasks", Json::array()}});
  ASSERT_TRUE(board.has_value()) << board.error();
  drain();
  EXPECT_FALSE(platform.has(".kivo-daily/board.json"));
  // Past the window of one second. This matters because the bytes written below are the same as
  // those the save wrote.
  clock.advance(3s);
  std::string text;
  {
    // The inner block closes the input before write_file truncates the same file. The empty braces
    // stand for the end iterator, so the whole file is read.
    std::ifstream in(root / ".kivo-daily" / "board.json");
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  write_file(root / ".kivo-daily" / "board.json", text);
  EXPECT_TRUE(platform.wait_for(".kivo-daily/board.json", "modified"));
}

TEST_F(ServiceTest, FolderCreatedOutsideWithFilesReportsThem) {
  test::TempDir outside;
  fs::create_directories(outside / "Project" / "Ideas");
  write_file(outside / "Project" / "plan.md", "p");
  write_file(outside / "Project" / "Ideas" / "one.md", "1");
  // One rename brings in the whole tree, and nothing inside is written after it arrives. Events
  // for the files therefore show that the service looks into a new folder.
  fs::rename(outside / "Project", root / "Project");
  EXPECT_TRUE(platform.wait_for("Project/plan.md", "created"));
  EXPECT_TRUE(platform.wait_for("Project/Ideas/one.md", "created"));

  fs::create_directories(root / "Fresh" / "a" / "b");
  write_file(root / "Fresh" / "a" / "b" / "quick.md", "q");
  // No kind is asked for: the file may be written before or after the watcher gets to its folder,
  // and the test accepts either outcome.
  EXPECT_TRUE(platform.wait_for("Fresh/a/b/quick.md"));
}

TEST_F(ServiceTest, DailyCopiesAreNotMarkedSoBothAreReported) {
  for (int i = 0; i < 2; ++i) {
    auto reply = invoke("save_daily_copy", Json{{"date", "2024-03-05"}, {"content", "mine " + std::to_string(i)}});
    ASSERT_TRUE(reply.has_value()) << reply.error();
  }
  EXPECT_TRUE(platform.wait_for("Daily/2024/03/2024-03-05 (copy).md"));
  EXPECT_TRUE(platform.wait_for("Daily/2024/03/2024-03-05 (copy 2).md"));
  // There was no note for this date, and saving a copy must not make one.
  EXPECT_FALSE(platform.has("Daily/2024/03/2024-03-05.md"));
}

TEST_F(ServiceTest, AfterSetRootElsewhereTheOldFolderIsSilent) {
  test::TempDir other;
  auto repository = WorkspaceRepository::initialize(other.path());
  ASSERT_TRUE(repository.has_value()) << repository.error().message;
  ASSERT_TRUE(service.set_root(other.path(), platform).has_value());
  EXPECT_EQ(*service.root(), repository->root());

  write_file(root / "old-folder.md", "x");
  write_file(repository->root() / "new-folder.md", "x");
  // drain() would not do here, as it writes below root, which is no longer watched. The event from
  // the new folder takes the place of the sentinel.
  ASSERT_TRUE(platform.wait_for("new-folder.md"));
  EXPECT_FALSE(platform.has("old-folder.md"));
}

TEST_F(ServiceTest, FailedSetRootKeepsThePreviousWorkspaceWatched) {
  auto failed = service.set_root(dir / "missing", platform);
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().message.find("No such file or directory"), std::string::npos) << failed.error().message;
  // The new root is taken over only on success, so a failed call leaves both the path and the
  // watching as they were.
  EXPECT_EQ(*service.root(), root);
  write_file(root / "still.md", "x");
  EXPECT_TRUE(platform.wait_for("still.md", "created"));
}

TEST_F(ServiceTest, SetRootResolvesLinks) {
  test::TempDir links;
  fs::create_directory_symlink(root, links / "link");
  ASSERT_TRUE(service.set_root(links / "link", platform).has_value());
  // The service keeps the folder the link leads to, not the link's own path, so files written
  // under the real root still get the right relative path.
  EXPECT_EQ(*service.root(), root);
  write_file(root / "through.md", "x");
  EXPECT_TRUE(platform.wait_for("through.md", "created"));
}

}  // namespace
}  // namespace kivo
