/*
 * Runs the workspace repository against temporary folders: date and task validation, path
 * building, initialization, and the reading and writing of the board, settings and migration JSON.
 * Most tests put exact bytes on disk through TempDir, call one repository member, then compare
 * both the returned error and the bytes left behind, so a refusal that still altered a file would
 * fail. Initialization has to succeed before a test can snapshot all three JSON files with
 * json_files(). Single operations are made to fail by installing a FaultFileSystem, and the last
 * test records the callback given to open() to compare its order with the state of the disk.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "testing/fault_file_system.hpp"
#include "support/temp_dir.hpp"
#include "workspace/atomic_write.hpp"
#include "workspace/records_json.hpp"
#include "workspace/workspace.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// With its default arguments this yields a task that passes validation, so a case spells out only
// the field it is about. The title is built from t.id because the parameter has already been moved
// from; id "a" gives "Title a".
Task task(std::string id, std::string status = "todo", std::string column = "col_todo", double order = 1) {
  Task t;
  t.id = std::move(id);
  t.title = "Title " + t.id;
  t.status = std::move(status);
  t.column = std::move(column);
  t.sort_order = order;
  t.created_at = 1700000000000;
  t.updated_at = 1700000000001;
  return t;
}

// These are relative to the temp folder, so they fit only tests where that folder is itself the
// workspace root. The last test puts its root one level down, in ws, and builds its paths from
// there.
const char* const kBoard = ".kivo-daily/board.json";
const char* const kSettings = ".kivo-daily/settings.json";
const char* const kMigration = ".kivo-daily/migration.json";

// Joins raw text without escaping or checking it, so a case can hold a wrong version or a repeated
// member. The tasks argument must be a complete JSON array, and extra must bring its own leading
// comma, as in ,"extra":{"x":1}.
std::string board_json(std::string_view format, int version, std::string_view tasks = "[]",
                       std::string_view extra = "") {
  return "{\"format\":\"" + std::string(format) + "\",\"schemaVersion\":" + std::to_string(version) +
         ",\"updatedAt\":\"1\",\"tasks\":" + std::string(tasks) + std::string(extra) + "}";
}

// The sort order is passed as text and pasted unquoted, which lets a case use a number such as
// 1e999 that no double could carry into the helper.
std::string task_json(std::string_view id, std::string_view status = "todo", std::string_view sort = "1") {
  return "{\"id\":\"" + std::string(id) + "\",\"title\":\"\",\"note\":\"\",\"ownerName\":\"\",\"ownerEmail\":\"\","
         "\"status\":\"" + std::string(status) + "\",\"column\":\"col_todo\",\"sortOrder\":" + std::string(sort) +
         ",\"createdAt\":1,\"updatedAt\":2}";
}

// GoogleTest builds a new fixture object for each test, so every test starts in its own folder and
// none sees files left by another.
class Repository : public testing::Test {
 protected:
  // Throws instead of using ASSERT because the fatal assertion macros need a function returning
  // void, and this one hands back the repository. It can be called again on the same folder as
  // long as the files there are valid; a damaged one makes it throw.
  WorkspaceRepository init() {
    auto repo = WorkspaceRepository::initialize(dir.path());
    if (!repo) throw std::runtime_error("initialize failed: " + repo.error().message);
    return *repo;
  }
  // Returns whole file contents keyed by path, so two snapshots can be compared with one equality
  // check. Take it only once all three files exist, normally after init().
  std::map<std::string, std::string> json_files() const {
    return {{kBoard, dir.read(kBoard)}, {kSettings, dir.read(kSettings)}, {kMigration, dir.read(kMigration)}};
  }
  TempDir dir;
};

// Validation has two stages with separate messages. The shape is judged first, so "2024-2-29" is a
// format error, while "2024-99-99" has the right shape and fails as a date that does not exist.
TEST(ValidateDate, Table) {
  const std::string format = "Daily date must use YYYY-MM-DD.";
  const std::string unreal = "Daily date is not a real calendar date.";
  // An empty second value means the date is accepted. The leap years cover each branch of the
  // Gregorian rule: 2024 divides by 4, 1900 and 2100 divide by 100 but not by 400 and so have no
  // 29 February, and 2000 and 0000 divide by 400 and do.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2024-02-29", ""}, {"2000-02-29", ""}, {"0000-02-29", ""}, {"2024-03-05", ""},
      {"9999-12-31", ""}, {"0001-01-01", ""}, {"2023-01-31", ""}, {"2023-04-30", ""},
      {"2023-02-28", ""},
      {"2023-02-29", unreal}, {"1900-02-29", unreal}, {"2100-02-29", unreal}, {"2024-13-01", unreal},
      {"2024-00-10", unreal}, {"2024-04-31", unreal}, {"2024-06-31", unreal}, {"2024-09-31", unreal},
      {"2024-11-31", unreal}, {"2024-01-00", unreal}, {"2024-01-32", unreal}, {"2024-99-99", unreal},
      {"2024-2-29", format}, {"2024/02/29", format}, {" 2024-02-29", format}, {"2024-02-29 ", format},
      {"", format}, {"20240229", format}, {"2024-02-2a", format}, {"+024-02-29", format},
      {"2024-02-29T", format}, {"2024_02-29", format},
      {"\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4-02-29", format},  // Arabic-Indic digits
      {"２０２４-02-29", format},                            // full-width digits
  };
  for (const auto& [date, message] : cases) {
    SCOPED_TRACE(date);
    auto result = WorkspaceRepository::validate_date(date);
    if (message.empty()) {
      // The streamed part is evaluated only when the expectation fails, so error() is not touched
      // on a result that holds a value.
      EXPECT_TRUE(result.has_value()) << result.error().message;
    } else {
      // Has to be an ASSERT: reading error() from a result that holds a value is undefined, so the
      // test must stop here if the date was accepted.
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message, message);
      EXPECT_EQ(result.error().kind, ErrorKind::InvalidInput);
    }
  }
}

// Ids must be non-empty and unique, status and column must match a known value exactly, and the
// numbers must be finite. Titles, e-mail text, signs and fractions are free. Whichever rule is
// broken, the caller gets the same message and kind.
TEST(ValidateTasks, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Takes the task by value and returns the changed copy, so a single field can be altered inside
  // the table without a named variable.
  auto with = [](Task t, auto change) {
    change(t);
    return t;
  };
  struct Case {
    std::string name;
    std::vector<Task> tasks;
    bool valid;
  };
  // The duplicate case puts another task between the two equal ids, so a check that compared only
  // neighbours would miss it. The "a" and "A" case pins that ids are compared with case.
  const std::vector<Case> cases = {
      {"empty list", {}, true},
      {"every status and column", {task("1", "todo", "col_todo"), task("2", "in_progress", "col_doing"),
                                   task("3", "done", "col_done"), task("4", "important", "col_parking"),
                                   task("5", "stopped", "col_todo")}, true},
      {"status independent of column", {task("a", "done", "col_todo")}, true},
      {"empty title and owner fields", {with(task("a"), [](Task& t) { t.title = ""; t.owner_email = "not an email"; })}, true},
      {"negative and fractional numbers", {with(task("a"), [](Task& t) { t.sort_order = -0.5; t.created_at = -1; })}, true},
      {"duplicate id", {task("a"), task("b"), task("a")}, false},
      {"empty id", {task("")}, false},
      {"ids differ only in case", {task("a"), task("A")}, true},
      {"capitalised status", {task("a", "Todo")}, false},
      {"unknown status", {task("a", "blocked")}, false},
      {"unknown column", {task("a", "todo", "col_later")}, false},
      {"column with space", {task("a", "todo", "col_todo ")}, false},
      {"infinite sortOrder", {task("a", "todo", "col_todo", inf)}, false},
      {"NaN sortOrder", {task("a", "todo", "col_todo", nan)}, false},
      {"infinite createdAt", {with(task("a"), [&](Task& t) { t.created_at = -inf; })}, false},
      {"NaN updatedAt", {with(task("a"), [&](Task& t) { t.updated_at = nan; })}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = WorkspaceRepository::validate_tasks(c.tasks);
    if (c.valid) {
      EXPECT_TRUE(result.has_value());
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message, "Board tasks are invalid.");
      EXPECT_EQ(result.error().kind, ErrorKind::InvalidData);
    }
  }
}

// A link is replaced by its target in root(). The expected path is built from dir.path(), so the
// comparison also relies on that path being free of links already. The empty listing shows that
// open() creates nothing in the folder.
TEST_F(Repository, OpenResolvesLinksAndRefusesFiles) {
  dir.mkdir("real");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  auto repo = WorkspaceRepository::open(dir.path() / "link");
  ASSERT_TRUE(repo.has_value());
  EXPECT_EQ(repo->root(), dir.path() / "real");
  EXPECT_TRUE(dir.list("real").empty());

  dir.write("file.txt", "x");
  auto file = WorkspaceRepository::open(dir.path() / "file.txt");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message, "Workspace path is not a directory.");
  EXPECT_EQ(file.error().kind, ErrorKind::InvalidInput);

  // Unlike initialize(), open() does not create a missing folder; it reports the system's ENOENT
  // text and leaves the disk as it was.
  auto missing = WorkspaceRepository::open(dir.path() / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, error_from_errno(ENOENT).message);
  EXPECT_FALSE(dir.exists("missing"));
}

// The repository is opened on an empty folder, so these members work out paths without the files
// having to exist. daily_path() alone can be refused here, which is why its result is unwrapped
// while the fixed paths are compared directly.
TEST_F(Repository, PathFunctions) {
  auto repo = WorkspaceRepository::open(dir.path()).value();
  EXPECT_EQ(repo.board_path(), dir.path() / ".kivo-daily" / "board.json");
  EXPECT_EQ(repo.settings_path(), dir.path() / ".kivo-daily" / "settings.json");
  EXPECT_EQ(repo.migration_path(), dir.path() / ".kivo-daily" / "migration.json");
  EXPECT_EQ(repo.recovery_path(), dir.path() / ".kivo-daily" / "recovery");
  EXPECT_EQ(repo.daily_path("2024-03-05").value(), dir.path() / "Daily" / "2024" / "03" / "2024-03-05.md");
  EXPECT_EQ(repo.daily_path("2024-3-05").error().message, "Daily date must use YYYY-MM-DD.");
  EXPECT_EQ(repo.daily_path("2024-02-30").error().message, "Daily date is not a real calendar date.");
  EXPECT_EQ(repo.relative_text(dir.path() / "Daily" / "2024" / "03" / "2024-03-05.md"), "Daily/2024/03/2024-03-05.md");
  // The byte FF can appear in a file name but is not valid UTF-8. It comes back as EF BF BD, the
  // encoding of the replacement character U+FFFD, so the text stays valid even for such a name.
  EXPECT_EQ(repo.relative_text(dir.path() / "Notes" / "bad\xFF.md"), "Notes/bad\xEF\xBF\xBD.md");
}

// Daily/2024 links to a second temp folder, so a path below it resolves outside the root. The same
// call for 2025 still succeeds, which shows that the check follows the folder in question and does
// not reject Daily as a whole.
TEST_F(Repository, DailyPathRefusesAYearFolderThatLeadsOutside) {
  TempDir outside;
  dir.mkdir("Daily");
  fs::create_directory_symlink(outside.path(), dir.path() / "Daily" / "2024");
  auto repo = WorkspaceRepository::open(dir.path()).value();
  auto path = repo.daily_path("2024-03-05");
  ASSERT_FALSE(path.has_value());
  EXPECT_EQ(path.error().message, "Path resolves outside the active Workspace.");
  EXPECT_TRUE(repo.daily_path("2025-03-05").has_value());
}

// Five folders sit at the top and two, cache and recovery, inside .kivo-daily, next to the three
// JSON files. The lists are compared whole, so an extra entry fails the test just as a missing one
// does.
TEST_F(Repository, InitializeCreatesSevenFoldersAndThreeFiles) {
  auto repo = init();
  EXPECT_EQ(dir.list(), (std::vector<std::string>{".kivo-daily", "Areas", "Daily", "Notes", "Templates"}));
  EXPECT_EQ(dir.list(".kivo-daily"),
            (std::vector<std::string>{"board.json", "cache", "migration.json", "recovery", "settings.json"}));
  EXPECT_TRUE(dir.list("Daily").empty());
  EXPECT_TRUE(dir.list(".kivo-daily/recovery").empty());
  EXPECT_TRUE(dir.list(".kivo-daily/cache").empty());
  EXPECT_EQ(repo.read_board().value(), std::vector<Task>{});

  auto settings = repo.read_settings().value();
  EXPECT_EQ(settings.workspace_name, "Kivo Daily Workspace");
  EXPECT_EQ(settings.theme, "dark");
  auto migration = repo.read_migration().value();
  EXPECT_EQ(migration.status, "not-started");
  EXPECT_EQ(migration.source, "none");
  EXPECT_EQ(migration.fingerprint, "");
  EXPECT_EQ(migration.completed_at, std::nullopt);
  EXPECT_TRUE(migration.outcomes.empty());
  // The time stamps depend on the clock, so only their form is checked: a decimal number as text,
  // without a sign or a leading zero.
  const std::regex seconds(R"([1-9][0-9]*)");
  EXPECT_TRUE(std::regex_match(settings.created_at, seconds));
  EXPECT_TRUE(std::regex_match(migration.started_at, seconds));

  // Pins the written layout: two-space indentation, this member order and a final line break. The
  // start and end are tested separately because the time stamp between them changes from run to
  // run.
  const std::string board = dir.read(kBoard);
  EXPECT_TRUE(board.starts_with("{\n  \"format\": \"kivo-daily-board\",\n  \"schemaVersion\": 1,\n  \"updatedAt\": \""));
  EXPECT_TRUE(board.ends_with("\",\n  \"tasks\": []\n}\n"));
  EXPECT_TRUE(WorkspaceRepository::is_valid(dir.path()));
}

// Neither a nor b exists beforehand, so the whole chain of parents has to be made before the
// workspace folder itself.
TEST_F(Repository, InitializeCreatesMissingAncestors) {
  auto repo = WorkspaceRepository::initialize(dir.path() / "a" / "b" / "Workspace");
  ASSERT_TRUE(repo.has_value()) << repo.error().message;
  EXPECT_EQ(repo->root(), dir.path() / "a" / "b" / "Workspace");
  EXPECT_TRUE(dir.exists("a/b/Workspace/.kivo-daily/settings.json"));
}

// Bytes are compared, not parsed values, so a rewrite that changed nothing but spacing or member
// order would show as well.
TEST_F(Repository, InitializeTwiceLeavesEveryByteUnchanged) {
  init();
  const auto before = json_files();
  // A later second would change every time stamp if anything were rewritten.
  auto second = WorkspaceRepository::initialize(dir.path());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(json_files(), before);
  EXPECT_TRUE(dir.list(".kivo-daily/recovery").empty());
}

// The board and settings are first given values that differ from the defaults, two tasks and the
// name "Mine", so putting the defaults back over either file could not go unnoticed. Only the
// migration file is removed and has to return.
TEST_F(Repository, InitializeKeepsValidFilesWrittenByOthersAndFillsOnlyTheMissingOne) {
  init();
  auto repo = WorkspaceRepository::open(dir.path()).value();
  ASSERT_TRUE(repo.write_board({task("x"), task("y")}));
  ASSERT_TRUE(repo.write_settings("Mine", "light"));
  fs::remove(dir.path() / kMigration);
  const std::string board = dir.read(kBoard), settings = dir.read(kSettings);
  init();
  EXPECT_EQ(dir.read(kBoard), board);
  EXPECT_EQ(dir.read(kSettings), settings);
  EXPECT_TRUE(dir.exists(kMigration));
}

// Initialization must refuse a file it cannot accept and leave it for the user, because replacing
// it with defaults would destroy data that might still be recovered by hand.
TEST_F(Repository, InitializeNeverRewritesADamagedFile) {
  struct Case {
    const char* file;
    std::string content;
    std::string message;
  };
  // An empty message means that only the error kind is checked. In the first settings case with
  // valid JSON it is the capital in "Dark" that is refused; an empty workspaceName is allowed, as
  // the write test further down shows.
  const std::vector<Case> cases = {
      {kSettings, "{ not json", ""},
      {kSettings, R"({"format":"kivo-daily-workspace","schemaVersion":1,"workspaceName":"","theme":"Dark","createdAt":"1"})",
       "Workspace settings are invalid."},
      {kBoard, board_json("kivo-daily-board", 2), "Board data is invalid."},
      {kBoard, board_json("kivo-daily-board", 1, "[" + task_json("a") + "," + task_json("a") + "]"),
       "Board tasks are invalid."},
      {kMigration, R"({"format":"kivo-daily-migration","schemaVersion":1,"status":"done","source":"none","fingerprint":"","startedAt":"1","outcomes":[]})",
       "Migration state is invalid."},
      {kMigration, "", ""},
      // A hostile file nested 60,000 levels deep is refused with the reader's message, not a crash.
      {kBoard, "{\"tasks\":" + std::string(60000, '[') + std::string(60000, ']') + ",\"format\":1}",
       std::string(kJsonTooDeepMessage)},
      {kSettings, "{\"theme\":" + std::string(60000, '[') + std::string(60000, ']') + ",\"format\":1}",
       std::string(kJsonTooDeepMessage)},
      {kMigration, "{\"outcomes\":" + std::string(60000, '[') + std::string(60000, ']') + ",\"status\":1}",
       std::string(kJsonTooDeepMessage)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.content);
    init();
    dir.write(c.file, c.content);
    // Taken after the damage is written, so the comparison below covers the damaged bytes as well
    // as the two intact files.
    const auto before = json_files();
    auto result = WorkspaceRepository::initialize(dir.path());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ErrorKind::InvalidData);
    if (!c.message.empty()) {
      EXPECT_EQ(result.error().message, c.message);
    }
    EXPECT_EQ(json_files(), before);
    // The damaged file must go before the next round, since init() would refuse it and throw. With
    // it gone, init() writes a valid one again and each case starts from the same state.
    fs::remove(dir.path() / c.file);
  }
}

// The leftover is written before the first initialization, so initialize() has to look through an
// existing Daily tree. The half-written text is moved, not deleted, which keeps it available to
// the user.
TEST_F(Repository, InitializeMovesStaleDailyTemporaryFilesIntoRecovery) {
  dir.write("Daily/2024/03/.2024-03-05.md.kivo-tmp-1-2-3", "half");
  init();
  EXPECT_FALSE(dir.exists("Daily/2024/03/.2024-03-05.md.kivo-tmp-1-2-3"));
  auto recovered = dir.list(".kivo-daily/recovery");
  ASSERT_EQ(recovered.size(), 1u);
  // Only the beginning is compared: the original name is kept and gains .stale. plus an ending
  // that the test leaves open.
  EXPECT_TRUE(recovered[0].starts_with(".2024-03-05.md.kivo-tmp-1-2-3.stale."));
}

// Folders are made in a fixed order, Notes before Areas, with Templates and .kivo-daily later. A
// failure at Areas therefore leaves Notes in place and the later two absent; nothing is rolled
// back.
TEST_F(Repository, InitializeStopsAtTheFirstFailure) {
  auto faults = std::make_shared<FaultFileSystem>();
  // The returned object is kept in a named variable so that it lives until the test ends; an
  // unnamed one would be destroyed at the end of this statement.
  auto installed = faults->install();
  faults->fail(FsOp::CreateDirectories, EACCES).on(dir.path() / "Areas");
  auto result = WorkspaceRepository::initialize(dir.path());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, error_from_errno(EACCES).message);
  EXPECT_TRUE(dir.exists("Notes"));     // created before the failure, stays
  EXPECT_FALSE(dir.exists("Templates"));
  EXPECT_FALSE(dir.exists(".kivo-daily"));
}

// The answer is a plain bool, so a missing folder, an empty folder and a path to a file all have
// to come back as false instead of as an error. The steps build on one another in the same folder,
// so their order matters.
TEST_F(Repository, IsValidNeverFails) {
  EXPECT_FALSE(WorkspaceRepository::is_valid(dir.path() / "missing"));
  EXPECT_FALSE(WorkspaceRepository::is_valid(dir.path()));
  dir.write("file", "x");
  EXPECT_FALSE(WorkspaceRepository::is_valid(dir.path() / "file"));
  init();
  EXPECT_TRUE(WorkspaceRepository::is_valid(dir.path()));
  // Only the settings decide; a damaged board does not.
  dir.write(kBoard, "oops");
  EXPECT_TRUE(WorkspaceRepository::is_valid(dir.path()));
  // "[]" is well-formed JSON but not an object, so this shows that parsing alone is not enough for
  // a folder to count as a workspace.
  dir.write(kSettings, "[]");
  EXPECT_FALSE(WorkspaceRepository::is_valid(dir.path()));
}

// An absent board counts as an empty one, in contrast to settings and migration, whose absence is
// a NotFound error. Reading must not create the file or its folder either.
TEST_F(Repository, ReadBoardTable) {
  auto repo = WorkspaceRepository::open(dir.path()).value();
  // Absent: empty and nothing created.
  EXPECT_EQ(repo.read_board().value(), std::vector<Task>{});
  EXPECT_FALSE(dir.exists(".kivo-daily"));

  struct Case {
    std::string name;
    std::string content;
    std::string message;  // empty: reads
    std::size_t tasks = 0;
  };
  // Three layers answer with different texts: the JSON reader names the number or member it
  // stopped at, the header check says "Board data is invalid.", and task validation has its own
  // sentence. 1e999 is beyond the largest double, about 1.8e308, so the reader refuses it before
  // validation could see an infinity.
  const std::vector<Case> cases = {
      {"valid", board_json("kivo-daily-board", 1, "[" + task_json("a") + "," + task_json("b") + "]"), "", 2},
      {"unknown member", board_json("kivo-daily-board", 1, "[" + task_json("a") + "]", ",\"extra\":{\"x\":1}"), "", 1},
      {"version 2 with valid tasks", board_json("kivo-daily-board", 2, "[" + task_json("a") + "]"), "Board data is invalid."},
      {"wrong format", board_json("kivo-daily-boards", 1), "Board data is invalid."},
      {"duplicate id", board_json("kivo-daily-board", 1, "[" + task_json("a") + "," + task_json("a") + "]"), "Board tasks are invalid."},
      {"empty id", board_json("kivo-daily-board", 1, "[" + task_json("") + "]"), "Board tasks are invalid."},
      {"capital status", board_json("kivo-daily-board", 1, "[" + task_json("a", "Done") + "]"), "Board tasks are invalid."},
      {"number too large for a double", board_json("kivo-daily-board", 1, "[" + task_json("a", "todo", "1e999") + "]"),
       "number overflow parsing '1e999'"},
      {"duplicate member", board_json("kivo-daily-board", 1, "[]", ",\"format\":\"kivo-daily-board\""),
       "duplicate member \"format\""},
      {"missing tasks", R"({"format":"kivo-daily-board","schemaVersion":1,"updatedAt":"1"})", "missing member \"tasks\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write(kBoard, c.content);
    auto board = repo.read_board();
    if (c.message.empty()) {
      ASSERT_TRUE(board.has_value()) << board.error().message;
      EXPECT_EQ(board->size(), c.tasks);
    } else {
      ASSERT_FALSE(board.has_value());
      EXPECT_EQ(board.error().message, c.message);
      EXPECT_EQ(board.error().kind, ErrorKind::InvalidData);
    }
    // Reading must never repair or reformat, so the file has to hold exactly the bytes written
    // above, whether the case was accepted or refused.
    EXPECT_EQ(dir.read(kBoard), c.content);
  }
}

TEST_F(Repository, WriteBoardKeepsOrderAndRefusesInvalidTasksWithoutTouchingTheDisk) {
  auto repo = init();
  // Sorting by id or by sort order would give a, m, z in both cases. The list is stored as z, a,
  // m, so a writer that sorted would fail the comparison.
  const std::vector<Task> tasks = {task("z", "done", "col_done", 5), task("a", "todo", "col_todo", 1),
                                   task("m", "stopped", "col_parking", 3)};
  ASSERT_TRUE(repo.write_board(tasks));
  EXPECT_EQ(repo.read_board().value(), tasks);
  const std::string before = dir.read(kBoard);

  // Validation comes before any write. The unchanged bytes show that the old board survived, and
  // the exact folder listing shows that no temporary file was left beside it.
  auto refused = repo.write_board({task("a"), task("a")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Board tasks are invalid.");
  EXPECT_EQ(dir.read(kBoard), before);
  EXPECT_EQ(dir.list(".kivo-daily"),
            (std::vector<std::string>{"board.json", "cache", "migration.json", "recovery", "settings.json"}));

  // An empty list is valid and replaces the stored tasks; it is not taken as "nothing to save".
  // Recovery stays empty, so ordinary replacement leaves no old copies there.
  ASSERT_TRUE(repo.write_board({}));
  EXPECT_TRUE(dir.read(kBoard).ends_with("\"tasks\": []\n}\n"));
  EXPECT_TRUE(dir.list(".kivo-daily/recovery").empty());
}

// A missing file is NotFound and a bad one is InvalidData, which lets a caller tell a folder
// without settings from one whose settings are damaged.
TEST_F(Repository, ReadSettingsTable) {
  auto repo = WorkspaceRepository::open(dir.path()).value();
  auto missing = repo.read_settings();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, error_from_errno(ENOENT).message);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);

  // The first case shows that unknown members are tolerated. Wrong values for version, format or
  // theme share one sentence, while a missing or mistyped member is named in the message.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"format":"kivo-daily-workspace","schemaVersion":1,"workspaceName":"W","theme":"light","createdAt":"1","more":1})", ""},
      {R"({"format":"kivo-daily-workspace","schemaVersion":1,"workspaceName":"W","theme":"Light","createdAt":"1"})",
       "Workspace settings are invalid."},
      {R"({"format":"kivo-daily-workspace","schemaVersion":3,"workspaceName":"W","theme":"dark","createdAt":"1"})",
       "Workspace settings are invalid."},
      {R"({"format":"kivo","schemaVersion":1,"workspaceName":"W","theme":"dark","createdAt":"1"})",
       "Workspace settings are invalid."},
      {R"({"format":"kivo-daily-workspace","schemaVersion":1,"workspaceName":"W","theme":"dark"})",
       "missing member \"createdAt\""},
      {R"({"format":"kivo-daily-workspace","schemaVersion":1,"workspaceName":false,"theme":"dark","createdAt":"1"})",
       "member \"workspaceName\" must be a string"},
  };
  for (const auto& [content, message] : cases) {
    SCOPED_TRACE(content);
    dir.write(kSettings, content);
    auto settings = repo.read_settings();
    if (message.empty()) {
      ASSERT_TRUE(settings.has_value()) << settings.error().message;
    } else {
      ASSERT_FALSE(settings.has_value());
      EXPECT_EQ(settings.error().message, message);
      EXPECT_EQ(settings.error().kind, ErrorKind::InvalidData);
    }
  }
}

TEST_F(Repository, ReadMigrationTable) {
  auto repo = WorkspaceRepository::open(dir.path()).value();
  EXPECT_EQ(repo.read_migration().error().kind, ErrorKind::NotFound);
  // The text stops right before the status value, so each round only adds a quoted word and the
  // closing brace. It leaves out the completion time, which must then read as nullopt and not as
  // an error.
  const std::string head = R"({"format":"kivo-daily-migration","schemaVersion":1,"source":"none","fingerprint":"","startedAt":"1","outcomes":[],"status":)";
  for (std::string status : {"not-started", "pending", "complete"}) {
    dir.write(kMigration, head + "\"" + status + "\"}");
    auto migration = repo.read_migration();
    ASSERT_TRUE(migration.has_value()) << migration.error().message;
    EXPECT_EQ(migration->status, status);
    EXPECT_EQ(migration->completed_at, std::nullopt);
  }
  for (std::string status : {"Complete", "started", ""}) {
    dir.write(kMigration, head + "\"" + status + "\"}");
    EXPECT_EQ(repo.read_migration().error().message, "Migration state is invalid.");
  }
  // Nearly every member is missing here, yet the message is about the type of "format", so that
  // member is looked at before the absent ones are reported.
  dir.write(kMigration, "{\"format\":1}");
  EXPECT_EQ(repo.read_migration().error().message, "member \"format\" must be a string");
}

// The steps share one folder: a refused write, a first write, a write over a valid file and a
// write over a damaged one. What happens to the creation time depends on the file found there.
TEST_F(Repository, WriteSettingsTrimsKeepsCreatedAtAndRepairs) {
  auto repo = WorkspaceRepository::open(dir.path()).value();
  // The theme is checked before anything is created, so not even the .kivo-daily folder may exist
  // afterwards. The comparison is exact, and the capital in "Dark" is enough to refuse it.
  auto refused = repo.write_settings("Name", "Dark");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Theme is invalid.");
  EXPECT_EQ(refused.error().kind, ErrorKind::InvalidInput);
  EXPECT_FALSE(dir.exists(".kivo-daily"));

  // E3 80 80 is the ideographic space U+3000, so trimming has to know Unicode white space and not
  // only ASCII. The two spaces inside the name must stay.
  ASSERT_TRUE(repo.write_settings("  \xE3\x80\x80My  Space\t\n", "light"));
  auto first = repo.read_settings().value();
  EXPECT_EQ(first.workspace_name, "My  Space");
  EXPECT_EQ(first.theme, "light");

  // A created time from long ago shows that later writes keep it.
  dir.write(kSettings, R"({"format":"kivo-daily-workspace","schemaVersion":1,"workspaceName":"x","theme":"dark","createdAt":"42"})");
  // A name made only of spaces is trimmed to an empty one and accepted. The creation time "42" is
  // carried over from the file being replaced.
  ASSERT_TRUE(repo.write_settings("   ", "dark"));
  auto second = repo.read_settings().value();
  EXPECT_EQ(second.workspace_name, "");
  EXPECT_EQ(second.created_at, "42");

  // A damaged file is replaced by a valid one with a fresh created time.
  dir.write(kSettings, R"({"format":"wrong","schemaVersion":1,"workspaceName":"x","theme":"dark","createdAt":"42"})");
  // The old file fails its format check, so its "42" is not carried over either. Unlike
  // initialize(), write_settings() does replace a damaged file, because the caller supplies the
  // new content.
  ASSERT_TRUE(repo.write_settings("N", "dark"));
  auto repaired = repo.read_settings().value();
  EXPECT_NE(repaired.created_at, "42");
  EXPECT_TRUE(std::regex_match(repaired.created_at, std::regex(R"([1-9][0-9]*)")));
  EXPECT_EQ(repaired.format, "kivo-daily-workspace");
}

TEST_F(Repository, WriteFailuresCarryTheWriteProtocolsMessage) {
  auto repo = init();
  auto faults = std::make_shared<FaultFileSystem>();
  auto installed = faults->install();
  // Reading the board path back yields other bytes than were written, so verification after the
  // save must fail.
  faults->read_returns("corrupted").on(repo.board_path());
  const std::string before = dir.read(kBoard);
  auto result = repo.write_board({task("a")});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("Saved file failed read-back verification."));
  // The message has to name the unverified copy so that the user can find it. The comparison that
  // follows shows that the failed save left the earlier board in place.
  EXPECT_NE(result.error().message.find("board.json.unverified-"), std::string::npos);
  EXPECT_EQ(dir.read(kBoard), before);
}

// Every member that writes, renames or removes marks each path before touching it, the folders a
// write is about to make included; conflict copies and the unmarked view mark nothing.
TEST(RepositoryMarks, EveryWriteMarksItsPathsFirst) {
  TempDir dir;
  // Set up through the call without a callback, so the folders and files made here are not among
  // the recorded marks.
  auto made = WorkspaceRepository::initialize(dir.path() / "ws");
  ASSERT_TRUE(made) << made.error().message;
  const fs::path root = made->root();
  using Mark = std::pair<fs::path, bool>;  // the path, and whether something was there when marked
  // Declared before the repository because the callback holds a reference to this vector and adds
  // to it on each write.
  std::vector<Mark> marks;
  // The callback looks at the disk at the moment it is called, so "false" proves that the mark
  // came before the path was created. symlink_status does not follow links, so a dangling link
  // would still count as present.
  auto opened = WorkspaceRepository::open(
      root, [&](const fs::path& path, const OwnChange&) { marks.emplace_back(path, fs::exists(fs::symlink_status(path))); });
  ASSERT_TRUE(opened) << opened.error().message;
  const WorkspaceRepository& repo = *opened;
  const fs::path note = root / "Daily/2024/03/2024-03-05.md";

  struct Case {
    const char* name;
    // Stored as a function so that the action runs in the loop below and not while the table is
    // built; each case needs the files left by the ones before it.
    std::function<Status()> run;
    std::vector<Mark> expected;
  };
  // The members return different result types. This drops the value and keeps the error, so one
  // signature fits them all.
  auto done = [](auto result) -> Status {
    if (!result) return std::unexpected(result.error());
    return {};
  };
  // The cases form a script and cannot be reordered: the rename needs the new document, the delete
  // needs the renamed file, and the recovery move needs the document copy. Expected marks are in
  // call order. The first daily save marks 2024/03, then 2024, then the note, while Daily already
  // exists and is not marked; the second save marks the note alone.
  const std::vector<Case> cases = {
      {"first daily save",
       [&] { return done(repo.save_daily("2024-03-05", "one", std::nullopt, false)); },
       {{root / "Daily/2024/03", false}, {root / "Daily/2024", false}, {note, false}}},
      {"daily save again", [&] { return done(repo.save_daily("2024-03-05", "two", std::nullopt, true)); }, {{note, true}}},
      {"daily copy", [&] { return done(repo.write_collision_copy(note, "copy", "mine")); }, {}},
      {"new document",
       [&] { return done(repo.save_file("Notes/Deep/a.md", "a", std::nullopt, false)); },
       {{root / "Notes/Deep", false}, {root / "Notes/Deep/a.md", false}}},
      {"document copy", [&] { return done(repo.save_file_copy("Notes/Deep/a.md", "b")); }, {}},
      {"rename",
       [&] { return done(repo.rename_file("Notes/Deep/a.md", "Other/b.md")); },
       {{root / "Notes/Deep/a.md", true}, {root / "Other", false}, {root / "Other/b.md", false}}},
      {"delete", [&] { return done(repo.delete_file("Other/b.md")); }, {{root / "Other/b.md", true}}},
      {"recovery move",
       [&] { return done(repo.move_file_to_recovery(root / "Notes/Deep/a (copy).md", "deleted")); },
       {{root / "Notes/Deep/a (copy).md", true}}},
      {"board", [&] { return repo.write_board({task("a")}); }, {{repo.board_path(), true}}},
      {"settings", [&] { return repo.write_settings("Mine", "light"); }, {{repo.settings_path(), true}}},
      {"migration record",
       [&] {
         // Writes back the record just read, so the content stays valid. The error is wrapped in
         // Status explicitly because both returns of the lambda must have the same type.
         auto record = repo.read_migration();
         if (!record) return Status(std::unexpected(record.error()));
         return repo.write_migration(*record);
       },
       {{repo.migration_path(), true}}},
      {"unmarked view", [&] { return repo.without_marks().write_board({}); }, {}},
  };
  for (const auto& c : cases) {
    // Without this the marks of earlier cases would still be in the list and the exact comparison
    // would fail.
    marks.clear();
    auto ran = c.run();
    // Stops at the first failure, since later cases depend on the files this one should have left.
    ASSERT_TRUE(ran) << c.name << ": " << ran.error().message;
    EXPECT_EQ(marks, c.expected) << c.name;
  }
  // The copy left no mark, so this confirms that it was really written, under its own name next to
  // the note.
  EXPECT_EQ(dir.read("ws/Daily/2024/03/2024-03-05 (copy).md"), "mine");
}

}  // namespace
}  // namespace kivo
