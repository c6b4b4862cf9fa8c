// Importing a backup's documents into a real Workspace.
#include "workspace/import.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "support/test_platform.hpp"
#include "support/temp_dir.hpp"
#include "workspace/workspace.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Files = std::map<std::string, std::string>;

// Every file below `folder` with its content and modification time.
std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& folder) {
  // Keys are paths relative to the folder, so two calls on one folder can be compared with a
  // single ==. The write time is part of each value, so a file rewritten with the same bytes at a
  // later time also counts as changed.
  std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    files[fs::relative(entry.path(), folder).string()] = {bytes, entry.last_write_time()};
  }
  return files;
}

// Runs imports against a real Workspace in a temporary folder and records each path the repository
// reports through its callback, so a test can check both the files and the reports.
class Import : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = WorkspaceRepository::initialize(temp / "ws");
    ASSERT_TRUE(made) << made.error().message;
    root = made->root();
    // The Workspace is opened a second time because initialize is called without a callback; only
    // this instance, the one kept in repo, fills marked.
    auto opened = WorkspaceRepository::open(root, [this](const fs::path& path, const OwnChange&) { marked.insert(path); });
    ASSERT_TRUE(opened) << opened.error().message;
    repo.emplace(*opened);
  }
  // Writes straight to the disk, past the repository, so files a test arranges never appear in
  // marked.
  fs::path write(const std::string& relative, std::string_view bytes) const {
    return temp.write(fs::path("ws") / relative, bytes);
  }
  std::string read(const std::string& relative) const { return temp.read(fs::path("ws") / relative); }
  Result<FileImportResult> import(const Files& files, ConflictChoice choice, bool replace) {
    return import_workspace_file_bundle(*repo, files, choice, replace);
  }
  std::vector<std::string> recovery() const { return temp.list("ws/.kivo-daily/recovery"); }

  TempDir temp;
  fs::path root;
  std::optional<WorkspaceRepository> repo;
  // A set, so a path reported twice counts once and the order of the reports does not matter to
  // the tests.
  std::set<fs::path> marked;
};

// A failed ASSERT leaves only this helper, not the calling test, which goes on to its next line.
// The helper must return void for ASSERT to compile.
void expect_counts(const Result<FileImportResult>& result, std::uint64_t imported, std::uint64_t skipped,
                   std::uint64_t copied) {
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->imported, imported);
  EXPECT_EQ(result->skipped, skipped);
  EXPECT_EQ(result->copied, copied);
}

// An empty map without replace changes nothing. With replace, every supported document outside
// Daily is one the map does not name, so Old.md goes to recovery. The counts stay 0, 0, 0 because
// documents moved aside are in none of them.
TEST_F(Import, EmptyMapPreviewsNothingAndReplaceStillClearsDocuments) {
  write("Notes/Old.md", "old");
  write("Daily/2026/01/2026-01-01.md", "day");
  auto preview = preview_workspace_file_import(*repo, {});
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->conflict_count, 0u);
  expect_counts(import({}, ConflictChoice::Current, false), 0, 0, 0);
  EXPECT_EQ(read("Notes/Old.md"), "old");

  expect_counts(import({}, ConflictChoice::Current, true), 0, 0, 0);
  EXPECT_FALSE(temp.exists("ws/Notes/Old.md"));
  EXPECT_EQ(read("Daily/2026/01/2026-01-01.md"), "day");
  auto kept = recovery();
  ASSERT_EQ(kept.size(), 1u);
  // A recovery name starts with the document's own file name without its folder, so Notes/Old.md
  // gives "Old.md.backup-replace." and then a part the test leaves open.
  EXPECT_TRUE(kept[0].starts_with("Old.md.backup-replace.")) << kept[0];
  EXPECT_EQ(temp.read("ws/.kivo-daily/recovery/" + kept[0]), "old");
  EXPECT_TRUE(marked.contains(root / "Notes/Old.md"));
}

