// The command table with a live Workspace in a temp folder: dispatch, argument failures, reply
// shapes, and the board, settings and daily-note commands.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "commands/json_replies.hpp"
#include "support/test_platform.hpp"
#include "support/temp_dir.hpp"
#include "workspace/text.hpp"
#include "workspace/workspace.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;

// Every path below `root` with its bytes ("/" for a folder): what "untouched" compares.
std::map<std::string, std::string> tree(const fs::path& root) {
  // The map sorts by path, so two results compare equal whatever order the folder was walked in. A
  // path added, removed or given other bytes makes them differ; file times are not part of it.
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    if (entry.is_directory()) {
      found[relative] = "/";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      // Indexing creates the entry first, so an empty file is recorded too, with an empty string.
      found[relative].assign(std::istreambuf_iterator<char>(in), {});
    }
  }
  return found;
}

// Returns the names in the order the object iterates them, which lets a test compare the key order
// of a reply and not only the set of keys.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> names;
  for (const auto& item : object.items()) names.push_back(item.key());
  return names;
}

// Builds a task that passes validation. Tests break one member of it at a time, so a refusal can
// be put down to that member.
Json task(std::string id) {
  return Json{{"id", id},           {"title", "Write"},  {"note", ""},          {"ownerName", ""},
              {"ownerEmail", ""},   {"status", "todo"},  {"column", "col_todo"}, {"sortOrder", 1},
              {"createdAt", 1000},  {"updatedAt", 2000}};
}

// Runs the command table in this process on a fresh Workspace for each test. Commands go through
// invoke, usually by way of ok or error, while write and read go straight to the files, so a test
// can play the other program and check the disk independently of the replies.
class CommandsTest : public ::testing::Test {
 protected:
  // The order matters: initialize sets up the folder as a Workspace, and only then can the service
  // be pointed at it.
  void SetUp() override {
    auto repository = WorkspaceRepository::initialize(dir.path());
    ASSERT_TRUE(repository.has_value()) << repository.error().message;
    // Takes the root as the repository reports it, so the service and the file helpers below work
    // on the same path.
    root = repository->root();
    auto live = service.set_root(root, platform);
    ASSERT_TRUE(live.has_value()) << live.error().message;
  }

  // The context is rebuilt for each call but refers to the same service and platform, so whatever
  // the service holds carries over between the calls of one test.
  Reply invoke(std::string_view name, const Json& args = Json::object()) {
    CommandContext context{service, platform};
    return command_table().invoke(name, args, context);
  }

  // Records a failure and returns null instead of stopping, so later checks in the test still run.
  // The error text is only evaluated when the expectation fails.
  Json ok(std::string_view name, const Json& args) {
    auto reply = invoke(name, args);
    EXPECT_TRUE(reply.has_value()) << name << ": " << reply.error();
    return reply ? *reply : Json();
  }

  // The counterpart of ok: a command that succeeds is recorded as a failure and gives an empty
  // string, which then also fails any comparison with an expected message.
  std::string error(std::string_view name, const Json& args) {
    auto reply = invoke(name, args);
    EXPECT_FALSE(reply.has_value()) << name << " answered " << reply->dump();
    return reply ? std::string() : reply.error();
  }

  // Changes a file behind the back of the commands, as another program would. The temporary stream
  // closes at the end of the statement, so the bytes are written out before the next command runs.
  void write(const std::string& relative, const std::string& bytes) {
    fs::create_directories((root / relative).parent_path());
    std::ofstream(root / relative, std::ios::binary | std::ios::trunc) << bytes;
  }

