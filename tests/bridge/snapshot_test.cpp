// Black-box: the snapshot and migration commands through the test bridge, as a separate process.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/bridge_process.hpp"
#include "support/temp_dir.hpp"
#include "workspace/text.hpp"

// The corpus generator of the benchmarks, compiled into this test program.
#include "../../bench/support/corpus.cpp"

namespace kivo {
namespace {

using Json = nlohmann::ordered_json;

// Slices the date by position, so it must be YYYY-MM-DD: characters 0 to 3 are the year and 5 to 6
// the month, and 2030-01-01 gives Daily/2030/01/2030-01-01.md.
std::string note_path(const std::string& date) {
  return "Daily/" + date.substr(0, 4) + "/" + date.substr(5, 2) + "/" + date + ".md";
}

// Uses EXPECT because a gtest ASSERT can't return from a function with a result. A failed reply is
// recorded with its full text and the test goes on with null if no value came back.
Json ok_value(const test::HttpResponse& response) {
  const Json envelope = response.json();
  EXPECT_EQ(envelope.value("ok", false), true) << envelope.dump();
  return envelope.value("value", Json());
}

TEST(SnapshotThroughBridge, LoadRestoreAndMigrateTwice) {
  if (!test::BridgeProcess::built()) {
    GTEST_SKIP() << "kivo-daily-bridge was not built (" << test::BridgeProcess::binary() << ")";
  }
  test::TempDir dir;
  // The seed must match the 11 passed to corpus_note_text below, which rebuilds the expected text
  // of each note from seed and date.
  auto corpus = bench::generate_corpus(dir.path() / "ws", {.notes = 40, .documents = 25, .folders = 6, .tasks = 7, .seed = 11});
  // Declared after dir, so the process object is destroyed before the temp folder that holds its
  // home and configuration.
  test::BridgeProcess bridge(dir.path() / "bridge/home", dir.path() / "bridge/config");
  ASSERT_TRUE(bridge.ready()) << bridge.output();
  ok_value(bridge.post("/bridge/activate", {{"path", corpus.root.string()}}));

  // Load: every generated note with its revision, every document listed, the generated board.
  Json snapshot = ok_value(bridge.invoke("load_workspace_snapshot", Json::object()));
  ASSERT_TRUE(snapshot.is_object());
  Json data = snapshot["data"];
  // Asserted before the dates are looked up, because indexing a missing key on a non-const Json
  // inserts it as null and would change the size.
  ASSERT_EQ(data["dailyNotes"].size(), corpus.dates.size());
  for (const auto& date : corpus.dates) {
    EXPECT_EQ(data["dailyNotes"][date], bench::corpus_note_text(11, date)) << date;
    EXPECT_EQ(snapshot["dailyRevisions"][date], hash_bytes(bench::corpus_note_text(11, date))) << date;
  }
  EXPECT_EQ(snapshot["files"].size(), corpus.dates.size() + corpus.document_paths.size());
  EXPECT_EQ(data["tasks"].size(), corpus.tasks.size());
  EXPECT_EQ(data["workspace"]["storageMode"], "native");
  EXPECT_EQ(snapshot["workspacePath"], corpus.root.string());
  EXPECT_EQ(snapshot["isDefault"], false);

  // Restore a changed snapshot with replace: one note dropped, one changed, one added.
  const std::string dropped = corpus.dates[0], changed = corpus.dates[1], added = "2030-01-01";
  // The edits are made in the loaded data itself, which then serves as both the request and the
  // expected result of the reload.
  data["dailyNotes"].erase(dropped);
  data["dailyNotes"][changed] = "# Changed\n\n- [x] restored ✓\n";
  data["dailyNotes"][added] = "# A new year\n";
  data["tasks"].erase(0);
  ok_value(bridge.invoke("replace_workspace_snapshot", {{"data", data}, {"replace", true}}));
  EXPECT_FALSE(std::filesystem::exists(corpus.root / note_path(dropped)));
  // Only the start of the backup name is fixed, so the recovery folder is searched for a prefix
  // instead of one exact path.
  bool in_recovery = false;
  for (const auto& entry : std::filesystem::directory_iterator(corpus.root / ".kivo-daily" / "recovery")) {
    in_recovery = in_recovery || entry.path().filename().string().starts_with(dropped + ".md.backup-replace.");
  }
  EXPECT_TRUE(in_recovery);
  Json reloaded = ok_value(bridge.invoke("load_workspace_snapshot", Json::object()));
  // ordered_json compares objects in member order, so the dates must also come back in the same
  // sequence, with the added one last.
  EXPECT_EQ(reloaded["data"]["dailyNotes"], data["dailyNotes"]);
  EXPECT_EQ(reloaded["data"]["tasks"], data["tasks"]);

  // A snapshot with an impossible date is refused and changes nothing.
  Json impossible = data;
  // February 2024 has 29 days, so this date has the right shape and only the calendar check can
  // refuse it.
  impossible["dailyNotes"]["2024-02-30"] = "no such day";
  Json refused = bridge.invoke("replace_workspace_snapshot", {{"data", impossible}, {"replace", true}}).json();
  EXPECT_EQ(refused, (Json{{"ok", false}, {"error", "Daily date is not a real calendar date."}}));

  // Migrate browser data twice: one conflicting note kept both ways, one new note.
  Json browser = data;
  browser["workspace"]["storageMode"] = "browser";
  browser["updatedAt"] = "2025-03-14T09:26:53.589Z";
  // Replaces the copied notes with two: the first date exists on disk with other text and is the
  // conflict, the second has no file and is a plain import.
  browser["dailyNotes"] = Json::object({{changed, "browser version"}, {"2031-05-05", "only in the browser"}});
  Json preview = ok_value(bridge.invoke("preview_browser_migration", {{"data", browser}}));
  EXPECT_EQ(preview["noteConflicts"], Json::array({changed}));
  Json first = ok_value(bridge.invoke("migrate_browser_workspace", {{"data", browser}, {"choice", "both"}}));
  // One import is 2031-05-05 and one copy is the conflicting note. The browser tasks equal those
  // restored above, so the board is only verified.
  EXPECT_EQ(first, (Json{{"importedNotes", 1}, {"skippedNotes", 0}, {"copiedNotes", 1},
                         {"boardAction", "verified-existing"}, {"alreadyCompleted", false}}));
  const std::string copy = "Daily/" + changed.substr(0, 4) + "/" + changed.substr(5, 2) + "/" + changed + " (imported).md";
  EXPECT_EQ(dir.read(corpus.root / copy), "browser version");
  Json second = ok_value(bridge.invoke("migrate_browser_workspace", {{"data", browser}, {"choice", "both"}}));
  EXPECT_EQ(second, (Json{{"importedNotes", 0}, {"skippedNotes", 0}, {"copiedNotes", 0},
                          {"boardAction", "already-complete"}, {"alreadyCompleted", true}}));
  EXPECT_EQ(ok_value(bridge.invoke("preview_browser_migration", {{"data", browser}}))["alreadyCompleted"], true);

  // A data argument without its tasks is an argument failure naming the command and the key.
  browser.erase("tasks");
  // This migration is already complete, so the argument failure has to win over the
  // already-complete reply.
  Json bad = bridge.invoke("migrate_browser_workspace", {{"data", browser}, {"choice", "both"}}).json();
  EXPECT_EQ(bad["ok"], false);
  EXPECT_NE(bad["error"].get<std::string>().find("migrate_browser_workspace"), std::string::npos) << bad.dump();
}

}  // namespace
}  // namespace kivo