// One Daily key refuses the whole bundle. A-new.md sorts before it in the map, so an import that
// checked and wrote key by key would already have created that file when it met the Daily key.
TEST_F(Import, DailyKeyIsRefusedBeforeAnythingIsWritten) {
  write("Notes/Old.md", "old");
  write("Notes/Plan.md", "plan");
  const Files files = {{"A-new.md", "new"},
                       {"Daily/2026/01/2026-01-01.md", "day"},
                       {"Notes/Plan.md", "changed"},
                       {"Notes/z.md", "z"}};
  const auto before = snapshot(root);
  const std::string message = "Daily files must use the validated Daily backup data section.";
  auto preview = preview_workspace_file_import(*repo, files);
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error().message, message);
  // Replace is on, so Notes/Old.md would be moved if the clearing ran before the keys were
  // checked. The refusal must also be the same for each choice, Current included.
  for (auto choice : {ConflictChoice::Current, ConflictChoice::Imported, ConflictChoice::Both}) {
    auto result = import(files, choice, true);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, message);
  }
  EXPECT_EQ(snapshot(root), before);
  EXPECT_TRUE(marked.empty());
}

TEST_F(Import, BadKeysStopThePreview) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Notes/scan.pdf", "Only .md, .markdown, and .txt files are supported."},
      {"../escape.md", "Parent traversal and path prefixes are not allowed."},
      {".kivo-daily/board.md", "Internal Kivo Daily files cannot be opened as notes."},
      {"daily/../x.md", "Parent traversal and path prefixes are not allowed."},
  };
  for (const auto& [key, message] : cases) {
    const Files files = {{"Notes/fine.md", "ok"}, {key, "x"}};
    auto preview = preview_workspace_file_import(*repo, files);
    ASSERT_FALSE(preview) << key;
    EXPECT_EQ(preview.error().message, message) << key;
    auto result = import(files, ConflictChoice::Imported, false);
    ASSERT_FALSE(result) << key;
    EXPECT_FALSE(temp.exists("ws/Notes/fine.md")) << key;
  }
}

// A document equal to its imported text is no conflict and is not counted as skipped either.
// Replace is on, yet nothing moves, since both documents are named by the map. The snapshot
// includes write times, so a rewrite with equal bytes would normally show.
TEST_F(Import, IdenticalMapCountsAndWritesNothing) {
  write("Notes/a.md", "a");
  write("b.txt", "b");
  const auto before = snapshot(root);
  const Files files = {{"Notes/a.md", "a"}, {"b.txt", "b"}};
  auto preview = preview_workspace_file_import(*repo, files);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->conflict_count, 0u);
  for (auto choice : {ConflictChoice::Current, ConflictChoice::Imported, ConflictChoice::Both}) {
    expect_counts(import(files, choice, true), 0, 0, 0);
  }
  EXPECT_EQ(snapshot(root), before);
  EXPECT_TRUE(recovery().empty());
}

// Only keys whose file exists with other content are conflicts: a.md is equal and new.md is
// absent, which leaves two. Byte order puts "B" (0x42) before "b" (0x62). The two names need a
// file system that tells case apart.
TEST_F(Import, PreviewListsDifferingKeysInByteOrder) {
  write("Notes/b.md", "b");
  write("Notes/B.md", "B");
  write("a.md", "a");
  const Files files = {{"Notes/b.md", "b2"}, {"Notes/B.md", "B2"}, {"a.md", "a"}, {"new.md", "n"}};
  auto preview = preview_workspace_file_import(*repo, files);
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_EQ(preview->conflict_count, 2u);
  EXPECT_EQ(preview->conflicts, (std::vector<std::string>{"Notes/B.md", "Notes/b.md"}));
}

