/*
 * Checks how workspace records become JSON text and return from it, starting with number
 * formatting, then the general writer and strict reader, then the task, board, settings and
 * migration records built on them. Expected text is compared byte for byte, so indentation, member
 * order and number form are all treated as part of the file format. Round trips write a record,
 * read it back and often write it again, which catches losses that a single direction would hide.
 * Refusals are checked by their message and often by the InvalidData kind as well.
 */
#include "workspace/records_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kivo {
namespace {

// The values cover the awkward cases of a round trip: a newline, quotes, a slash, a backslash and
// a tab in the note, a two-byte character in the name, a large whole number and a fraction. The
// exact board text below depends on them.
Task sample_task(std::string id = "t1") {
  Task task;
  task.id = std::move(id);
  task.title = "Write the report";
  task.note = "line one\nline \"two\" / \\ \t";
  task.owner_name = "J\xC3\xBCrgen";
  task.owner_email = "j@example.com";
  task.status = "in_progress";
  task.column = "col_doing";
  task.sort_order = 3;
  task.created_at = 1700000000123;
  task.updated_at = 0.5;
  return task;
}

// The extra text is placed just before the closing brace, so it has to begin with a comma unless
// it is empty.
std::string valid_task_json(std::string_view extra = "") {
  return std::string(R"({"id":"a","title":"","note":"","ownerName":"","ownerEmail":"","status":"todo",)"
                     R"("column":"col_todo","sortOrder":1,"createdAt":2,"updatedAt":3)") +
         std::string(extra) + "}";
}

TEST(FormatDouble, ShortestRoundTripInTheFileForm) {
  // The text has the fewest digits that read back as the same double, and whole values get ".0" so
  // that they stay floating-point numbers. Plain notation is used from 1e-5 up to, but not
  // including, 1e16: 1e15 is written out in full, 1e16 stays "1e16", 1e-5 becomes "0.00001" and
  // 9.99e-6 keeps its exponent. Exponents carry no plus sign or padding.
  const std::vector<std::pair<double, std::string>> cases = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {3.0, "3.0"},
      {-3.0, "-3.0"},
      {0.1, "0.1"},
      {0.3, "0.3"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.5, "1.5"},
      {123.456, "123.456"},
      {1700000000123.0, "1700000000123.0"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {-2.5e20, "-2.5e20"},
      {1e-5, "0.00001"},
      {1.25e-5, "0.0000125"},
      {9.99e-6, "9.99e-6"},
      {1e-7, "1e-7"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {123456789012345680.0, "1.2345678901234568e17"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(format_double(value), text);
    // The text reads back as the same double.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
}

TEST(PrettyJson, ExactLayout) {
  // Members must come out in the order in which they are assigned here, not sorted by key.
  Json value = Json::object();
  value["name"] = "caf\xC3\xA9 / \xE2\x82\xAC";
  // Integers are written without a fraction, while the double 3.0 below keeps its ".0". The stored
  // type decides the form, not the value.
  value["count"] = 2u;
  value["neg"] = -4;
  value["ratio"] = 3.0;
  value["none"] = nullptr;
  value["ok"] = true;
  value["empty"] = Json::array();
  value["emptyObject"] = Json::object();
  value["list"] = Json::array({1, "x"});
  value["nested"] = Json::object({{"a", Json::array({Json::object({{"b", 0.25}})})}});
  value["control"] = std::string("q\"\\\b\f\n\r\t\x01\x1f\x7f\0", 12);
  const std::string expected =
      "{\n"
      "  \"name\": \"caf\xC3\xA9 / \xE2\x82\xAC\",\n"
      "  \"count\": 2,\n"
      "  \"neg\": -4,\n"
      "  \"ratio\": 3.0,\n"
      "  \"none\": null,\n"
      "  \"ok\": true,\n"
      "  \"empty\": [],\n"
      "  \"emptyObject\": {},\n"
      "  \"list\": [\n"
      "    1,\n"
      "    \"x\"\n"
      "  ],\n"
      "  \"nested\": {\n"
      "    \"a\": [\n"
      "      {\n"
      "        \"b\": 0.25\n"
      "      }\n"
      "    ]\n"
      "  },\n"
      "  \"control\": \"q\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\\u0000\"\n"
      "}";
  auto text = to_pretty_json(value);
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_EQ(*text, expected);
  // Writing what was read gives the same bytes.
  auto reparsed = parse_json_strict(*text);
  ASSERT_TRUE(reparsed.has_value());
  // A second write would differ if the reader had reordered members, turned 3.0 into an integer or
  // lost an escape.
  EXPECT_EQ(to_pretty_json(*reparsed).value(), expected);
}

TEST(PrettyJson, RefusesWhatCannotBeWritten) {
  // JSON has no notation for infinity or NaN. Refusing the whole value keeps a number from being
  // silently replaced by something else in a saved file.
  auto not_finite = to_pretty_json(Json::object({{"x", std::numeric_limits<double>::infinity()}}));
  ASSERT_FALSE(not_finite.has_value());
  EXPECT_EQ(not_finite.error().kind, ErrorKind::InvalidData);
  auto nan = to_pretty_json(Json::array({std::nan("")}));
  ASSERT_FALSE(nan.has_value());
  // A lone 0xFF byte is not valid UTF-8, and JSON text must be, so the string is refused instead
  // of being repaired.
  auto bad_text = to_pretty_json(Json(std::string("\xFF")));
  ASSERT_FALSE(bad_text.has_value());
  EXPECT_EQ(bad_text.error().kind, ErrorKind::InvalidData);
}

TEST(ParseJsonStrict, RefusesDuplicateMembersAtAnyDepth) {
  // Keeping one of two equal members would silently drop data, so even identical values are
  // refused, as in the last row. There the message names "a" and not "b", because each "b" stands
  // in an object of its own. The other rows show that depth and enclosing arrays make no
  // difference.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"a":1,"a":2})", "duplicate member \"a\""},
      {R"({"a":1,"b":{"c":1,"c":1}})", "duplicate member \"c\""},
      {R"([{"x":1},{"y":{"z":[{"k":1,"k":2}]}}])", "duplicate member \"k\""},
      {R"({"a":{"b":1},"a":{"b":1}})", "duplicate member \"a\""},
  };
  for (const auto& [text, message] : refused) {
    auto result = parse_json_strict(text);
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(result.error().message, message);
    EXPECT_EQ(result.error().kind, ErrorKind::InvalidData);
  }
  // The same key in sibling objects is fine.
  const std::vector<std::string> accepted = {
      R"({"a":{"k":1},"b":{"k":1}})",
      R"([{"k":1},{"k":2}])",
      R"({"k":{"k":{"k":1}}})",
  };
  for (const auto& text : accepted) {
    EXPECT_TRUE(parse_json_strict(text).has_value()) << text;
  }
}

// `levels` nested arrays (or objects holding the next level in "k") around one number.
std::string nested(std::size_t levels, bool objects = false) {
  // Two levels give [[1]] or {"k":{"k":1}}. The text is built with loops, so even 200000 levels
  // put no load on the stack of the test itself.
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += objects ? "{\"k\":" : "[";
  text += "1";
  for (std::size_t i = 0; i < levels; ++i) text += objects ? "}" : "]";
  return text;
}

TEST(ParseJsonStrict, NestingBeyondTheLimitIsRefusedBeforeItIsBuilt) {
  struct Case {
    std::string text;
    bool accepted;
  };
  // The limit is inclusive: exactly kMaxJsonDepth levels pass and one more is refused, with arrays
  // and objects counted alike. The last row is never closed, yet it must report the depth and not
  // a syntax error, so the check has to act during reading and not after it.
  const std::vector<Case> cases = {
      {nested(kMaxJsonDepth), true},
      {nested(kMaxJsonDepth, true), true},
      {nested(kMaxJsonDepth + 1), false},
      {nested(kMaxJsonDepth + 1, true), false},
      // Deep enough to overflow the stack of anything recursive, followed by another member.
      {"{\"a\":" + nested(60000) + ",\"b\":1}", false},
      {"{\"tasks\":" + nested(200000, true) + ",\"format\":\"kivo-daily-board\"}", false},
      // Unbalanced: the reader never gets to the end.
      {std::string(1'000'000, '['), false},
  };
  for (const auto& c : cases) {
    // Some texts are over a million characters long, so only the first 40 are shown when a row
    // fails.
    SCOPED_TRACE(c.text.substr(0, 40));
    auto result = parse_json_strict(c.text);
    EXPECT_EQ(result.has_value(), c.accepted);
    // The expectation above does not stop the loop on a mismatch, so the result is tested again
    // before error() is used on it.
    if (!c.accepted && !result) {
      EXPECT_EQ(result.error().message, kJsonTooDeepMessage);
      EXPECT_EQ(result.error().kind, ErrorKind::InvalidData);
    }
  }
  // This board also lacks schemaVersion and updatedAt. Getting the depth message shows that the
  // limit is applied before any member is examined.
  auto board = parse_board_file("{\"format\":\"kivo-daily-board\",\"tasks\":" + nested(60000) + ",\"x\":1}");
  ASSERT_FALSE(board.has_value());
  EXPECT_EQ(board.error().message, kJsonTooDeepMessage);
}

TEST(ParseJsonStrict, SyntaxErrorsCarryTheReadersDescription) {
  // Each text breaks the syntax in its own way: nothing at all, an unclosed object, a missing
  // value, a trailing comma, text after the value, a cut-off literal and single quotes.
  for (std::string text : {"", "{", "{\"a\":}", "[1,]", "{\"a\":1} x", "nul", "{'a':1}"}) {
    auto result = parse_json_strict(text);
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(result.error().kind, ErrorKind::InvalidData);
    // The library's description is passed on, but its bracketed "[json.exception" identifier must
    // be gone, as the next check requires.
    EXPECT_NE(result.error().message.find("parse error"), std::string::npos) << result.error().message;
    EXPECT_EQ(result.error().message.find("[json.exception"), std::string::npos);
  }
}

TEST(TaskJson, RoundTripKeepsEveryMemberInOrder) {
  const Task task = sample_task();
  Json json = task_to_json(task);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // The order of members decides the layout of the saved file, so the keys are compared as a
  // sequence and not as a set.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "note", "ownerName", "ownerEmail", "status",
                                            "column", "sortOrder", "createdAt", "updatedAt"}));
  auto back = task_from_json(json);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, task);
}

