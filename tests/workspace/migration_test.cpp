// Migrating a snapshot into the Workspace: preview, the note and board tables, the state file,
// resumption, verification and the merge of task lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "commands/command_table.hpp"
#include "testing/fault_file_system.hpp"
#include "support/snapshot_fixture.hpp"
#include "workspace/atomic_write.hpp"
#include "workspace/migration.hpp"
#include "workspace/records_json.hpp"
#include "workspace/text.hpp"

namespace kivo {
namespace {

using test::make_snapshot;
using test::make_task;
using test::note_relative;

// Runs migrations into a temporary Workspace and judges them from three sides: the returned
// counts, the state file read back from disk, and the bytes of the notes and the board. The state
// file links the runs of a test: a complete record with the snapshot's fingerprint ends the next
// run early, and a pending one is resumed. A test that needs a second full run in the same
// Workspace therefore changes the snapshot or deletes migration.json first. Fault injection stops
// some runs part-way so that resumption can be checked.
class Migration : public test::WorkspaceTest {
 protected:
  Result<MigrationResult> migrate(const WorkspaceData& data, ConflictChoice choice) {
    return migrate_browser_workspace(repository(), data, choice);
  }
  // A failed read marks the test as failed but does not stop it. The caller then gets a default
  // record, and its own checks run against that.
  MigrationFile state() const {
    auto record = repository().read_migration();
    EXPECT_TRUE(record) << record.error().message;
    return record.value_or(MigrationFile{});
  }
  // Returns a pointer into the given record, or null when no outcome has the key. The record must
  // outlive the pointer: calling it on a temporary state() works only when the result is used
  // within the same full expression.
  const MigrationOutcome* outcome(const MigrationFile& record, const std::string& key) const {
    auto found = std::find_if(record.outcomes.begin(), record.outcomes.end(),
                              [&](const MigrationOutcome& o) { return o.source_key == key; });
    return found == record.outcomes.end() ? nullptr : &*found;
  }
};

TEST_F(Migration, EmptySnapshotOnEmptyWorkspace) {
  auto data = make_snapshot({});
  auto result = migrate(data, ConflictChoice::Current);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->imported_notes, 0u);
  EXPECT_EQ(result->board_action, "imported");
  EXPECT_FALSE(result->already_completed);
  auto record = state();
  EXPECT_EQ(record.status, "complete");
  EXPECT_EQ(record.source, "browser-foundation");
  EXPECT_EQ(record.fingerprint, fingerprint(data).value());
  EXPECT_TRUE(record.completed_at.has_value());
  // With no notes to settle, the board still gets its outcome, so a finished record holds the note
  // outcomes plus one.
  ASSERT_EQ(record.outcomes.size(), 1u);
  // The board's hash is taken over the dumped task list, which is "[]" when there are no tasks.
  EXPECT_EQ(record.outcomes[0],
            (MigrationOutcome{"board", ".kivo-daily/board.json", "imported", hash_bytes("[]")}));
}

TEST_F(Migration, SameSnapshotTwiceIsAlreadyCompleteAndWritesNothing) {
  auto data = make_snapshot({{"2024-03-05", "note"}}, {make_task("a")});
  ASSERT_TRUE(migrate(data, ConflictChoice::Both));
  const auto before = tree();

  // Installed after the first migration and given no fault to raise, so it serves purely as a
  // counter of the second run's file operations.
  auto faults = std::make_shared<FaultFileSystem>();
  auto installed = faults->install();
  // The rule differs from the first run on purpose: once the fingerprint matches a complete
  // record, the choice no longer matters.
  auto again = migrate(data, ConflictChoice::Imported);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(again->already_completed);
  EXPECT_EQ(again->board_action, "already-complete");
  EXPECT_EQ(again->imported_notes + again->skipped_notes + again->copied_notes, 0u);
  // Writes go through an exclusive create and a rename, so zero of both shows that no file was
  // rewritten, even with the same bytes, which comparing the tree could miss.
  EXPECT_EQ(faults->count(FsOp::CreateExclusive), 0u);
  EXPECT_EQ(faults->count(FsOp::Rename), 0u);
  EXPECT_EQ(tree(), before);

  auto preview = preview_browser_migration(repository(), data);
  ASSERT_TRUE(preview);
  EXPECT_TRUE(preview->already_completed);
  EXPECT_EQ(preview->conflict_count, 0u);
}

TEST_F(Migration, SameDataWithAnotherUpdatedAtRunsAgainAndFindsEverythingInPlace) {
  auto data = make_snapshot({{"2024-03-05", "one"}, {"2024-03-06", "two"}}, {make_task("a")});
  auto first = migrate(data, ConflictChoice::Current);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->imported_notes, 2u);
  auto touched = data;
  // The timestamp is part of the fingerprint, so this one change makes the complete record no
  // longer match and the whole migration runs again over unchanged notes and tasks.
  touched.updated_at = "2025-03-15T00:00:00.000Z";
  auto second = migrate(touched, ConflictChoice::Current);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_FALSE(second->already_completed);
  // Items found already in place count as neither imported, skipped nor copied; they show up in
  // the record alone.
  EXPECT_EQ(second->imported_notes + second->skipped_notes + second->copied_notes, 0u);
  EXPECT_EQ(second->board_action, "verified-existing");
  auto record = state();
  EXPECT_EQ(record.fingerprint, fingerprint(touched).value());
  // Two notes and the board.
  ASSERT_EQ(record.outcomes.size(), 3u);
  for (const auto& o : record.outcomes) EXPECT_EQ(o.action, "verified-existing") << o.source_key;
}