// Both differing files are kept and counted as skipped, and the one missing file is created along
// with its folder: 1 imported, 2 skipped, 0 copied.
TEST_F(Import, RuleCurrentKeepsConflicts) {
  write("Notes/a.md", "a");
  write("Notes/b.md", "b");
  const Files files = {{"Notes/a.md", "a2"}, {"Notes/b.md", "b2"}, {"Notes/New/c.md", "c"}};
  expect_counts(import(files, ConflictChoice::Current, false), 1, 2, 0);
  EXPECT_EQ(read("Notes/a.md"), "a");
  EXPECT_EQ(read("Notes/b.md"), "b");
  EXPECT_EQ(read("Notes/New/c.md"), "c");
  // Only what was written is marked, the folder it made included; the kept conflicts are untouched.
  EXPECT_EQ(marked, (std::set<fs::path>{root / "Notes/New", root / "Notes/New/c.md"}));
}

// An overwrite and a new file both count as imported, hence 2. A file with a byte order mark is
// refused even under this choice, because writing plain UTF-8 over it would change its encoding
// unasked.
TEST_F(Import, RuleImportedOverwritesButNeverConvertsEncodings) {
  write("Notes/a.md", "a");
  expect_counts(import({{"Notes/a.md", "a2"}, {"n.md", "n"}}, ConflictChoice::Imported, false), 2, 0, 0);
  EXPECT_EQ(read("Notes/a.md"), "a2");

  // The literal is split because a hex escape takes every hex digit that follows: in one piece,
  // the b of "bom" would become part of \xBF.
  write("Notes/bom.md", "\xEF\xBB\xBF" "bom");
  auto refused = import({{"Notes/bom.md", "plain"}}, ConflictChoice::Imported, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "ENCODING_CONVERSION_REQUIRED|This file uses utf-8-bom. It was not overwritten; explicit "
            "UTF-8 conversion is required.");
  EXPECT_EQ(read("Notes/bom.md"), "\xEF\xBB\xBF" "bom");
}

// The existing note stays as it is and the imported text goes to a new name beside it. These
// copies are not reported through the callback, unlike files written under their own key.
TEST_F(Import, RuleBothCreatesEachCopyOnce) {
  write("Notes/Plan.md", "plan");
  write("Notes/Idea.md", "idea");
  const Files files = {{"Notes/Plan.md", "plan from backup"}, {"Notes/Idea.md", "idea from backup"}};
  expect_counts(import(files, ConflictChoice::Both, false), 0, 0, 2);
  EXPECT_EQ(read("Notes/Plan.md"), "plan");
  EXPECT_EQ(read("Notes/Plan (imported).md"), "plan from backup");
  EXPECT_EQ(read("Notes/Idea (imported).md"), "idea from backup");
  EXPECT_FALSE(marked.contains(root / "Notes/Plan (imported).md"));

  const auto before = snapshot(root);
  // A second run still answers 2 copied, though it writes nothing: the earlier copies already hold
  // these texts and are taken as they are.
  expect_counts(import(files, ConflictChoice::Both, false), 0, 0, 2);
  EXPECT_EQ(snapshot(root), before);

  // "Plan (imported).md" exists with another text, so it cannot serve as this copy and the next
  // free number, 2, is used.
  expect_counts(import({{"Notes/Plan.md", "third text"}}, ConflictChoice::Both, false), 0, 0, 1);
  EXPECT_EQ(read("Notes/Plan (imported 2).md"), "third text");
  EXPECT_EQ(temp.list("ws/Notes"), (std::vector<std::string>{"Idea (imported).md", "Idea.md",
                                                             "Plan (imported 2).md", "Plan (imported).md",
                                                             "Plan.md"}));
}

