// Conflict copies of the internal files: the board merge by task id, and what settling a copy
// leaves on disk.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "workspace/atomic_write.hpp"
#include "workspace/records_json.hpp"
#include "workspace/sync_conflicts.hpp"
#include "workspace/workspace.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;

Task task(std::string id, double updated_at = 1, std::string title = "") {
  Task t;
  t.id = std::move(id);
  // The id is read back from `t.id` because the parameter was moved from two lines above. An empty
  // title becomes a default one, so `task("a")` is titled "Title a"; the expected strings in the
  // tests below rely on that.
  t.title = title.empty() ? "Title " + t.id : std::move(title);
  t.status = "todo";
  t.column = "col_todo";
  t.sort_order = 1;
  t.created_at = 1;
  t.updated_at = updated_at;
  return t;
}

// Reduces each task to "id:title" and keeps the order, so one comparison shows which version of a
// task won and where it stands. Other fields, such as `updated_at`, are not compared.
std::vector<std::string> described(const std::vector<Task>& tasks) {
  std::vector<std::string> out;
  for (const Task& t : tasks) out.push_back(t.id + ":" + t.title);
  return out;
}

TEST(BoardMerge, EveryTaskOfBothIsKeptAndTheLaterEditWins) {
  struct Case {
    const char* name;
    std::vector<Task> current;
    std::vector<Task> other;
    std::vector<std::string> merged;
  };
  // The expected lists also fix the order: current tasks keep their places, and tasks found only
  // in the copy follow in the copy's order. So current {b} merged with {a, b} gives b, a. For a
  // shared id only a strictly greater `updated_at` replaces the current task: 9 beats 5, while 5
  // against 5 keeps "mine".
  const std::vector<Case> cases = {
      {"a task added on each side", {task("a"), task("b")}, {task("a"), task("c")}, {"a:Title a", "b:Title b", "c:Title c"}},
      {"the later edit of the same task wins", {task("a", 5, "mine")}, {task("a", 9, "theirs")}, {"a:theirs"}},
      {"an older edit elsewhere loses", {task("a", 9, "mine")}, {task("a", 5, "theirs")}, {"a:mine"}},
      {"a tie keeps the current task", {task("a", 5, "mine")}, {task("a", 5, "theirs")}, {"a:mine"}},
      {"a task deleted here comes back from the copy", {task("b")}, {task("a"), task("b")}, {"b:Title b", "a:Title a"}},
      {"an empty copy changes nothing", {task("a"), task("b")}, {}, {"a:Title a", "b:Title b"}},
      {"an empty board takes the copy's tasks in order", {}, {task("z"), task("y")}, {"z:Title z", "y:Title y"}},
  };
  for (const Case& c : cases) {
    // The case name is streamed so that a failure tells which row broke, as the loop shares a
    // single expectation.
    EXPECT_EQ(described(merge_board_tasks(c.current, c.other)), c.merged) << c.name;
  }
}

// The result names the internal file a copy belongs to, or is empty when the path is no such copy.
// Both the folder and the name have to match.
TEST(BoardMerge, InternalConflictCopyNames) {
  EXPECT_EQ(internal_conflict_copy(".kivo-daily/board.sync-conflict-20240305-101010-ABCDEFG.json"), InternalFile::Board);
  EXPECT_EQ(internal_conflict_copy(".kivo-daily/board (conflicted copy 2024-03-05 101010).json"), InternalFile::Board);
  EXPECT_EQ(internal_conflict_copy(".kivo-daily/board (Ann's conflicted copy 2024-03-05).json"), InternalFile::Board);
  EXPECT_EQ(internal_conflict_copy(".kivo-daily/settings.sync-conflict-20240305-101010-ABCDEFG.json"),
            InternalFile::Settings);
  EXPECT_EQ(internal_conflict_copy(".kivo-daily/migration.sync-conflict-20240305-101010-ABCDEFG.json"),
            InternalFile::Migration);
  // From here on each path misses one condition: the plain board file has no conflict marker,
  // `Notes` is another folder, `recovery` lies one level too deep, and `notes` is not an internal
  // file although its marker is well formed.
  EXPECT_EQ(internal_conflict_copy(".kivo-daily/board.json"), std::nullopt);
  EXPECT_EQ(internal_conflict_copy("Notes/board.sync-conflict-20240305-101010-ABCDEFG.json"), std::nullopt);
  EXPECT_EQ(internal_conflict_copy(".kivo-daily/recovery/board.sync-conflict-20240305-101010-ABCDEFG.json"),
            std::nullopt);
  EXPECT_EQ(internal_conflict_copy(".kivo-daily/notes.sync-conflict-20240305-101010-ABCDEFG.json"), std::nullopt);
}