  // Gives an empty string for a missing file as well as for an empty one, so a test that must tell
  // them apart has to check existence too.
  std::string read(const std::string& relative) {
    std::ifstream in(root / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Declared first and so destroyed last: the folder outlives the service that works in it, and
  // platform likewise outlives service.
  test::TempDir dir;
  fs::path root;
  test::TestPlatform platform;
  WorkspaceService service;
};

// The file that belongs to 2024-03-05, the date used by most tests here; path and date have to be
// changed together.
const std::string kNote = "Daily/2024/03/2024-03-05.md";

// ---- Dispatch ----------------------------------------------------------------------------------

TEST_F(CommandsTest, UnknownOrDifferentlyCasedNamesRunNothing) {
  const auto before = tree(root);
  // These arguments are complete for save_daily_note and force the write, so a name matched too
  // loosely would leave a new file in the tree.
  const Json args{{"date", "2024-03-05"}, {"content", "x"}, {"force", true}};
  for (const char* name : {"SAVE_DAILY_NOTE", "Save_daily_note", "save_daily_note ", "saveDailyNote",
                           "save_daily", "", "remove_everything"}) {
    auto reply = invoke(name, args);
    ASSERT_FALSE(reply.has_value()) << name;
    EXPECT_EQ(reply.error(), unknown_command_text(name));
    // The lookup must agree with the dispatch: a name that invoke refuses is not reported as
    // present either.
    EXPECT_FALSE(command_table().contains(name)) << name;
  }
  EXPECT_EQ(tree(root), before);
}

TEST_F(CommandsTest, TableHoldsTheWorkspaceCommands) {
  for (const char* name : {"save_board_tasks", "save_native_settings", "read_daily_note", "save_daily_note",
                           "save_daily_copy"}) {
    EXPECT_TRUE(command_table().contains(name)) << name;
    EXPECT_FALSE(command_table().is_async(name)) << name;
  }
}

// Uses a plain TEST because the fixture would already have made a Workspace live.
TEST(CommandsWithoutWorkspace, EveryContentCommandFailsWithNoWorkspace) {
  test::TestPlatform platform;
  WorkspaceService service;
  CommandContext context{service, platform};
  // Each call has valid arguments, which leaves the missing Workspace as the only reason to fail.
  const std::vector<std::pair<std::string, Json>> calls = {
      {"save_board_tasks", Json{{"tasks", Json::array()}}},
      {"save_native_settings", Json{{"workspaceName", "W"}, {"theme", "dark"}}},
      {"read_daily_note", Json{{"date", "2024-03-05"}}},
      {"save_daily_note", Json{{"date", "2024-03-05"}, {"content", "x"}, {"force", false}}},
      {"save_daily_copy", Json{{"date", "2024-03-05"}, {"content", "x"}}},
  };
  for (const auto& [name, args] : calls) {
    auto reply = command_table().invoke(name, args, context);
    ASSERT_FALSE(reply.has_value()) << name;
    EXPECT_EQ(reply.error(), "No Workspace is active.") << name;
  }
}

// ---- Argument failures -------------------------------------------------------------------------

TEST_F(CommandsTest, ArgumentFailuresNameCommandAndKeyAndTouchNothing) {
  // Gives the note known bytes, so a save that slipped past the argument checks would show up in
  // the tree comparison.
  write(kNote, "kept");
  const auto before = tree(root);
  struct Case {
    std::string command;
    Json args;
    // The top-level argument the message must name. For a bad task that is "tasks", even when the
    // fault lies in a member such as sortOrder.
    std::string key;
  };
  Json missing_member = task("a");
  missing_member.erase("updatedAt");
  Json string_number = task("a");
  string_number["sortOrder"] = "1";
  Json number_string = task("a");
  number_string["id"] = 7;
  Json null_member = task("a");
  // Null does not count as an empty string here, unlike expectedRevision, where null is allowed.
  null_member["note"] = nullptr;
  Json bool_number = task("a");
  // A loose conversion would turn true into 1, so this case requires a check of the JSON type.
  bool_number["createdAt"] = true;
  // Every case is wrong in one place only. Many of the saves set force, so nothing but the
  // argument check holds them back, and the pair with one good and one bad task shows that a
  // single bad element fails the whole list.
  const std::vector<Case> cases = {
      {"read_daily_note", Json::object(), "date"},
      {"read_daily_note", Json{{"date", 20240305}}, "date"},
      {"save_daily_note", Json{{"date", "2024-03-05"}, {"content", "new"}}, "force"},
      {"save_daily_note", Json{{"date", "2024-03-05"}, {"content", "new"}, {"force", "true"}}, "force"},
      {"save_daily_note", Json{{"date", "2024-03-05"}, {"force", true}}, "content"},
      {"save_daily_note", Json{{"date", "2024-03-05"}, {"content", "new"}, {"expectedRevision", 5}, {"force", true}},
       "expectedRevision"},
      {"save_daily_note", Json{{"date", nullptr}, {"content", "new"}, {"force", true}}, "date"},
      {"save_daily_copy", Json{{"date", "2024-03-05"}}, "content"},
      {"save_daily_copy", Json{{"content", "x"}}, "date"},
      {"save_native_settings", Json{{"workspaceName", "W"}, {"theme", 5}}, "theme"},
      {"save_native_settings", Json{{"workspaceName", false}, {"theme", "dark"}}, "workspaceName"},
      {"save_board_tasks", Json::object(), "tasks"},
      {"save_board_tasks", Json{{"tasks", Json::object()}}, "tasks"},
      {"save_board_tasks", Json{{"tasks", Json::array({task("a"), missing_member})}}, "tasks"},
      {"save_board_tasks", Json{{"tasks", Json::array({string_number})}}, "tasks"},
      {"save_board_tasks", Json{{"tasks", Json::array({number_string})}}, "tasks"},
      {"save_board_tasks", Json{{"tasks", Json::array({null_member})}}, "tasks"},
      {"save_board_tasks", Json{{"tasks", Json::array({bool_number})}}, "tasks"},
      {"save_board_tasks", Json{{"tasks", Json::array({"not a task"})}}, "tasks"},
  };
  for (const auto& c : cases) {
    const std::string text = error(c.command, c.args);
    EXPECT_NE(text.find(c.command), std::string::npos) << text;
    EXPECT_NE(text.find(c.key), std::string::npos) << text;
    // The bar separates code and text in coded errors such as EXTERNAL_CHANGE, so one in this
    // message would make it read as coded.
    EXPECT_EQ(text.find('|'), std::string::npos) << "argument failures are never coded: " << text;
  }
  // An argument object that is not an object at all.
  EXPECT_NE(error("read_daily_note", Json::array()).find("date"), std::string::npos);
  // One comparison after the loop covers all cases, since a write by any of them would still be
  // visible here.
  EXPECT_EQ(tree(root), before);
}

TEST_F(CommandsTest, MissingExpectedRevisionBehavesLikeNull) {
  write(kNote, "on disk");
  // Without a revision there is nothing to compare with the disk, so the existing "on disk" is
  // overwritten although force is false.
  const Json missing = ok("save_daily_note", Json{{"date", "2024-03-05"}, {"content", "one"}, {"force", false}});
  EXPECT_EQ(read(kNote), "one");
  const Json null = ok("save_daily_note",
                       Json{{"date", "2024-03-05"}, {"content", "two"}, {"expectedRevision", nullptr}, {"force", false}});
  EXPECT_EQ(read(kNote), "two");
  EXPECT_EQ(missing["revision"], hash_bytes("one"));
  EXPECT_EQ(null["revision"], hash_bytes("two"));
}

TEST_F(CommandsTest, UnknownKeysAreIgnored) {
  // An array under a key the command does not know must neither fail the call nor affect what is
  // written.
  ok("save_daily_note", Json{{"date", "2024-03-05"}, {"content", "x"}, {"force", false}, {"extra", {1, 2}}});
  EXPECT_EQ(read(kNote), "x");
}

// ---- Reply shapes ------------------------------------------------------------------------------

TEST_F(CommandsTest, ResultRecordsKeepTheirKeyOrder) {
  const Json saved = ok("save_daily_note", Json{{"date", "2024-03-05"}, {"content", "x"}, {"force", false}});
  EXPECT_EQ(keys(saved), (std::vector<std::string>{"relativePath", "revision", "recoveryPath", "deleted"}));
  EXPECT_EQ(saved["recoveryPath"], nullptr);
  EXPECT_EQ(saved["deleted"], false);

  const Json read_back = ok("read_daily_note", Json{{"date", "2024-03-05"}});
  EXPECT_EQ(keys(read_back), (std::vector<std::string>{"date", "relativePath", "content", "exists", "revision",
                                                        "encoding", "writableAsUtf8", "modifiedAtMs"}));
  const Json missing = ok("read_daily_note", Json{{"date", "2031-01-01"}});
  // A missing note is described by the same record as an existing one, so a client can read both
  // replies in the same way.
  EXPECT_EQ(keys(missing), keys(read_back));

  const Json copy = ok("save_daily_copy", Json{{"date", "2024-03-05"}, {"content", "y"}});
  // Copies and saves share one result shape.
  EXPECT_EQ(keys(copy), keys(saved));

  // Calls reply_json directly on an event built by hand, since none of the commands tested here
  // returns one.
  EXPECT_EQ(keys(reply_json(WorkspaceChangeEvent{"created", "a.md"})),
            (std::vector<std::string>{"kind", "relativePath"}));
  EXPECT_EQ(reply_json(WorkspaceChangeEvent{"created", "a.md"}).dump(), R"({"kind":"created","relativePath":"a.md"})");
}

TEST_F(CommandsTest, SettingsSaveChangesOnlyTheFieldsGivenOverWhatIsOnDisk) {
  ASSERT_EQ(ok("save_native_settings", Json{{"workspaceName", "Mine"}, {"theme", "light"}}), nullptr);
  // A second handle on the same folder plays the other program, and also reads the result back
  // from disk without going through the service.
  auto repository = WorkspaceRepository::open(root);
  ASSERT_TRUE(repository.has_value());
  struct Case {
    const char* name;
    std::function<void()> outside;  // a change made by another program before the save
    Json args;
    std::string workspace_name;
    std::string theme;
  };
  // The cases run in order and build on each other. The second saves "  Mine again ", which is
  // stored trimmed; the third makes no outside change and expects that same name next to its new
  // theme, so the cases can't be reordered freely.
  const std::vector<Case> cases = {
      {"theme only keeps a name changed outside",
       [&] { ASSERT_TRUE(repository->write_settings("Renamed elsewhere", "light")); }, Json{{"theme", "dark"}},
       "Renamed elsewhere", "dark"},
      {"name only keeps a theme changed outside", [&] { ASSERT_TRUE(repository->write_settings("Renamed elsewhere", "light")); },
       Json{{"workspaceName", "  Mine again "}}, "Mine again", "light"},
      {"null counts as left out", [] {}, Json{{"workspaceName", nullptr}, {"theme", "dark"}}, "Mine again", "dark"},
      {"both fields", [] {}, Json{{"workspaceName", "Both"}, {"theme", "light"}}, "Both", "light"},
  };
  for (const Case& c : cases) {
    // Has to come before the save: the command must merge its fields into what the disk holds now,
    // not into values remembered from its own last save.
    c.outside();
    EXPECT_EQ(ok("save_native_settings", c.args), nullptr) << c.name;
    auto settings = repository->read_settings();
    ASSERT_TRUE(settings.has_value()) << c.name;
    EXPECT_EQ(settings->workspace_name, c.workspace_name) << c.name;
    EXPECT_EQ(settings->theme, c.theme) << c.name;
  }
  // Themes are matched by exact case, so "Dark" is refused where "dark" was accepted above.
  EXPECT_EQ(error("save_native_settings", Json{{"theme", "Dark"}}), "Theme is invalid.");
}

TEST_F(CommandsTest, CommandsWithoutResultReplyNull) {
  // ok also returns null for a failed call, but by then it has recorded the failure, so the
  // comparison alone does not hide an error.
  EXPECT_EQ(ok("save_board_tasks", Json{{"tasks", Json::array({task("a"), task("b")})}}), nullptr);
  EXPECT_EQ(ok("save_native_settings", Json{{"workspaceName", "Mine"}, {"theme", "light"}}), nullptr);
  // Opens the folder anew, so the checks see what reached the disk.
  auto board = WorkspaceRepository::open(root)->read_board();
  ASSERT_TRUE(board.has_value()) << board.error().message;
  // Asserted, because the next line indexes the second task and would read past the end of a
  // shorter board. That line also pins the order: "b" was sent second.
  ASSERT_EQ(board->size(), 2u);
  EXPECT_EQ((*board)[1].id, "b");
  auto settings = WorkspaceRepository::open(root)->read_settings();
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->workspace_name, "Mine");
  EXPECT_EQ(settings->theme, "light");
}

TEST_F(CommandsTest, BoardAndSettingsValidationFailuresLeaveFilesUnchanged) {
  const auto before = tree(root);
  Json bad_status = task("a");
  // Still a string, so it passes the argument reading and is refused by the board validation,
  // whose message names neither command nor key.
  bad_status["status"] = "someday";
  EXPECT_EQ(error("save_board_tasks", Json{{"tasks", Json::array({bad_status})}}), "Board tasks are invalid.");
  EXPECT_EQ(error("save_native_settings", Json{{"workspaceName", "W"}, {"theme", "Dark"}}), "Theme is invalid.");
  EXPECT_EQ(tree(root), before);
}

// ---- Coded texts -------------------------------------------------------------------------------

TEST_F(CommandsTest, CodedTextsAreExact) {
  const Json first = ok("save_daily_note", Json{{"date", "2024-03-05"}, {"content", "one"}, {"force", false}});
  // The revision in first belongs to "one", so after this write it no longer matches the disk.
  write(kNote, "changed by another program");
  EXPECT_EQ(error("save_daily_note", Json{{"date", "2024-03-05"},
                                          {"content", "two"},
                                          {"expectedRevision", first["revision"]},
                                          {"force", false}}),
            "EXTERNAL_CHANGE|This file changed outside Kivo Daily.");
  // The length 4 is needed because the text contains a zero byte, at which a plain literal would
  // be cut. The literal is split since "a" is a hex digit and would otherwise be read as part of
  // the escape before it. The bytes are the UTF-16 little-endian mark and one letter.
  write("Daily/2024/03/2024-03-06.md", std::string("\xFF\xFE" "a\0", 4));
  // Force overrides a changed revision but not a foreign encoding.
  EXPECT_EQ(error("save_daily_note", Json{{"date", "2024-03-06"}, {"content", "x"}, {"force", true}}),
            "ENCODING_CONVERSION_REQUIRED|This file uses utf-16-le. It was not overwritten; explicit UTF-8 "
            "conversion is required.");
}

// ---- Daily notes -------------------------------------------------------------------------------

TEST_F(CommandsTest, ReadingAMissingNoteCreatesNothing) {
  const auto before = tree(root);
  const Json file = ok("read_daily_note", Json{{"date", "2024-03-05"}});
  // A missing note reads as empty, writable UTF-8 text. Only exists and the null revision and time
  // tell it from an empty file.
  EXPECT_EQ(file, (Json{{"date", "2024-03-05"},
                        {"relativePath", kNote},
                        {"content", ""},
                        {"exists", false},
                        {"revision", nullptr},
                        {"encoding", "utf-8"},
                        {"writableAsUtf8", true},
                        {"modifiedAtMs", nullptr}}));
  // The comparison includes folders, so the year and month folders must not appear either.
  EXPECT_EQ(tree(root), before);
}

TEST_F(CommandsTest, EmptyContentForAMissingNoteWritesNothing) {
  const auto before = tree(root);
  const Json saved = ok("save_daily_note", Json{{"date", "2024-03-05"}, {"content", ""}, {"force", false}});
  EXPECT_EQ(saved["relativePath"], kNote);
  // A null revision says that no file exists, while the emptied file below has the hash of zero
  // bytes.
  EXPECT_EQ(saved["revision"], nullptr);
  EXPECT_EQ(tree(root), before);

  write(kNote, "something");
  // The same empty content on an existing note does write: the file stays and becomes empty, it is
  // not deleted.
  const Json emptied = ok("save_daily_note", Json{{"date", "2024-03-05"}, {"content", ""}, {"force", false}});
  EXPECT_EQ(emptied["revision"], hash_bytes(""));
  EXPECT_EQ(read(kNote), "");
}

TEST_F(CommandsTest, RevisionRoundTrip) {
  // Mixes a CRLF, a bare LF and a two-byte character, and has no final line end, so any
  // normalising on the way to disk or back would change the bytes.
  const std::string text = "# Tuesday\r\nline two\n\xC3\xA9";
  const Json saved = ok("save_daily_note", Json{{"date", "2024-03-05"}, {"content", text}, {"force", false}});
  EXPECT_EQ(read(kNote), text);  // bytes as given: no BOM, line ends untouched
  const Json file = ok("read_daily_note", Json{{"date", "2024-03-05"}});
  EXPECT_EQ(file["exists"], true);
  EXPECT_EQ(file["content"], text);
  EXPECT_EQ(file["revision"], saved["revision"]);
  // Ties the revision to the content alone: it is the hash of the bytes, so it can be worked out
  // without asking the command.
  EXPECT_EQ(file["revision"], hash_bytes(text));
  EXPECT_TRUE(file["modifiedAtMs"].is_number_unsigned());
  // The revision just read lets the next save through.
  ok("save_daily_note",
     Json{{"date", "2024-03-05"}, {"content", "next"}, {"expectedRevision", file["revision"]}, {"force", false}});
  EXPECT_EQ(read(kNote), "next");
}

TEST_F(CommandsTest, StaleRevisionIsRefusedAndForceWins) {
  const Json saved = ok("save_daily_note", Json{{"date", "2024-03-05"}, {"content", "mine"}, {"force", false}});
  write(kNote, "theirs");
  // Kept as a value because the forced save below repeats it with only force changed, which shows
  // that the flag alone makes the difference.
  const Json stale{{"date", "2024-03-05"}, {"content", "mine again"}, {"expectedRevision", saved["revision"]}, {"force", false}};
  EXPECT_EQ(error("save_daily_note", stale), "EXTERNAL_CHANGE|This file changed outside Kivo Daily.");
  // The refused save must leave the other program's text in place.
  EXPECT_EQ(read(kNote), "theirs");
  Json forced = stale;
  forced["force"] = true;
  EXPECT_EQ(ok("save_daily_note", forced)["revision"], hash_bytes("mine again"));
  EXPECT_EQ(read(kNote), "mine again");
}

TEST_F(CommandsTest, NotesInOtherEncodingsAreNeverOverwritten) {
  // The two UTF-16 notes need their length of 6, a two-byte mark and two letters of two bytes
  // each, because they contain zero bytes. The UTF-8 one has none and can be a plain literal.
  const std::vector<std::pair<std::string, std::string>> notes = {
      {std::string("\xFF\xFE" "h\0i\0", 6), "utf-16-le"},
      {std::string("\xFE\xFF\0h\0i", 6), "utf-16-be"},
      {"\xEF\xBB\xBFhi", "utf-8-bom"},
  };
  for (const auto& [bytes, encoding] : notes) {
    write(kNote, bytes);
    const Json file = ok("read_daily_note", Json{{"date", "2024-03-05"}});
    // All three decode to the same text with the mark removed, so the encoding field is what tells
    // the client that the note can't be saved as it is.
    EXPECT_EQ(file["content"], "hi") << encoding;
    EXPECT_EQ(file["encoding"], encoding);
    EXPECT_EQ(file["writableAsUtf8"], false);
    for (bool force : {false, true}) {
      // Tries null and the current revision, each with and without force, so four saves per note.
      // Even a matching revision together with force must be refused.
      for (const Json& revision : {Json(nullptr), file["revision"]}) {
        EXPECT_EQ(error("save_daily_note", Json{{"date", "2024-03-05"},
                                                {"content", "plain"},
                                                {"expectedRevision", revision},
                                                {"force", force}}),
                  "ENCODING_CONVERSION_REQUIRED|This file uses " + encoding +
                      ". It was not overwritten; explicit UTF-8 conversion is required.");
        // Checked after each attempt, so a write by one combination can't be masked by the next.
        EXPECT_EQ(read(kNote), bytes) << encoding;
      }
    }
  }
}

TEST_F(CommandsTest, NoteDeletedOutsideIsRecreatedWithItsOldRevision) {
  const Json saved = ok("save_daily_note", Json{{"date", "2024-03-05"}, {"content", "one"}, {"force", false}});
  // Removes the year and month folders along with the note, so the save has to create them again.
  fs::remove_all(root / "Daily");
  // The old revision matches nothing on disk, yet the save succeeds without force: a note that is
  // gone is no conflict, while one with other content is.
  const Json again = ok("save_daily_note", Json{{"date", "2024-03-05"},
                                                {"content", "two"},
                                                {"expectedRevision", saved["revision"]},
                                                {"force", false}});
  EXPECT_EQ(again["revision"], hash_bytes("two"));
  EXPECT_EQ(read(kNote), "two");
}

TEST_F(CommandsTest, DateFailuresCreateNothing) {
  const auto before = tree(root);
  struct Case {
    std::string date;
    std::string message;
  };
  // The first two have the right shape but name no real day, as 2023 is not a leap year and there
  // is no month 13. The last two fail on the shape, one for its missing zeros and one for being a
  // path.
  for (const Case& c : {Case{"2023-02-29", "Daily date is not a real calendar date."},
                        Case{"2024-13-01", "Daily date is not a real calendar date."},
                        Case{"2024-3-5", "Daily date must use YYYY-MM-DD."},
                        Case{"../../etc", "Daily date must use YYYY-MM-DD."}}) {
    EXPECT_EQ(error("read_daily_note", Json{{"date", c.date}}), c.message) << c.date;
    // Force is set and must not get a bad date past the check.
    EXPECT_EQ(error("save_daily_note", Json{{"date", c.date}, {"content", "x"}, {"force", true}}), c.message);
    EXPECT_EQ(error("save_daily_copy", Json{{"date", c.date}, {"content", "x"}}), c.message);
  }
  EXPECT_EQ(tree(root), before);
}

TEST_F(CommandsTest, DailyCopiesTakeTheNextCollisionNameAndLeaveTheNoteAlone) {
  write(kNote, "the note");
  const Json first = ok("save_daily_copy", Json{{"date", "2024-03-05"}, {"content", "copy one"}});
  // Empty content still creates a copy, unlike save_daily_note, which writes nothing when content
  // is empty and the note is missing.
  const Json second = ok("save_daily_copy", Json{{"date", "2024-03-05"}, {"content", ""}});
  EXPECT_EQ(first["relativePath"], "Daily/2024/03/2024-03-05 (copy).md");
  // The first copy has no number and the next one starts at 2, so there is no "(copy 1)".
  EXPECT_EQ(second["relativePath"], "Daily/2024/03/2024-03-05 (copy 2).md");
  EXPECT_EQ(first["revision"], hash_bytes("copy one"));
  EXPECT_EQ(second["revision"], hash_bytes(""));
  EXPECT_EQ(read("Daily/2024/03/2024-03-05 (copy).md"), "copy one");
  // Needed besides the read below, which would also give an empty string if the file did not
  // exist.
  EXPECT_TRUE(fs::exists(root / "Daily/2024/03/2024-03-05 (copy 2).md"));
  EXPECT_EQ(read("Daily/2024/03/2024-03-05 (copy 2).md"), "");
  EXPECT_EQ(read(kNote), "the note");
}

TEST_F(CommandsTest, DailyCopyWithoutANoteCreatesItsFolders) {
  const Json copy = ok("save_daily_copy", Json{{"date", "2025-12-31"}, {"content", "x"}});
  // The copy keeps its "(copy)" suffix even though the plain name is free, and the note itself is
  // not created.
  EXPECT_EQ(copy["relativePath"], "Daily/2025/12/2025-12-31 (copy).md");
  EXPECT_FALSE(fs::exists(root / "Daily/2025/12/2025-12-31.md"));
}

}  // namespace
}  // namespace kivo