TEST(TaskJson, MembersAreRequiredTypedAndExtrasIgnored) {
  struct Case {
    std::string json;
    std::string message;  // empty: accepted
  };
  // Absent and mistyped members get different messages: a null title is present, so it is a type
  // error and not a missing member. Text is not converted, so "1" is refused as a number, while
  // the integers 1, 2 and 3 are accepted for fields that hold doubles. Unknown members are
  // ignored, however deep they go.
  const std::vector<Case> cases = {
      {valid_task_json(), ""},
      {valid_task_json(R"(,"extra":[1,2,{"deep":null}])"), ""},
      {R"({"id":"a","title":"","note":"","ownerName":"","ownerEmail":"","status":"todo","column":"col_todo","sortOrder":1,"createdAt":2})",
       "missing member \"updatedAt\""},
      {R"({"title":"","note":"","ownerName":"","ownerEmail":"","status":"todo","column":"col_todo","sortOrder":1,"createdAt":2,"updatedAt":3})",
       "missing member \"id\""},
      {R"({"id":1,"title":"","note":"","ownerName":"","ownerEmail":"","status":"todo","column":"col_todo","sortOrder":1,"createdAt":2,"updatedAt":3})",
       "member \"id\" must be a string"},
      {R"({"id":"a","title":"","note":"","ownerName":"","ownerEmail":"","status":"todo","column":"col_todo","sortOrder":"1","createdAt":2,"updatedAt":3})",
       "member \"sortOrder\" must be a number"},
      {R"({"id":"a","title":null,"note":"","ownerName":"","ownerEmail":"","status":"todo","column":"col_todo","sortOrder":1,"createdAt":2,"updatedAt":3})",
       "member \"title\" must be a string"},
      {"[]", "expected a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto json = parse_json_strict(c.json);
    // Every row is well-formed JSON, so a refusal can come only from task_from_json.
    ASSERT_TRUE(json.has_value());
    auto task = task_from_json(*json);
    // An empty message marks a row that must be accepted.
    if (c.message.empty()) {
      EXPECT_TRUE(task.has_value()) << task.error().message;
    } else {
      ASSERT_FALSE(task.has_value());
      EXPECT_EQ(task.error().message, c.message);
      EXPECT_EQ(task.error().kind, ErrorKind::InvalidData);
    }
  }
}

TEST(TaskJson, ArrayMessagesNameTheElement) {
  auto json = parse_json_strict("[" + valid_task_json() + R"(, {"id":"b"}])");
  auto tasks = tasks_from_json(*json);
  ASSERT_FALSE(tasks.has_value());
  // The index counts from zero, so the second element is tasks[1]. It has an id, and the first
  // absent member in file order is then the title.
  EXPECT_EQ(tasks.error().message, "tasks[1]: missing member \"title\"");
  EXPECT_EQ(tasks_from_json(Json::object()).error().message, "tasks: expected an array of tasks");
}

TEST(BoardFileJson, ExactFileFormAndRoundTrip) {
  // Format and schema version are not set here but appear in the expected text, so they come from
  // the defaults of BoardFile. Changing those defaults changes the file format.
  BoardFile board;
  board.updated_at = "1700000000";
  board.tasks = {sample_task()};
  // The whole numbers 3 and 1700000000123 appear with ".0" because the fields are doubles, whereas
  // schemaVersion is an integer and has none.
  const std::string expected =
      "{\n"
      "  \"format\": \"kivo-daily-board\",\n"
      "  \"schemaVersion\": 1,\n"
      "  \"updatedAt\": \"1700000000\",\n"
      "  \"tasks\": [\n"
      "    {\n"
      "      \"id\": \"t1\",\n"
      "      \"title\": \"Write the report\",\n"
      "      \"note\": \"line one\\nline \\\"two\\\" / \\\\ \\t\",\n"
      "      \"ownerName\": \"J\xC3\xBCrgen\",\n"
      "      \"ownerEmail\": \"j@example.com\",\n"
      "      \"status\": \"in_progress\",\n"
      "      \"column\": \"col_doing\",\n"
      "      \"sortOrder\": 3.0,\n"
      "      \"createdAt\": 1700000000123.0,\n"
      "      \"updatedAt\": 0.5\n"
      "    }\n"
      "  ]\n"
      "}";
  auto text = pretty_json(board);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, expected);
  auto back = parse_board_file(*text);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(back->tasks, board.tasks);
  EXPECT_EQ(pretty_json(*back).value(), expected);

  // A board without tasks still writes the member, as [] on the same line. The reader needs it,
  // since a missing "tasks" is refused.
  BoardFile empty;
  empty.updated_at = "5";
  EXPECT_EQ(pretty_json(empty).value(),
            "{\n  \"format\": \"kivo-daily-board\",\n  \"schemaVersion\": 1,\n  \"updatedAt\": \"5\",\n"
            "  \"tasks\": []\n}");
}