// Every row of the note table, under each rule.
TEST_F(Migration, NoteTable) {
  // The outcome describes the file that the rule settled on, which need not be the daily note, so
  // the expected note bytes and the expected target are kept apart.
  struct Case {
    ConflictChoice choice;
    std::string action;
    std::string note_after;       // the daily note's bytes afterwards
    std::string target;           // the outcome's target
    std::string digest_of;        // bytes whose hash the outcome records
    std::size_t imported, skipped, copied;
  };
  const std::string date = "2024-03-05";
  const std::string path = note_relative(date);
  // Under "both" the daily note stays "mine", while the outcome points at the copy and carries the
  // hash of "theirs". Under the other two rules the target is the daily note itself.
  const std::vector<Case> cases = {
      {ConflictChoice::Current, "kept-workspace", "mine", path, "mine", 0, 1, 0},
      {ConflictChoice::Imported, "used-imported", "theirs", path, "theirs", 1, 0, 0},
      {ConflictChoice::Both, "kept-both", "mine", "Daily/2024/03/2024-03-05 (imported).md", "theirs", 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // A new Workspace for each rule. In a shared one the first rule's complete record would end
    // the later runs early, as the snapshot is the same.
    test::TempDir other;
    auto repo = WorkspaceRepository::initialize(other.path() / "ws");
    ASSERT_TRUE(repo);
    other.write(std::filesystem::path("ws") / path, "mine");
    // One note of each kind: a conflict, a date without a note, and a note whose text is already
    // there.
    auto data = make_snapshot({{date, "theirs"}, {"2024-03-06", "new note"}, {"2024-03-07", "same"}});
    other.write(std::filesystem::path("ws") / note_relative("2024-03-07"), "same");

    auto result = migrate_browser_workspace(*repo, data, c.choice);
    ASSERT_TRUE(result) << result.error().message;
    // The identical note adds to no count. For "both" the totals are 1 imported, 0 skipped and 1
    // copied, although three notes were settled.
    EXPECT_EQ(result->imported_notes, c.imported + 1);  // plus the new note
    EXPECT_EQ(result->skipped_notes, c.skipped);
    EXPECT_EQ(result->copied_notes, c.copied);
    EXPECT_EQ(other.read(std::filesystem::path("ws") / path), c.note_after);
    EXPECT_EQ(other.read(std::filesystem::path("ws") / c.target), c.digest_of == "mine" ? "mine" : "theirs");
    EXPECT_EQ(other.read(std::filesystem::path("ws") / note_relative("2024-03-06")), "new note");

    auto record = repo->read_migration();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, "complete");
    // Three notes and the board, which is recorded even though the snapshot has no tasks.
    ASSERT_EQ(record->outcomes.size(), 4u);
    // Looking up by key keeps the checks independent of the outcomes' order. A missing key yields
    // a default outcome, which fails the comparison instead of crashing.
    std::map<std::string, MigrationOutcome> by_key;
    for (const auto& o : record->outcomes) by_key[o.source_key] = o;
    EXPECT_EQ(by_key["daily:" + date], (MigrationOutcome{"daily:" + date, c.target, c.action, hash_bytes(c.digest_of)}));
    EXPECT_EQ(by_key["daily:2024-03-06"],
              (MigrationOutcome{"daily:2024-03-06", note_relative("2024-03-06"), "imported", hash_bytes("new note")}));
    EXPECT_EQ(by_key["daily:2024-03-07"].action, "verified-existing");
    EXPECT_EQ(by_key["daily:2024-03-07"].sha256, hash_bytes("same"));
  }
}