// Replace moves Old.md and x.txt, the two supported documents missing from the map. The Daily note
// and the picture are outside its reach, although the map names neither.
TEST_F(Import, ReplaceMovesEveryOtherDocumentAndKeepsTheMap) {
  write("Notes/Old.md", "old");
  write("Notes/Keep.md", "keep");
  write("Projects/x.txt", "x");
  write("Daily/2026/02/2026-02-02.md", "day");
  write("Notes/picture.png", "png");
  const Files files = {{"Notes/Keep.md", "keep from backup"}, {"Notes/New.md", "new"}};
  expect_counts(import(files, ConflictChoice::Imported, true), 2, 0, 0);
  EXPECT_EQ(read("Notes/Keep.md"), "keep from backup");
  EXPECT_EQ(read("Notes/New.md"), "new");
  EXPECT_EQ(read("Daily/2026/02/2026-02-02.md"), "day");
  EXPECT_EQ(read("Notes/picture.png"), "png");
  EXPECT_FALSE(temp.exists("ws/Notes/Old.md"));
  EXPECT_FALSE(temp.exists("ws/Projects/x.txt"));
  std::map<std::string, std::string> contents;
  for (const auto& name : recovery()) {
    // Only names with this marker are collected, so a backup that overwriting Keep.md leaves under
    // another form does not disturb the comparison. The text before the marker is the document's
    // file name.
    if (name.find(".backup-replace.") != std::string::npos) {
      contents[name.substr(0, name.find(".backup-replace."))] = temp.read("ws/.kivo-daily/recovery/" + name);
    }
  }
  EXPECT_EQ(contents, (std::map<std::string, std::string>{{"Old.md", "old"}, {"x.txt", "x"}}));
  EXPECT_TRUE(marked.contains(root / "Projects/x.txt"));
  EXPECT_FALSE(marked.contains(root / "Daily/2026/02/2026-02-02.md"));
}

// Both keys reach files that a listing names differently: "Notes//a.md" is Notes/a.md, and
// "shortcut/b.md" is Notes/b.md through the link. Comparing the key text with the listing would
// take the freshly written documents for strangers and move them away; only gone.md may go.
TEST_F(Import, ReplaceKeepsDocumentsWrittenUnderAnotherSpelling) {
  write("Notes/a.md", "old a");
  write("Notes/b.md", "old b");
  write("Notes/gone.md", "gone");
  fs::create_symlink(root / "Notes", root / "shortcut");
  const Files files = {{"Notes//a.md", "new a"}, {"shortcut/b.md", "new b"}};
  expect_counts(import(files, ConflictChoice::Imported, true), 2, 0, 0);
  EXPECT_EQ(read("Notes/a.md"), "new a");
  EXPECT_EQ(read("Notes/b.md"), "new b");
  EXPECT_FALSE(temp.exists("ws/Notes/gone.md"));
}

// The same import through the command table. An unknown choice and a missing replace flag are both
// errors, not defaults, and a.md must still hold its old text after them. The exact dump also
// fixes the names and the order of the keys.
TEST_F(Import, CommandsAnswerRecordsAndCheckTheChoice) {
  test::TestPlatform platform;
  WorkspaceService service;
  ASSERT_TRUE(service.set_root(root, platform));
  CommandContext context{service, platform};
  write("a.md", "a");
  auto preview = command_table().invoke("preview_workspace_file_import", {{"files", {{"a.md", "b"}}}}, context);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->dump(), R"({"conflictCount":1,"conflicts":["a.md"]})");
  auto bad_choice = command_table().invoke(
      "import_workspace_file_bundle", {{"files", {{"a.md", "b"}}}, {"choice", "mine"}, {"replace", false}}, context);
  ASSERT_FALSE(bad_choice);
  EXPECT_NE(bad_choice.error().find("choice"), std::string::npos);
  auto no_replace = command_table().invoke("import_workspace_file_bundle",
                                           {{"files", {{"a.md", "b"}}}, {"choice", "imported"}}, context);
  ASSERT_FALSE(no_replace);
  EXPECT_EQ(read("a.md"), "a");
  auto imported = command_table().invoke(
      "import_workspace_file_bundle", {{"files", {{"a.md", "b"}}}, {"choice", "imported"}, {"replace", false}},
      context);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(imported->dump(), R"({"imported":1,"skipped":0,"copied":0})");
  EXPECT_EQ(read("a.md"), "b");
}

}  // namespace
}  // namespace kivo