TEST(BoardFileJson, ReaderFailures) {
  // The version has to be a JSON integer from 0 to 4294967295: -1 lies below the range, 4294967296
  // is one above it, and 1.0 is a floating-point number despite its whole value. The updatedAt
  // stamp is text, so a bare 1 is refused. Errors inside a task gain the prefix of its index.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"format":"kivo-daily-board","schemaVersion":1,"updatedAt":"1"})", "missing member \"tasks\""},
      {R"({"format":"kivo-daily-board","schemaVersion":1,"updatedAt":"1","tasks":{}})",
       "member \"tasks\" must be an array"},
      {R"({"format":"kivo-daily-board","schemaVersion":-1,"updatedAt":"1","tasks":[]})",
       "member \"schemaVersion\" must be an unsigned 32-bit integer"},
      {R"({"format":"kivo-daily-board","schemaVersion":1.0,"updatedAt":"1","tasks":[]})",
       "member \"schemaVersion\" must be an unsigned 32-bit integer"},
      {R"({"format":"kivo-daily-board","schemaVersion":4294967296,"updatedAt":"1","tasks":[]})",
       "member \"schemaVersion\" must be an unsigned 32-bit integer"},
      {R"({"format":"kivo-daily-board","schemaVersion":1,"updatedAt":1,"tasks":[]})",
       "member \"updatedAt\" must be a string"},
      {R"({"format":"kivo-daily-board","schemaVersion":1,"updatedAt":"1","tasks":[],"tasks":[]})",
       "duplicate member \"tasks\""},
      {R"({"format":"kivo-daily-board","schemaVersion":1,"updatedAt":"1","tasks":[{"id":"a"}]})",
       "tasks[0]: missing member \"title\""},
      {"[]", "expected a JSON object"},
  };
  for (const auto& [text, message] : cases) {
    auto result = parse_board_file(text);
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(result.error().message, message);
    EXPECT_EQ(result.error().kind, ErrorKind::InvalidData);
  }
  // Format and version values are the repository's business, not the reader's.
  auto other = parse_board_file(R"({"format":"x","schemaVersion":4294967295,"updatedAt":"","tasks":[]})");
  ASSERT_TRUE(other.has_value());
  // This is the largest value that fits in 32 bits, one less than the number refused in the table,
  // so the upper bound itself has to be accepted without wrapping.
  EXPECT_EQ(other->schema_version, 4294967295u);
}