TEST_F(Migration, ImportedRuleAlsoTakesNameAndTheme) {
  ASSERT_TRUE(repository().write_settings("Mine", "dark"));
  auto data = make_snapshot({});
  // The padding checks that the name is trimmed before it is stored.
  data.workspace.name = " Theirs ";
  ASSERT_TRUE(migrate(data, ConflictChoice::Current));
  EXPECT_EQ(repository().read_settings()->workspace_name, "Mine");
  // Without a new fingerprint the second call would end as already complete and the "imported"
  // rule would not reach the settings.
  data.updated_at = "later";
  ASSERT_TRUE(migrate(data, ConflictChoice::Imported));
  EXPECT_EQ(repository().read_settings()->workspace_name, "Theirs");
  // The test sets no theme on the snapshot, so "light" is the fixture's own value replacing the
  // Workspace's "dark".
  EXPECT_EQ(repository().read_settings()->theme, "light");
}

TEST_F(Migration, BothRuleTwiceReusesTheIdenticalCopy) {
  write_note("2024-03-05", "mine");
  auto data = make_snapshot({{"2024-03-05", "theirs"}});
  ASSERT_TRUE(migrate(data, ConflictChoice::Both));
  // Dropping the record forces the conflict to be settled from the files alone, so the earlier
  // copy has to be recognised by its content.
  std::filesystem::remove(root() / ".kivo-daily" / "migration.json");
  auto again = migrate(data, ConflictChoice::Both);
  ASSERT_TRUE(again) << again.error().message;
  // A reused copy still counts as copied, although no second file appears.
  EXPECT_EQ(again->copied_notes, 1u);
  EXPECT_EQ(read("Daily/2024/03/2024-03-05 (imported).md"), "theirs");
  EXPECT_FALSE(exists("Daily/2024/03/2024-03-05 (imported 2).md"));
  EXPECT_EQ(outcome(state(), "daily:2024-03-05")->target, "Daily/2024/03/2024-03-05 (imported).md");
}

TEST_F(Migration, BothRuleWithATakenCopyNameWritesTheNextOne) {
  write_note("2024-03-05", "mine");
  // The first copy name is occupied by different text, so it can be neither reused nor
  // overwritten. The numbering of further names starts at 2.
  write("Daily/2024/03/2024-03-05 (imported).md", "an older import");
  auto result = migrate(make_snapshot({{"2024-03-05", "theirs"}}), ConflictChoice::Both);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(read("Daily/2024/03/2024-03-05 (imported).md"), "an older import");
  EXPECT_EQ(read("Daily/2024/03/2024-03-05 (imported 2).md"), "theirs");
}

TEST_F(Migration, BoardTable) {
  const std::vector<Task> mine = {make_task("a", "Mine"), make_task("b")};
  const std::vector<Task> theirs = {make_task("a", "Changed"), make_task("c")};
  struct Case {
    ConflictChoice choice;
    std::string action;
    std::vector<Task> board_after;
  };
  // What "both" makes of a changed task: the title and the id each get a suffix, so the copy can
  // sit next to the task it conflicts with.
  auto copy = make_task("a", "Changed (imported)");
  copy.id = "a-imported";
  // Under "both" the Workspace tasks come first in their own order, then the snapshot's in theirs:
  // "a" differs and is added as a copy, "c" is new and is added unchanged.
  const std::vector<Case> cases = {
      {ConflictChoice::Current, "kept-workspace", mine},
      {ConflictChoice::Imported, "used-imported", theirs},
      {ConflictChoice::Both, "kept-both", {mine[0], mine[1], copy, theirs[1]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // The previous row may have replaced or extended the board, so each row starts by restoring
    // it.
    ASSERT_TRUE(repository().write_board(mine));
    // All rows use the same snapshot, so a record left by the row before would end this run early.
    // In the first row there is nothing to remove, which std::filesystem::remove accepts.
    std::filesystem::remove(root() / ".kivo-daily" / "migration.json");
    const auto board_file = read(".kivo-daily/board.json");
    auto result = migrate(make_snapshot({}, theirs), c.choice);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->board_action, c.action);
    EXPECT_EQ(repository().read_board().value(), c.board_after);
    // Keeping the Workspace board must leave the file byte for byte as it was, which comparing the
    // parsed tasks would not show.
    if (c.choice == ConflictChoice::Current) {
      EXPECT_EQ(read(".kivo-daily/board.json"), board_file);
    }
    const auto record = state();
    auto board = outcome(record, "board");
    ASSERT_NE(board, nullptr);
    // The hash covers the board as it stands after the migration, so under "both" it is that of
    // the merged list and not of the snapshot's.
    EXPECT_EQ(board->sha256, hash_bytes(tasks_to_json(c.board_after).dump()));
  }
}

TEST_F(Migration, EqualBoardIsVerifiedExistingAndReorderedBoardConflicts) {
  const std::vector<Task> tasks = {make_task("a"), make_task("b")};
  ASSERT_TRUE(repository().write_board(tasks));
  auto same = preview_browser_migration(repository(), make_snapshot({}, tasks));
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->board_conflict);
  // The same two tasks in another order count as a different board, since the order of tasks is
  // part of its content.
  auto reordered = preview_browser_migration(repository(), make_snapshot({}, {tasks[1], tasks[0]}));
  ASSERT_TRUE(reordered);
  EXPECT_TRUE(reordered->board_conflict);
  EXPECT_EQ(reordered->conflict_count, 1u);
  // Equality is tested before the rule is applied, so "both" makes no copies of tasks that are
  // already there.
  auto result = migrate(make_snapshot({}, tasks), ConflictChoice::Both);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->board_action, "verified-existing");
}

