// The snapshot record as the back end reads it, its compact form, the fingerprint and the board
// digest.
#include <gtest/gtest.h>

#include "support/snapshot_fixture.hpp"
#include "workspace/records_json.hpp"
#include "workspace/text.hpp"
#include "workspace/workspace_data.hpp"

namespace kivo {
namespace {

using test::make_snapshot;
using test::make_task;

// Each call returns a fresh value, so a test can change its copy without affecting another. The
// notes stand with the later date first, and the task mixes whole and fractional numbers, so
// reading must accept both forms.
Json valid_json() {
  return Json::parse(R"({
    "schemaVersion": 1,
    "dailyNotes": {"2024-03-05": "# Tuesday\n", "2024-01-02": "Früh"},
    "tasks": [{"id": "a", "title": "T", "note": "", "ownerName": "", "ownerEmail": "",
               "status": "todo", "column": "col_todo", "sortOrder": 3, "createdAt": 1.5,
               "updatedAt": 2}],
    "settings": {"theme": "dark"},
    "workspace": {"name": "W", "storageMode": "browser"},
    "migration": {"status": "pending", "copiedAt": "c", "sourceKeys": ["k1", "k2"]},
    "updatedAt": "u"
  })");
}

// Whole numbers in the JSON are accepted for task fields held as floating point: sortOrder 3 is
// read as 3.0. The task count is asserted before tasks[0] is used, since indexing an empty vector
// is undefined.
TEST(WorkspaceDataReader, ReadsEveryMember) {
  auto data = workspace_data_from_json(valid_json());
  ASSERT_TRUE(data) << data.error().message;
  EXPECT_EQ(data->schema_version, 1u);
  EXPECT_EQ(data->daily_notes.size(), 2u);
  EXPECT_EQ(data->daily_notes.at("2024-01-02"), "Früh");
  ASSERT_EQ(data->tasks.size(), 1u);
  EXPECT_EQ(data->tasks[0].sort_order, 3.0);
  EXPECT_EQ(data->settings.theme, "dark");
  EXPECT_EQ(data->workspace.name, "W");
  EXPECT_EQ(data->workspace.storage_mode, "browser");
  EXPECT_EQ(data->migration.status, "pending");
  EXPECT_EQ(data->migration.copied_at, "c");
  EXPECT_EQ(data->migration.source_keys, (std::vector<std::string>{"k1", "k2"}));
  EXPECT_EQ(data->updated_at, "u");
}

// Reading checks shape, not meaning, so a caller that needs a known version or theme has to check
// it after reading. Members the record does not have are passed over at the top level and inside
// settings alike.
TEST(WorkspaceDataReader, IgnoresUnknownMembersAndDoesNotCheckValues) {
  Json value = valid_json();
  value["extra"] = {1, 2};
  value["settings"]["font"] = "serif";
  value["schemaVersion"] = 7;               // the value is not checked, only the type
  value["settings"]["theme"] = "Sepia";     // nor the theme
  value["workspace"]["storageMode"] = "x";  // nor the storage mode
  auto data = workspace_data_from_json(value);
  ASSERT_TRUE(data) << data.error().message;
  EXPECT_EQ(data->schema_version, 7u);
  EXPECT_EQ(data->settings.theme, "Sepia");
}

// Each case spoils one thing in a good record, so the refusal can come only from that change. The
// message must name the member at fault; for a bad note that is its date, and for a bad source key
// it is the list that holds it.
TEST(WorkspaceDataReader, RefusesMissingMembersAndWrongTypes) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    const char* expected;  // part of the message
  };
  // The version has to fit an unsigned 32-bit number: 4294967296 is 2^32, one more than the
  // largest value, and must be refused rather than wrapped to 0. Null does not stand in for an
  // object or a string.
  const std::vector<Case> cases = {
      {"no tasks", [](Json& v) { v.erase("tasks"); }, "\"tasks\""},
      {"no updatedAt", [](Json& v) { v.erase("updatedAt"); }, "\"updatedAt\""},
      {"no dailyNotes", [](Json& v) { v.erase("dailyNotes"); }, "\"dailyNotes\""},
      {"notes not an object", [](Json& v) { v["dailyNotes"] = Json::array(); }, "\"dailyNotes\""},
      {"note not a string", [](Json& v) { v["dailyNotes"]["2024-01-01"] = 5; }, "2024-01-01"},
      {"negative version", [](Json& v) { v["schemaVersion"] = -1; }, "\"schemaVersion\""},
      {"fractional version", [](Json& v) { v["schemaVersion"] = 1.5; }, "\"schemaVersion\""},
      {"version too large", [](Json& v) { v["schemaVersion"] = 4294967296ull; }, "\"schemaVersion\""},
      {"version as text", [](Json& v) { v["schemaVersion"] = "1"; }, "\"schemaVersion\""},
      {"no theme", [](Json& v) { v["settings"].erase("theme"); }, "\"theme\""},
      {"settings null", [](Json& v) { v["settings"] = nullptr; }, "\"settings\""},
      {"no storageMode", [](Json& v) { v["workspace"].erase("storageMode"); }, "\"storageMode\""},
      {"name not text", [](Json& v) { v["workspace"]["name"] = false; }, "\"name\""},
      {"no sourceKeys", [](Json& v) { v["migration"].erase("sourceKeys"); }, "\"sourceKeys\""},
      {"source key not text", [](Json& v) { v["migration"]["sourceKeys"] = {1}; }, "\"sourceKeys\""},
      {"copiedAt null", [](Json& v) { v["migration"]["copiedAt"] = nullptr; }, "\"copiedAt\""},
      {"task without id", [](Json& v) { v["tasks"][0].erase("id"); }, "\"id\""},
      {"task number as text", [](Json& v) { v["tasks"][0]["sortOrder"] = "3"; }, "\"sortOrder\""},
      {"not an object", [](Json& v) { v = Json::array(); }, "object"},
  };
  for (const auto& c : cases) {
    Json value = valid_json();
    // The change is made on a new copy in each round, so the cases do not add up.
    c.change(value);
    auto data = workspace_data_from_json(value);
    ASSERT_FALSE(data) << c.name;
    EXPECT_EQ(data.error().kind, ErrorKind::InvalidData) << c.name;
    // Only a part is searched for, which leaves the rest of the wording free to change.
    EXPECT_NE(data.error().message.find(c.expected), std::string::npos) << c.name << ": " << data.error().message;
  }
}

