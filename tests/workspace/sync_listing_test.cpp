// The listing beside a sync tool: its folders are not listed, and each conflict copy names the
// file it belongs to.
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "workspace/workspace.hpp"

namespace kivo {
namespace {

TEST(SyncListing, SyncToolFoldersAreNotListedAndCopiesNameTheirFile) {
  test::TempDir dir;
  auto repository = WorkspaceRepository::initialize(dir.path());
  ASSERT_TRUE(repository.has_value()) << repository.error().message;
  dir.mkdir(".stfolder");
  dir.write(".stversions/Notes/a~20240305-101010.md", "old");
  dir.write("Notes/.stfolder/inner.md", "hidden too");
  dir.write("Notes/a.md", "a");
  dir.write("Notes/a.sync-conflict-20240305-101010-ABCDEFG.md", "a elsewhere");
  dir.write("Notes/b (conflicted copy 2024-03-05 101010).md", "no b.md beside it");
  dir.write("Daily/2024/03/2024-03-05.md", "note");
  dir.write("Daily/2024/03/2024-03-05 (Ann's conflicted copy 2024-03-05).md", "note elsewhere");

  auto files = repository->list_files();
  ASSERT_TRUE(files.has_value()) << files.error().message;
  std::map<std::string, std::optional<std::string>> listed;
  for (const auto& file : *files) listed[file.relative_path] = file.conflict_of;
  const std::map<std::string, std::optional<std::string>> expected = {
      {"Daily/2024/03/2024-03-05 (Ann's conflicted copy 2024-03-05).md", "Daily/2024/03/2024-03-05.md"},
      {"Daily/2024/03/2024-03-05.md", std::nullopt},
      {"Notes/a.md", std::nullopt},
      {"Notes/a.sync-conflict-20240305-101010-ABCDEFG.md", "Notes/a.md"},
      {"Notes/b (conflicted copy 2024-03-05 101010).md", std::nullopt},
  };
  EXPECT_EQ(listed, expected);

  // The entry of one path, as a save's answer or an outside change's description carries it.
  for (const auto& [path, conflict_of] : expected) {
    auto entry = repository->file_entry(path);
    ASSERT_TRUE(entry.has_value()) << path << ": " << entry.error().message;
    EXPECT_EQ(entry->conflict_of, conflict_of) << path;
  }

  auto folders = repository->list_directories();
  ASSERT_TRUE(folders.has_value());
  for (const auto& folder : *folders) {
    EXPECT_EQ(folder.find(".st"), std::string::npos) << folder;
  }
}

}  // namespace
}  // namespace kivo