TEST_F(Migration, PreviewReportsConflictsInDateOrderAndWritesNothing) {
  write_note("2024-03-05", "mine");
  write_note("2023-01-01", "mine too");
  write_note("2024-01-01", "same");
  ASSERT_TRUE(repository().write_board({make_task("a")}));
  const auto before = tree();
  // The dates are given out of order to check the order of the report. The note with equal text
  // and the date without a note are no conflicts.
  auto preview = preview_browser_migration(
      repository(), make_snapshot({{"2024-03-05", "theirs"}, {"2023-01-01", "theirs"}, {"2024-01-01", "same"},
                                   {"2024-06-01", "new"}},
                                  {make_task("b")}));
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_EQ(preview->note_conflicts, (std::vector<std::string>{"2023-01-01", "2024-03-05"}));
  EXPECT_TRUE(preview->board_conflict);
  // Two notes plus the board; the board counts as one conflict however many tasks differ.
  EXPECT_EQ(preview->conflict_count, 3u);
  EXPECT_FALSE(preview->already_completed);
  EXPECT_EQ(tree(), before);

  // An empty Workspace board never conflicts; an invalid date fails the preview.
  ASSERT_TRUE(repository().write_board({}));
  EXPECT_FALSE(preview_browser_migration(repository(), make_snapshot({}, {make_task("b")}))->board_conflict);
  // February 2024 has 29 days, so this date has the right form but does not exist.
  auto bad = preview_browser_migration(repository(), make_snapshot({{"2024-02-30", "x"}}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Daily date is not a real calendar date.");
}

TEST_F(Migration, ImpossibleDateFailsBeforeAnythingIsWritten) {
  const auto before = tree();
  // The first note is valid, and so are the tasks. Neither may reach the disk, which means all
  // dates are checked before the first write.
  auto result = migrate(make_snapshot({{"2024-03-01", "fine"}, {"2024-02-30", "x"}}, {make_task("a")}),
                        ConflictChoice::Imported);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Daily date is not a real calendar date.");
  EXPECT_EQ(tree(), before);

  // A task with an empty id makes the whole list invalid, and the valid note beside it must not be
  // written either.
  auto bad_tasks = migrate(make_snapshot({{"2024-03-01", "fine"}}, {make_task("")}), ConflictChoice::Current);
  ASSERT_FALSE(bad_tasks);
  EXPECT_EQ(bad_tasks.error().message, "Board tasks are invalid.");
  auto bad_theme = make_snapshot({{"2024-03-01", "fine"}});
  // Theme names are case-sensitive: "light" is accepted elsewhere in these tests, "Light" is
  // refused.
  bad_theme.settings.theme = "Light";
  auto refused = migrate(bad_theme, ConflictChoice::Imported);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Theme is invalid.");
  EXPECT_EQ(tree(), before);
}

TEST_F(Migration, EmptyNoteForADateWithoutNoteIsSettledWithoutAnOutcome) {
  // The first date has neither a note in the Workspace nor text in the snapshot, so there is
  // nothing to write. The second shows that the rest goes on as usual.
  auto result = migrate(make_snapshot({{"2024-03-05", ""}, {"2024-03-06", "text"}}), ConflictChoice::Imported);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->imported_notes, 1u);
  EXPECT_FALSE(exists(note_relative("2024-03-05")));
  auto record = state();
  EXPECT_EQ(record.status, "complete");
  // A record can be complete without an outcome for every date in the snapshot, so a missing
  // outcome alone does not mean unfinished work.
  EXPECT_EQ(outcome(record, "daily:2024-03-05"), nullptr);
  EXPECT_NE(outcome(record, "daily:2024-03-06"), nullptr);

  // Over an existing note the empty text is a real conflict and follows the rule.
  write_note("2024-03-07", "something");
  auto replaced = migrate(make_snapshot({{"2024-03-07", ""}}, {}, "later"), ConflictChoice::Imported);
  ASSERT_TRUE(replaced) << replaced.error().message;
  EXPECT_EQ(read(note_relative("2024-03-07")), "");
  // Here the empty text was really written over a note, so unlike the absent note above it gets an
  // outcome, with the hash of zero bytes.
  EXPECT_EQ(outcome(state(), "daily:2024-03-07")->sha256, hash_bytes(""));
}

TEST_F(Migration, SameTextInAnotherEncodingRecordsTheFileBytesAndNeverRewritesIt) {
  write_note("2024-01-01", test::kUtf16LeHello);
  const std::string with_mark = std::string("\xEF\xBB\xBF") + "marked";
  write_note("2024-01-02", with_mark);
  // Notes are compared as decoded text: the UTF-16 file reads as "Hi" and the byte order mark is
  // left out of "marked". Both are equal to the snapshot, so even the "imported" rule has no
  // conflict to replace.
  auto result = migrate(make_snapshot({{"2024-01-01", "Hi"}, {"2024-01-02", "marked"}}), ConflictChoice::Imported);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->imported_notes, 0u);
  EXPECT_EQ(read(note_relative("2024-01-01")), test::kUtf16LeHello);
  EXPECT_EQ(read(note_relative("2024-01-02")), with_mark);
  auto record = state();
  EXPECT_EQ(record.status, "complete");
  EXPECT_EQ(outcome(record, "daily:2024-01-01")->action, "verified-existing");
  // The hash is that of the file's raw bytes and not of the snapshot's text. Verification hashes
  // what is on disk, so a hash of "Hi" in UTF-8 would not match this file.
  EXPECT_EQ(outcome(record, "daily:2024-01-01")->sha256, hash_bytes(test::kUtf16LeHello));
  EXPECT_EQ(outcome(record, "daily:2024-01-02")->sha256, hash_bytes(with_mark));

  // Different text over such a note under "current" records the file's bytes too.
  auto kept = migrate(make_snapshot({{"2024-01-01", "Hello"}}, {}, "later"), ConflictChoice::Current);
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(outcome(state(), "daily:2024-01-01")->action, "kept-workspace");
  EXPECT_EQ(outcome(state(), "daily:2024-01-01")->sha256, hash_bytes(test::kUtf16LeHello));
}