// The literal fixes the exact bytes that are hashed. Notes are given newest first and come out by
// date, and task numbers keep a decimal part, as in 1.0, while the schema version is a plain
// integer. A different member order, number format or spacing would change the fingerprint of a
// snapshot whose content is the same.
TEST(Fingerprint, IsTheHashOfTheCompactFormWithNotesInDateOrder) {
  auto data = make_snapshot({{"2024-03-05", "b"}, {"2023-12-31", "a"}}, {make_task("t1")});
  auto text = compact_workspace_json(data);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            R"({"schemaVersion":1,"dailyNotes":{"2023-12-31":"a","2024-03-05":"b"},)"
            R"("tasks":[{"id":"t1","title":"Task","note":"","ownerName":"","ownerEmail":"","status":"todo",)"
            R"("column":"col_todo","sortOrder":1.0,"createdAt":1700000000000.0,"updatedAt":1700000000500.0}],)"
            R"("settings":{"theme":"light"},"workspace":{"name":"Browser Workspace","storageMode":"browser"},)"
            R"("migration":{"status":"pending","copiedAt":"2025-03-14T09:26:53.589Z",)"
            R"("sourceKeys":["kivo-taskboard-notes-v1"]},"updatedAt":"2025-03-14T09:26:53.589Z"})");
  auto print = fingerprint(data);
  ASSERT_TRUE(print);
  EXPECT_EQ(*print, hash_bytes(*text));
  EXPECT_EQ(print->size(), 64u);
}