// Gives each test its own temporary folder with a freshly initialized workspace. Tests place files
// through `dir`, behind the repository's back, the way a sync tool would, and then check both what
// the repository reads and what is on disk.
class SettleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = WorkspaceRepository::initialize(dir.path());
    // A fatal failure in `SetUp` makes GoogleTest skip the test body, so tests may dereference
    // `repository` without checking it.
    ASSERT_TRUE(made.has_value()) << made.error().message;
    repository.emplace(std::move(*made));
  }

  // Serializes a complete board, so the file can be parsed as one, unlike the partial text some
  // tests write by hand. The path is free to choose; one test uses it to put `board.json` itself
  // in place.
  void write_board_copy(const std::string& relative, const std::vector<Task>& tasks) {
    BoardFile board;
    board.updated_at = "1";
    board.tasks = tasks;
    dir.write(relative, *json_file_bytes(to_json(board)));
  }

  std::vector<std::string> recovery_names() const {
    std::vector<std::string> names;
    // This iterator throws if the recovery folder does not exist, and it yields entries in no
    // particular order, so callers should sort the names or only count them.
    for (const auto& entry : fs::directory_iterator(dir / ".kivo-daily/recovery")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Declared before `repository` so that it is destroyed after it, since members are destroyed in
  // reverse order.
  test::TempDir dir;
  std::optional<WorkspaceRepository> repository;
};

TEST_F(SettleTest, BoardCopyIsMergedIntoTheBoardAndMovedToRecovery) {
  ASSERT_TRUE(repository->write_board({task("a"), task("shared", 5, "old")}));
  const std::string copy = ".kivo-daily/board.sync-conflict-20240305-101010-ABCDEFG.json";
  write_board_copy(copy, {task("shared", 9, "new"), task("b")});
  // Read before settling, because the copy is gone from this path afterwards and its bytes are
  // needed to check the recovered file.
  const std::string copy_bytes = dir.read(copy);

  // The result has two layers. The outer one holds an error if settling failed; the inner one is
  // empty when there was nothing to settle for now. Only when both are present are `board_changed`
  // and `recovered` available.
  auto settled = settle_internal_conflict_copy(*repository, copy);
  ASSERT_TRUE(settled.has_value()) << settled.error().message;
  ASSERT_TRUE(settled->has_value());
  EXPECT_TRUE((*settled)->board_changed);
  // "shared" is replaced where it stood, as 9 is later than 5, and "b" is appended, being only in
  // the copy.
  EXPECT_EQ(described(*repository->read_board()), (std::vector<std::string>{"a:Title a", "shared:new", "b:Title b"}));
  EXPECT_FALSE(dir.exists(copy));
  // `rfind` with position 0 can match only at the start, so this is a prefix check. Whatever
  // follows the last dot of the prefix is left open.
  EXPECT_EQ((*settled)->recovered.rfind(".kivo-daily/recovery/board.sync-conflict-20240305-101010-ABCDEFG.json.conflict-copy.", 0), 0u)
      << (*settled)->recovered;
  EXPECT_EQ(dir.read((*settled)->recovered), copy_bytes);

  // Settled once: a second call finds nothing.
  auto again = settle_internal_conflict_copy(*repository, copy);
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->has_value());
}

TEST_F(SettleTest, BoardCopyThatAddsNothingLeavesTheBoardFileAlone) {
  ASSERT_TRUE(repository->write_board({task("a", 9)}));
  const std::string before = dir.read(".kivo-daily/board.json");
  const std::string copy = ".kivo-daily/board (conflicted copy 2024-03-05 101010).json";
  write_board_copy(copy, {task("a", 3)});
  auto settled = settle_internal_conflict_copy(*repository, copy);
  ASSERT_TRUE(settled.has_value() && settled->has_value());
  EXPECT_FALSE((*settled)->board_changed);
  // Compares bytes, not tasks: a rewrite with the same tasks but a new `updated_at` for the board
  // would fail here. The copy is still moved away, although it contributed nothing.
  EXPECT_EQ(dir.read(".kivo-daily/board.json"), before);
  EXPECT_FALSE(dir.exists(copy));
}

TEST_F(SettleTest, BoardCopyThatIsNotABoardYetWaitsInPlace) {
  ASSERT_TRUE(repository->write_board({task("a")}));
  const std::string before = dir.read(".kivo-daily/board.json");
  const std::string copy = ".kivo-daily/board (Ann's conflicted copy 2024-03-05).json";
  // An empty file and JSON cut off inside a key stand for a copy that is still being written. Both
  // must give success with an empty inner result, not an error, and leave both files untouched so
  // that a later call can try again.
  for (const char* partial : {"", "{ \"format\": \"kivo-daily-board\", \"sche"}) {
    dir.write(copy, partial);
    auto early = settle_internal_conflict_copy(*repository, copy);
    ASSERT_TRUE(early.has_value());
    EXPECT_FALSE(early->has_value());
    EXPECT_EQ(dir.read(copy), partial);
    EXPECT_EQ(dir.read(".kivo-daily/board.json"), before);
  }
  // The same path now holds a whole board, so the next call merges it; the earlier attempts must
  // not have marked the copy as done.
  write_board_copy(copy, {task("b")});
  auto settled = settle_internal_conflict_copy(*repository, copy);
  ASSERT_TRUE(settled.has_value() && settled->has_value());
  EXPECT_EQ(described(*repository->read_board()), (std::vector<std::string>{"a:Title a", "b:Title b"}));
}