TEST_F(Migration, NoteEditedBeforeResumptionIsSettledAgain) {
  write_note("2024-03-05", "mine");
  auto data = make_snapshot({{"2024-03-05", "theirs"}, {"2024-03-06", "new"}}, {make_task("a")});
  {
    // Interrupt after the notes: the board write fails.
    auto faults = std::make_shared<FaultFileSystem>();
    auto installed = faults->install();
    // The board is settled after the notes, so failing the creation of its file leaves both notes
    // done and on record.
    faults->fail(FsOp::CreateExclusive, ENOSPC).on_name_containing("board.json");
    auto failed = migrate(data, ConflictChoice::Current);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, error_from_errno(ENOSPC).message);
  }
  auto pending = state();
  EXPECT_EQ(pending.status, "pending");
  // The kept note is recorded with the bytes it had at that moment, which is what lets the resumed
  // run notice an edit.
  EXPECT_EQ(outcome(pending, "daily:2024-03-05")->sha256, hash_bytes("mine"));

  // The recorded hash of "mine" no longer fits the file, so this outcome does not hold any more
  // and the note has to be settled afresh.
  write_note("2024-03-05", "edited meanwhile");
  auto resumed = migrate(data, ConflictChoice::Current);
  ASSERT_TRUE(resumed) << resumed.error().message;
  EXPECT_EQ(resumed->skipped_notes, 1u);  // settled again
  EXPECT_EQ(resumed->imported_notes, 0u);  // still in place from the first run
  auto record = state();
  EXPECT_EQ(record.status, "complete");
  // The start time is carried over, which shows that the pending record was continued and not
  // replaced by a new one.
  EXPECT_EQ(record.started_at, pending.started_at);
  // Settling a note again replaces its earlier outcome. Adding a second one would leave the stale
  // hash in the record.
  EXPECT_EQ(std::count_if(record.outcomes.begin(), record.outcomes.end(),
                          [](const auto& o) { return o.source_key == "daily:2024-03-05"; }),
            1);
  EXPECT_EQ(outcome(record, "daily:2024-03-05")->sha256, hash_bytes("edited meanwhile"));
}