// Both texts are read into records first, and the fingerprint is taken from the record, so the
// order in the source text is lost before hashing.
TEST(Fingerprint, DependsOnContentNotOnTheOrderMembersArrived) {
  // The same snapshot read from JSON whose members and notes come in another order.
  Json reordered = Json::parse(R"({
    "updatedAt": "u", "migration": {"sourceKeys": ["k1", "k2"], "copiedAt": "c", "status": "pending"},
    "workspace": {"storageMode": "browser", "name": "W"}, "settings": {"theme": "dark"},
    "tasks": [{"updatedAt": 2, "createdAt": 1.5, "sortOrder": 3, "column": "col_todo", "status": "todo",
               "ownerEmail": "", "ownerName": "", "note": "", "title": "T", "id": "a"}],
    "dailyNotes": {"2024-01-02": "Früh", "2024-03-05": "# Tuesday\n"}, "schemaVersion": 1})");
  auto a = workspace_data_from_json(valid_json());
  auto b = workspace_data_from_json(reordered);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(fingerprint(*a).value(), fingerprint(*b).value());

  // `changed` is set back to `a` before each later edit, so each difference comes from one field:
  // the time stamp, one space at the end of a note, 3 turned into 3.5, or a source key removed.
  auto changed = *a;
  changed.updated_at = "v";
  EXPECT_NE(fingerprint(changed).value(), fingerprint(*a).value());
  changed = *a;
  changed.daily_notes["2024-01-02"] += " ";
  EXPECT_NE(fingerprint(changed).value(), fingerprint(*a).value());
  changed = *a;
  changed.tasks[0].sort_order = 3.5;
  EXPECT_NE(fingerprint(changed).value(), fingerprint(*a).value());
  changed = *a;
  changed.migration.source_keys.pop_back();
  EXPECT_NE(fingerprint(changed).value(), fingerprint(*a).value());
}

// FF cannot occur in UTF-8, so the JSON writer refuses the note. The failure must come back as an
// error value with a message that no longer carries the library's "[json.exception" prefix.
TEST(Fingerprint, TextThatIsNotUtf8FailsWithTheWritersMessage) {
  auto data = make_snapshot({{"2024-01-01", std::string("\xFF")}});
  auto print = fingerprint(data);
  ASSERT_FALSE(print);
  EXPECT_EQ(print.error().kind, ErrorKind::InvalidData);
  EXPECT_FALSE(print.error().message.empty());
  EXPECT_EQ(print.error().message.find("[json.exception"), std::string::npos);
}

// The digest covers the array alone, so an empty board hashes the two characters "[]". Order
// counts: the same two tasks swapped give another digest, even though neither task changed.
TEST(BoardDigest, HashesTheCompactTaskList) {
  std::vector<Task> tasks = {make_task("a"), make_task("b")};
  EXPECT_EQ(board_digest(tasks).value(), hash_bytes(tasks_to_json(tasks).dump()));
  EXPECT_EQ(board_digest({}).value(), hash_bytes("[]"));
  std::vector<Task> swapped = {tasks[1], tasks[0]};
  EXPECT_NE(board_digest(swapped).value(), board_digest(tasks).value());
}

// Iteration has to follow insertion order here; a JSON type that sorts its keys would put
// "dailyNotes" first. Reading the result back must give an equal record, so writer and reader have
// to agree on member names and types.
TEST(WorkspaceDataJson, WritesMembersInRecordOrderAndReadsBack) {
  auto data = make_snapshot({{"2024-03-05", "x"}}, {make_task("a")});
  Json json = workspace_data_to_json(data);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "dailyNotes", "tasks", "settings", "workspace",
                                            "migration", "updatedAt"}));
  auto back = workspace_data_from_json(json);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, data);
}

}  // namespace
}  // namespace kivo