TEST(SettingsFileJson, ExactFileFormAndMissingMember) {
  WorkspaceSettingsFile settings;
  settings.workspace_name = "Kivo Daily Workspace";
  settings.theme = "dark";
  settings.created_at = "1700000000";
  // Again only the three assigned members are set by the test; format and version come from the
  // defaults of the settings record.
  EXPECT_EQ(pretty_json(settings).value(),
            "{\n"
            "  \"format\": \"kivo-daily-workspace\",\n"
            "  \"schemaVersion\": 1,\n"
            "  \"workspaceName\": \"Kivo Daily Workspace\",\n"
            "  \"theme\": \"dark\",\n"
            "  \"createdAt\": \"1700000000\"\n"
            "}");
  // Only createdAt is left out here, and it has no fallback: an incomplete settings file is an
  // error, not a record with an empty date.
  auto missing = parse_settings_file(
      R"({"format":"kivo-daily-workspace","schemaVersion":1,"workspaceName":"x","theme":"dark"})");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "missing member \"createdAt\"");
  // Members in any order, unknown ones ignored.
  auto shuffled = parse_settings_file(
      R"({"createdAt":"9","theme":"light","zzz":{"a":[1]},"workspaceName":"W","schemaVersion":1,"format":"kivo-daily-workspace"})");
  ASSERT_TRUE(shuffled.has_value()) << shuffled.error().message;
  EXPECT_EQ(shuffled->workspace_name, "W");
  EXPECT_EQ(shuffled->theme, "light");
  EXPECT_EQ(shuffled->created_at, "9");
}