// A migration interrupted part-way resumes with the same snapshot: every item ends settled exactly
// once, written files are not written again, and the state file ends "complete". The record is
// written after batches of notes, so the interruptions are: a note's write fails (the outcomes
// settled before it are still put on record), and the record's write after the notes fails (every
// note is written, none is on record; the resumed run finds them all in place).
TEST_F(Migration, InterruptedMigrationResumes) {
  struct Case {
    const char* name;
    std::string month;  // each case migrates the notes of its own month, so it starts a fresh record
    std::function<void(FaultFileSystem&)> fault;
    std::size_t on_record;  // note outcomes in the pending record
    std::size_t in_place;   // notes the resumed run finds as the failed run left them
  };
  // In the first case days 1 to 4 are settled when day 5 fails, giving 4 on record. In the second,
  // the first rename of the state file stores the pending record and the second one fails after
  // the notes: 0 on record and 8 in place, the ninth being the conflicting note, whose copy counts
  // as copied.
  const std::vector<Case> cases = {
      {"a note's write fails", "2024-04",
       [](FaultFileSystem& faults) { faults.fail(FsOp::Rename, EIO).on_name_containing("2024-04-05"); }, 4, 0},
      {"the record's write after the notes fails", "2024-05",
       [](FaultFileSystem& faults) { faults.fail(FsOp::Rename, EIO).on_name_containing("migration.json").nth(2); },
       0, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> notes;
    // A fixed "-0" prefix gives valid dates because the days stay below 10.
    for (int day = 1; day <= 9; ++day) notes[c.month + "-0" + std::to_string(day)] = "note " + std::to_string(day);
    const std::string conflicting = c.month + "-02";
    // Day 2 conflicts in every case, so the interruptions also cover a note that leads to a copy.
    write_note(conflicting, "conflicting");
    auto data = make_snapshot(notes, {make_task("a"), make_task("b")});
    {
      auto faults = std::make_shared<FaultFileSystem>();
      auto installed = faults->install();
      c.fault(*faults);
      auto failed = migrate(data, ConflictChoice::Both);
      ASSERT_FALSE(failed);
      // Searched for within the message, not compared whole, so the text may say more than the
      // error itself.
      EXPECT_NE(failed.error().message.find(error_from_errno(EIO).message), std::string::npos)
          << failed.error().message;
    }
    auto pending = state();
    EXPECT_EQ(pending.status, "pending");
    const std::size_t settled_before = pending.outcomes.size();
    EXPECT_EQ(settled_before, c.on_record);

    auto resumed = migrate(data, ConflictChoice::Both);
    ASSERT_TRUE(resumed) << resumed.error().message;
    auto record = state();
    EXPECT_EQ(record.status, "complete");
    EXPECT_EQ(record.started_at, pending.started_at);
    // Nine notes and the board make ten outcomes.
    ASSERT_EQ(record.outcomes.size(), notes.size() + 1);
    std::set<std::string> keys;
    // insert reports false for a key already in the set, which exposes an item settled twice.
    for (const auto& o : record.outcomes) EXPECT_TRUE(keys.insert(o.source_key).second) << "twice: " << o.source_key;
    for (const auto& [date, text] : notes) EXPECT_TRUE(keys.contains("daily:" + date)) << date;
    EXPECT_TRUE(keys.contains("board"));
    // The earlier outcomes were kept as they were, in their order, and not redone.
    for (std::size_t i = 0; i < settled_before; ++i) EXPECT_EQ(record.outcomes[i], pending.outcomes[i]);
    // Notes written but not recorded are found in place and count in none of the numbers (the copy
    // is reused and counts as copied); every other note still open was written now.
    std::size_t found_in_place = 0;
    // The kept outcomes come first, so the ones added by the resumed run start at this index. The
    // board is left out because in the second case it already holds the same tasks from the first,
    // and is itself found in place.
    for (std::size_t i = settled_before; i < record.outcomes.size(); ++i) {
      if (record.outcomes[i].action == "verified-existing" && record.outcomes[i].source_key != "board") {
        ++found_in_place;
      }
    }
    EXPECT_EQ(found_in_place, c.in_place);
    // In the first case 5 imported + 0 copied + 0 in place = 9 - 4; in the second 0 + 1 + 8 = 9 -
    // 0.
    EXPECT_EQ(resumed->imported_notes + resumed->copied_notes + found_in_place, notes.size() - settled_before);
    for (const auto& [date, text] : notes) {
      EXPECT_EQ(read(note_relative(date)), date == conflicting ? "conflicting" : text) << date;
    }
    // Cuts "2024-04" into year and month, giving "Daily/2024/04/".
    const std::string folder = "Daily/" + c.month.substr(0, 4) + "/" + c.month.substr(5, 2) + "/";
    EXPECT_EQ(read(folder + conflicting + " (imported).md"), "note 2");
    // A resumed run that failed to recognise the earlier copy would have written a second one
    // here.
    EXPECT_FALSE(exists(folder + conflicting + " (imported 2).md"));
    EXPECT_EQ(repository().read_board().value(), data.tasks);
  }
}

TEST_F(Migration, InvalidOrForeignStateFileStartsAFreshRecord) {
  // An unreadable state file must block neither the preview nor the migration; both go on as if
  // there were none.
  write(".kivo-daily/migration.json", "{ not json");
  auto data = make_snapshot({{"2024-03-05", "x"}});
  auto preview = preview_browser_migration(repository(), data);
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_FALSE(preview->already_completed);
  ASSERT_TRUE(migrate(data, ConflictChoice::Current));
  EXPECT_EQ(state().status, "complete");

  // A pending record of another snapshot is replaced, its outcomes dropped.
  auto other = state();
  // A pending record would normally be resumed. The different fingerprint is what rules that out
  // here, although the record is otherwise taken from a real run.
  other.status = "pending";
  other.fingerprint = std::string(64, 'a');
  other.outcomes.push_back({"daily:1999-01-01", "Daily/1999/01/1999-01-01.md", "imported", std::string(64, 'b')});
  ASSERT_TRUE(write_json(root(), repository().migration_path(), other));
  ASSERT_TRUE(migrate(data, ConflictChoice::Current));
  auto record = state();
  EXPECT_EQ(record.status, "complete");
  // Outcomes of another snapshot would describe items that this one does not contain, so they must
  // not survive into the new record.
  EXPECT_EQ(outcome(record, "daily:1999-01-01"), nullptr);
}

TEST_F(Migration, OutcomeVerification) {
  write_note("2024-03-05", "text");
  write("outside-secret.md", "secret");  // inside the temp folder, but outside the Workspace
  std::filesystem::create_directories(root() / "Notes" / "folder.md");
  // For a repeated key the first outcome decides, so the wrong hash in the second is not looked
  // at. The missing note is recorded with the hash of no bytes, to show that an absent file is not
  // taken for an empty one. The two outside paths carry the right hash, so it is their location
  // that must make them fail.
  const std::vector<MigrationOutcome> outcomes = {
      {"daily:2024-03-05", note_relative("2024-03-05"), "imported", hash_bytes("text")},
      {"daily:2024-03-05", note_relative("2024-03-05"), "imported", hash_bytes("later duplicates are ignored")},
      {"daily:2024-03-06", note_relative("2024-03-06"), "imported", hash_bytes("")},
      {"daily:stale", note_relative("2024-03-05"), "imported", hash_bytes("old text")},
      {"daily:escape", "../outside-secret.md", "imported", hash_bytes("secret")},
      {"daily:absolute", (dir.path() / "outside-secret.md").string(), "imported", hash_bytes("secret")},
      {"daily:folder", "Notes/folder.md", "imported", hash_bytes("")},
      {"board", ".kivo-daily/board.json", "imported", hash_bytes("[]")},
  };
  // Moves the file next to the Workspace folder, where both "../outside-secret.md" and the
  // absolute path lead to it.
  std::filesystem::rename(dir.path() / "ws" / "outside-secret.md", dir.path() / "outside-secret.md");
  const std::vector<std::pair<std::string, bool>> expected = {
      {"daily:2024-03-05", true}, {"daily:2024-03-06", false}, {"daily:stale", false}, {"daily:escape", false},
      {"daily:absolute", false},  {"daily:folder", false},     {"board", true},        {"daily:none", false},
  };
  // An outcome that does not hold is an ordinary false and not an error, so the call itself must
  // succeed for every key, including "daily:none", which has no outcome.
  for (const auto& [key, holds] : expected) {
    auto verified = outcome_is_verified(repository(), outcomes, key);
    ASSERT_TRUE(verified) << key << ": " << verified.error().message;
    EXPECT_EQ(*verified, holds) << key;
  }
  ASSERT_TRUE(repository().write_board({make_task("a")}));
  // The recorded hash belongs to "[]", so adding a task is enough to make the board's outcome
  // stale.
  EXPECT_FALSE(outcome_is_verified(repository(), outcomes, "board").value());

  write(".kivo-daily/board.json", "{}");
  // This tests the result itself and not its value: a board that is not a task list gives an
  // error, unlike the plain false above.
  EXPECT_FALSE(outcome_is_verified(repository(), outcomes, "board"));  // the board's failure is passed on
}

TEST(MergeTasksKeepBoth, Table) {
  auto a = make_task("a", "A");
  auto b = make_task("b", "B");
  auto a_changed = make_task("a", "A2");
  auto taken = make_task("a-imported", "Taken");
  // Takes the task by value, so the original used elsewhere in the table stays as it was. The
  // title's suffix has no number, even when the id's has.
  auto copy = [](Task task, std::string id) {
    task.title += " (imported)";
    task.id = std::move(id);
    return task;
  };
  struct Case {
    const char* name;
    std::vector<Task> workspace, snapshot, expected;
  };
  // Each snapshot task is compared with the tasks of its own id, including those added earlier in
  // the same merge: the second "b" is dropped as identical, while "B2" becomes a copy. Copies
  // carry a new id and are not matched again, so the same change given twice yields "a-imported"
  // and "a-imported-2".
  const std::vector<Case> cases = {
      {"disjoint", {a}, {b}, {a, b}},
      {"identical task", {a, b}, {b, a}, {a, b}},
      {"changed task", {a}, {a_changed}, {a, copy(a_changed, "a-imported")}},
      {"copy name taken", {a, taken}, {a_changed}, {a, taken, copy(a_changed, "a-imported-2")}},
      {"copy names taken twice",
       {a, taken, make_task("a-imported-2")},
       {a_changed},
       {a, taken, make_task("a-imported-2"), copy(a_changed, "a-imported-3")}},
      {"repeated id in the workspace", {a, a_changed}, {a_changed}, {a, a_changed}},
      {"a new id twice in the snapshot", {a}, {b, b, make_task("b", "B2")}, {a, b, copy(make_task("b", "B2"), "b-imported")}},
      {"the same change twice", {a}, {a_changed, a_changed}, {a, copy(a_changed, "a-imported"), copy(a_changed, "a-imported-2")}},
      {"empty workspace", {}, {a, b}, {a, b}},
      {"empty snapshot", {a}, {}, {a}},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_tasks_keep_both(c.workspace, c.snapshot), c.expected) << c.name;
}

TEST_F(Migration, CommandsReadTheirArguments) {
  test::HomePlatform platform(std::nullopt);
  CommandContext context{service, platform};
  Json data = workspace_data_to_json(make_snapshot({{"2024-03-05", "x"}}));
  // The root is not set yet, so the command has to fail even though its data is valid.
  auto inactive = command_table().invoke("preview_browser_migration", Json::object({{"data", data}}), context);
  ASSERT_FALSE(inactive);
  EXPECT_EQ(inactive.error(), "No Workspace is active.");

  ASSERT_TRUE(service.set_root(root(), platform));
  // The rule's name is matched exactly: "Both" is refused and "both" is accepted below. The
  // refusal comes before any note is written.
  auto bad_choice = command_table().invoke("migrate_browser_workspace",
                                           Json::object({{"data", data}, {"choice", "Both"}}), context);
  ASSERT_FALSE(bad_choice);
  EXPECT_NE(bad_choice.error().find("choice"), std::string::npos) << bad_choice.error();
  EXPECT_FALSE(exists(note_relative("2024-03-05")));

  auto preview = command_table().invoke("preview_browser_migration", Json::object({{"data", data}}), context);
  ASSERT_TRUE(preview) << preview.error();
  // Compared as text, so the names of the keys and their order are fixed along with the values.
  EXPECT_EQ(preview->dump(), R"({"conflictCount":0,"noteConflicts":[],"boardConflict":false,"alreadyCompleted":false})");
  auto result = command_table().invoke("migrate_browser_workspace",
                                       Json::object({{"data", data}, {"choice", "both"}}), context);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->dump(),
            R"({"importedNotes":1,"skippedNotes":0,"copiedNotes":0,"boardAction":"imported","alreadyCompleted":false})");
}

}  // namespace
}  // namespace kivo