TEST_F(SettleTest, DamagedCurrentBoardKeepsTheCopyInPlace) {
  dir.write(".kivo-daily/board.json", "{ damaged");
  const std::string copy = ".kivo-daily/board.sync-conflict-20240305-101010-ABCDEFG.json";
  write_board_copy(copy, {task("b")});
  auto settled = settle_internal_conflict_copy(*repository, copy);
  // An unreadable current board is an error, whereas an unreadable copy merely waits. The copy has
  // to stay, and the damaged bytes must not be replaced by a board built from the copy alone.
  EXPECT_FALSE(settled.has_value());
  EXPECT_TRUE(dir.exists(copy));
  EXPECT_EQ(dir.read(".kivo-daily/board.json"), "{ damaged");
}

TEST_F(SettleTest, CopyWaitsWhileTheCurrentFileIsBeingSwapped) {
  // The sync tool renamed board.json to the copy and has not put the other version in place yet.
  const std::string copy = ".kivo-daily/board.sync-conflict-20240305-101010-ABCDEFG.json";
  // Works because initializing the workspace already created `board.json`; the rename would throw
  // otherwise.
  fs::rename(dir / ".kivo-daily/board.json", dir / copy);
  auto early = settle_internal_conflict_copy(*repository, copy);
  ASSERT_TRUE(early.has_value());
  EXPECT_FALSE(early->has_value());
  EXPECT_TRUE(dir.exists(copy));
  // Settling must not create a board of its own while the file is missing, even though the copy is
  // a complete one.
  EXPECT_FALSE(dir.exists(".kivo-daily/board.json"));

  // Plays the sync tool's second step by writing `board.json`, not another copy. With a current
  // file present again, the same call goes through.
  write_board_copy(".kivo-daily/board.json", {task("b")});
  auto settled = settle_internal_conflict_copy(*repository, copy);
  ASSERT_TRUE(settled.has_value() && settled->has_value());
  EXPECT_FALSE(dir.exists(copy));
}

TEST_F(SettleTest, SettingsAndMigrationCopiesLeaveTheCurrentFileAndGoToRecovery) {
  ASSERT_TRUE(repository->write_settings("Current", "light"));
  const std::string settings_before = dir.read(".kivo-daily/settings.json");
  const std::string migration_before = dir.read(".kivo-daily/migration.json");
  for (const std::string copy : {".kivo-daily/settings.sync-conflict-20240305-101010-ABCDEFG.json",
                                 ".kivo-daily/migration (conflicted copy 2024-03-05 101010).json"}) {
    // The content is arbitrary JSON, since these copies are not merged: the bytes must arrive in
    // recovery exactly as written.
    dir.write(copy, R"({"other": true})");
    auto settled = settle_internal_conflict_copy(*repository, copy);
    ASSERT_TRUE(settled.has_value() && settled->has_value()) << copy;
    EXPECT_FALSE(dir.exists(copy));
    EXPECT_EQ(dir.read((*settled)->recovered), R"({"other": true})");
  }
  EXPECT_EQ(dir.read(".kivo-daily/settings.json"), settings_before);
  EXPECT_EQ(dir.read(".kivo-daily/migration.json"), migration_before);
  // One entry for each copy shows that the second did not overwrite the first and that nothing
  // else was put there.
  EXPECT_EQ(recovery_names().size(), 2u);
}

TEST_F(SettleTest, CopiesInTheInternalFolderAreFound) {
  dir.write(".kivo-daily/board.sync-conflict-20240305-101010-ABCDEFG.json", "{}");
  dir.write(".kivo-daily/settings (Ann's conflicted copy 2024-03-05).json", "{}");
  // Has a valid conflict marker but belongs to no internal file, so the search must leave it out.
  dir.write(".kivo-daily/notes.sync-conflict-20240305-101010-ABCDEFG.json", "{}");
  auto found = internal_conflict_copies(repository->root());
  // Sorted so that the comparison does not depend on the order in which the folder is listed. The
  // paths found are relative to the root and include the folder.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{".kivo-daily/board.sync-conflict-20240305-101010-ABCDEFG.json",
                                             ".kivo-daily/settings (Ann's conflicted copy 2024-03-05).json"}));
}

}  // namespace
}  // namespace kivo