TEST(MigrationFileJson, CompletedAtIsOptionalAndWrittenAsNull) {
  // Fingerprint, completed_at and outcomes are left at their defaults. They must still be written,
  // as an empty string, null and an empty array, so the set of members is the same for every state
  // of a migration.
  MigrationFile migration;
  migration.status = "not-started";
  migration.source = "none";
  migration.started_at = "12";
  const std::string expected =
      "{\n"
      "  \"format\": \"kivo-daily-migration\",\n"
      "  \"schemaVersion\": 1,\n"
      "  \"status\": \"not-started\",\n"
      "  \"source\": \"none\",\n"
      "  \"fingerprint\": \"\",\n"
      "  \"startedAt\": \"12\",\n"
      "  \"completedAt\": null,\n"
      "  \"outcomes\": []\n"
      "}";
  EXPECT_EQ(pretty_json(migration).value(), expected);

  // completedAt is the one member of this record that may be absent. Leaving it out gives nullopt,
  // the state that the writer expresses as null.
  auto without = parse_migration_file(
      R"({"format":"kivo-daily-migration","schemaVersion":1,"status":"pending","source":"s","fingerprint":"f","startedAt":"1","outcomes":[]})");
  ASSERT_TRUE(without.has_value()) << without.error().message;
  EXPECT_EQ(without->completed_at, std::nullopt);

  // The same record is now taken to its finished state, so the members set earlier stay in place
  // while the optional date and the outcomes are filled in.
  migration.status = "complete";
  migration.completed_at = "13";
  // The fields follow the file order: source key, target, action and sha256. The last is 64
  // characters long, the length of a SHA-256 digest in hexadecimal.
  migration.outcomes = {{"daily:2024-01-01", "Daily/2024/01/2024-01-01.md", "created", std::string(64, 'a')},
                        {"board", ".kivo-daily/board.json", "merged", std::string(64, 'b')}};
  auto text = pretty_json(migration).value();
  // The search text includes the indentation, comma and line end, so it also pins where the line
  // stands: two spaces deep and not last.
  EXPECT_NE(text.find("  \"completedAt\": \"13\",\n"), std::string::npos);
  EXPECT_NE(text.find("    {\n      \"sourceKey\": \"daily:2024-01-01\",\n      \"target\": "
                      "\"Daily/2024/01/2024-01-01.md\",\n      \"action\": \"created\",\n"),
            std::string::npos)
      << text;
  auto back = parse_migration_file(text);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(back->outcomes, migration.outcomes);
  EXPECT_EQ(back->completed_at, migration.completed_at);
  EXPECT_EQ(pretty_json(*back).value(), text);

  // Being optional does not loosen the type: null or no member at all is fine, but the number 5 is
  // refused.
  auto bad_outcome = parse_migration_file(
      R"({"format":"kivo-daily-migration","schemaVersion":1,"status":"pending","source":"s","fingerprint":"f","startedAt":"1","completedAt":5,"outcomes":[]})");
  ASSERT_FALSE(bad_outcome.has_value());
  EXPECT_EQ(bad_outcome.error().message, "member \"completedAt\" must be a string or null");
  // The outcome has three of its four members. As with tasks, the message carries the zero-based
  // index, so a long list can be searched for the bad entry.
  auto missing_outcome_member = parse_migration_file(
      R"({"format":"kivo-daily-migration","schemaVersion":1,"status":"pending","source":"s","fingerprint":"f","startedAt":"1","outcomes":[{"sourceKey":"a","target":"b","action":"c"}]})");
  ASSERT_FALSE(missing_outcome_member.has_value());
  EXPECT_EQ(missing_outcome_member.error().message, "outcomes[0]: missing member \"sha256\"");
}

TEST(PrettyJson, ReproducesItsOwnOutputForNumbers) {
  // Numbers of every shape survive a parse and a write unchanged.
  Json value = Json::array();
  // The list crosses the points where the notation changes, with 1e-5 and 9.99e-6 on either side
  // of the lower one and 1e16 at the upper. It also has the smallest normal double and
  // 4503599627370497, which is 2 to the power 52 plus 1.
  for (double d : {0.0, 1.0, -1.0, 0.1, 1e-5, 9.99e-6, 1e16, 1.5e300, 2.2250738585072014e-308,
                   1700000000000.0, 4503599627370497.0, 0.30000000000000004}) {
    value.push_back(d);
  }
  auto text = to_pretty_json(value).value();
  // The text "1e16" has no decimal point, but its exponent makes the reader keep it as a double.
  // Read as an integer, it would be written out in full digits the second time and the texts would
  // differ.
  auto again = to_pretty_json(parse_json_strict(text).value()).value();
  EXPECT_EQ(again, text);
}

}  // namespace
}  // namespace kivo