namespace kivo {
namespace {

// The notes, the board and the state file are marked as own writes; the "both" copy and the
// settings are not, so only they are reported.
TEST_F(Migration, WatcherReportsTheCopyAndTheSettingsOnly) {
  // Written before the root is set, so the test's own write comes ahead of the service's work on
  // this folder.
  write_note("2024-03-05", "mine");
  test::HomePlatform platform(std::nullopt);
  ASSERT_TRUE(service.set_root(root(), platform));
  auto both = migrate(make_snapshot({{"2024-03-05", "theirs"}, {"2024-03-06", "new"}}, {make_task("a")}),
                      ConflictChoice::Both);
  ASSERT_TRUE(both) << both.error().message;
  ASSERT_TRUE(platform.wait_for_event("Daily/2024/03/2024-03-05 (imported).md"));
  // An empty snapshot with another fingerprint runs in full, and the "imported" rule makes it
  // write the settings.
  auto imported = migrate(make_snapshot({}, {}, "another snapshot"), ConflictChoice::Imported);
  ASSERT_TRUE(imported) << imported.error().message;
  ASSERT_TRUE(platform.wait_for_event(".kivo-daily/settings.json"));
  // The absence of events is checked after both waits, which gives events from the first migration
  // time to arrive. The note of 2024-03-06 was really written, so its silence depends on the
  // own-write mark.
  for (const auto& path : platform.event_paths()) {
    EXPECT_NE(path, note_relative("2024-03-05"));
    EXPECT_NE(path, note_relative("2024-03-06"));
    EXPECT_NE(path, ".kivo-daily/board.json");
    EXPECT_NE(path, ".kivo-daily/migration.json");
  }
}

}  // namespace
}  // namespace kivo
