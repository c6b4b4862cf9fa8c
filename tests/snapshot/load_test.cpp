// Loading the whole Workspace: load_snapshot and the command load_workspace_snapshot.
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/command_table.hpp"
#include "platform/fault_file_system.hpp"
#include "snapshot/snapshot_fixture.hpp"
#include "workspace/atomic_write.hpp"
#include "workspace/snapshot.hpp"
#include "workspace/text.hpp"

namespace kivo {
namespace {

using test::note_relative;

// Adds nothing to WorkspaceTest: the empty subclass only gives these tests a suite name of their
// own.
class LoadSnapshot : public test::WorkspaceTest {};

// The explicit empty check is needed because all_of is true for an empty range. Signs, points and
// spaces fail as well: "1700000000" passes, "-1" and "1.5" do not.
bool decimal_seconds(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

TEST_F(LoadSnapshot, WorkspaceWithoutDailyFolderHasNoNotes) {
  // remove_all does not fail on a missing folder, so the test holds whether or not the fixture
  // made Daily.
  std::filesystem::remove_all(root() / "Daily");
  auto data = load_snapshot(repository());
  ASSERT_TRUE(data) << data.error().message;
  EXPECT_TRUE(data->daily_notes.empty());
  // Nothing in this test creates the second path, so the load must not depend on it existing.
  auto native = load_native_snapshot(repository(), root().parent_path() / "elsewhere");
  ASSERT_TRUE(native) << native.error().message;
  EXPECT_TRUE(native->daily_revisions.empty());
}

TEST_F(LoadSnapshot, OnlyNotesAtTheirOwnPlaceAreDailyNotes) {
  write_note("2024-03-05", "the note");
  // A daily note must stand at Daily/YYYY/MM/YYYY-MM-DD.md, with year and month folders that agree
  // with its name. Each path here breaks that rule in one way.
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
  for (const auto& path : documents_only) write(path, "the note");

  auto native = load_native_snapshot(repository(), root() / "nowhere");
  ASSERT_TRUE(native) << native.error().message;
  // Comparing the whole map catches an extra note as well as a missing one: accepting 2024-02-30,
  // for example, would add a second key.
  EXPECT_EQ(native->data.daily_notes, (std::map<std::string, std::string>{{"2024-03-05", "the note"}}));
  // The listing is wider than the notes: a file refused as a daily note must still appear among
  // the documents.
  for (const auto& path : documents_only) {
    EXPECT_NE(std::find(native->files.begin(), native->files.end(), path), native->files.end()) << path;
  }
  EXPECT_TRUE(std::is_sorted(native->files.begin(), native->files.end()));
  // The revisions are a sequence of pairs, not a map. Three of the files above also carry the date
  // 2024-03-05 and the same text, which the map comparison could fold into one entry; the count
  // here would show them.
  ASSERT_EQ(native->daily_revisions.size(), 1u);
  EXPECT_EQ(native->daily_revisions[0].first, "2024-03-05");
  EXPECT_EQ(native->daily_revisions[0].second, hash_bytes("the note"));
}

TEST_F(LoadSnapshot, DecodesOtherEncodingsAndLeavesOutUndecodableNotes) {
  write_note("2024-01-01", test::kUtf16LeHello);
  write_note("2024-01-02", std::string("\xEF\xBB\xBF") + "with mark");
  // The bytes 0xFF and 0xFE never occur in UTF-8, and in the middle of the text they are no byte
  // order mark.
  write_note("2024-01-03", std::string("bad \xFF\xFE bytes"));
  // An empty note is still a note: it must come back as an entry with empty text, unlike the
  // undecodable one, which has no entry.
  write_note("2024-01-04", "");

  auto native = load_native_snapshot(repository(), root());
  ASSERT_TRUE(native) << native.error().message;
  EXPECT_EQ(native->data.daily_notes,
            (std::map<std::string, std::string>{{"2024-01-01", "Hi"}, {"2024-01-02", "with mark"}, {"2024-01-04", ""}}));
  // The undecodable note is still a listed document.
  EXPECT_NE(std::find(native->files.begin(), native->files.end(), note_relative("2024-01-03")), native->files.end());
  std::map<std::string, std::string> revisions(native->daily_revisions.begin(), native->daily_revisions.end());
  EXPECT_EQ(revisions.size(), 3u);
  // The revision hashes the bytes as stored, here UTF-16, not the decoded "Hi". Hashing the
  // decoded text would give a value that does not match the file.
  EXPECT_EQ(revisions.at("2024-01-01"), hash_bytes(test::kUtf16LeHello));
  EXPECT_EQ(revisions.count("2024-01-03"), 0u);
}

TEST_F(LoadSnapshot, MissingSettingsFailsWithTheFileSystemMessage) {
  std::filesystem::remove(root() / ".kivo-daily" / "settings.json");
  auto data = load_snapshot(repository());
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().kind, ErrorKind::NotFound);
  // The expected text is built from ENOENT by the same helper, so the test does not depend on the
  // wording of the message.
  EXPECT_EQ(data.error().message, error_from_errno(ENOENT).message);
}

TEST_F(LoadSnapshot, InvalidBoardFails) {
  // The JSON is well formed, so the load has to reject what it says rather than its syntax.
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
  // The document fails on every read, so the successful load that follows proves it was listed
  // without being opened. It also shows that the Workspace loads with the faults installed, which
  // leaves the note as the only cause of the later failure.
  faults->fail(FsOp::ReadFile, EIO).on(root() / "Notes" / "unreadable.md").always();
  ASSERT_TRUE(load_snapshot(repository()));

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
  // The file keeps "on disk" while the read answers other bytes, so text and hash must both follow
  // what was read.
  faults->read_returns("what the load read").on(root() / note_relative("2024-05-05"));
  auto native = load_native_snapshot(repository(), root());
  ASSERT_TRUE(native) << native.error().message;
  EXPECT_EQ(native->data.daily_notes.at("2024-05-05"), "what the load read");
  ASSERT_EQ(native->daily_revisions.size(), 1u);
  EXPECT_EQ(native->daily_revisions[0].second, hash_bytes("what the load read"));
}

TEST_F(LoadSnapshot, BuildsTheNativeRecordWhateverWasSavedBefore) {
  ASSERT_TRUE(repository().write_settings("  My Space  ", "light"));
  ASSERT_TRUE(repository().write_board({test::make_task("a"), test::make_task("b")}));
  auto data = load_snapshot(repository());
  ASSERT_TRUE(data) << data.error().message;
  EXPECT_EQ(data->schema_version, 1u);
  EXPECT_EQ(data->settings.theme, "light");
  EXPECT_EQ(data->workspace.name, "My Space");
  // write_settings took only a name and a theme, so the storage mode and the migration record are
  // filled in by the load itself.
  EXPECT_EQ(data->workspace.storage_mode, "native");
  EXPECT_EQ(data->migration.status, "complete");
  EXPECT_TRUE(data->migration.source_keys.empty());
  // The value is a time and changes from run to run, so only its form can be checked.
  EXPECT_TRUE(decimal_seconds(data->migration.copied_at)) << data->migration.copied_at;
  EXPECT_TRUE(decimal_seconds(data->updated_at)) << data->updated_at;
  ASSERT_EQ(data->tasks.size(), 2u);
  // Tasks keep the order of the board: "a" was written first, so index 1 is "b".
  EXPECT_EQ(data->tasks[1].id, "b");
}

TEST_F(LoadSnapshot, CommandAnswersTheNativeSnapshotInKeyOrder) {
  write_note("2024-03-05", "text");
  write("Notes/a.md", "doc");
  // The default Workspace is home/Documents/Kivo Daily: make the Workspace be exactly that.
  auto home = dir.path() / "home";
  std::filesystem::create_directories(home / "Documents");
  // Only the parent folder was created above, because the link itself has to take the name "Kivo
  // Daily".
  std::filesystem::create_directory_symlink(root(), home / "Documents" / "Kivo Daily");

  test::HomePlatform platform(home);
  ASSERT_TRUE(service.set_root(root(), platform));
  CommandContext context{service, platform};
  auto reply = command_table().invoke("load_workspace_snapshot", Json::object(), context);
  ASSERT_TRUE(reply) << reply.error();
  std::vector<std::string> keys;
  for (const auto& [key, value] : reply->items()) keys.push_back(key);
  // This order is not alphabetical, so it holds only while Json keeps insertion order. A new reply
  // field must be added here at its own position.
  EXPECT_EQ(keys, (std::vector<std::string>{"data", "workspacePath", "defaultPath", "isDefault", "files",
                                            "dailyRevisions"}));
  EXPECT_EQ((*reply)["workspacePath"], root().string());
  EXPECT_EQ((*reply)["defaultPath"], (home / "Documents" / "Kivo Daily").string());
  // The two paths differ as text, since one is the link and the other its target. The answer is
  // still true, so the comparison must look at the folder they lead to.
  EXPECT_EQ((*reply)["isDefault"], true);
  // The Workspace also holds board.json and settings.json below .kivo-daily, which must not appear
  // among the files.
  EXPECT_EQ((*reply)["files"], Json::array({"Daily/2024/03/2024-03-05.md", "Notes/a.md"}));
  EXPECT_EQ((*reply)["dailyRevisions"], Json::object({{"2024-03-05", hash_bytes("text")}}));
  EXPECT_EQ((*reply)["data"]["dailyNotes"], Json::object({{"2024-03-05", "text"}}));
  EXPECT_EQ((*reply)["data"]["workspace"]["storageMode"], "native");

  // The service still has its active Workspace; only the home folder is gone. The command fails
  // all the same, since its reply has to name the default path.
  test::HomePlatform homeless(std::nullopt);
  CommandContext without_home{service, homeless};
  auto failed = command_table().invoke("load_workspace_snapshot", Json::object(), without_home);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No home folder could be found.");
}

// set_root is never called on this service. The platform has no home folder either, so the message
// also shows which of the two failures is reported.
TEST(LoadSnapshotCommand, WithoutActiveWorkspaceFails) {
  WorkspaceService service;
  test::HomePlatform platform(std::nullopt);
  CommandContext context{service, platform};
  auto reply = command_table().invoke("load_workspace_snapshot", Json::object(), context);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "No Workspace is active.");
}

}  // namespace
}  // namespace kivo
