// Names of sync tools' files: conflict copies (each tool's pattern and names merely like them),
// temporary files and folders.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "workspace/sync_files.hpp"

namespace kivo {
namespace {

TEST(SyncFiles, ConflictCopyNamesLeadToTheirFile) {
  struct Case {
    const char* name;
    // The name the copy was made from, or `nullopt` if the name does not follow a known pattern.
    std::optional<std::string> original;
  };
  // The marker sits between the stem and the last extension, and removing it restores the name:
  // "archive.tar" plus ".gz" gives "archive.tar.gz", while "README" has no extension to put back.
  // The look-alikes mostly differ from a valid name in one detail, such as a missing space before
  // the bracket or text after it, so loosening the pattern shows up here.
  const Case cases[] = {
      // Syncthing
      {"board.sync-conflict-20240305-101010-ABCDEFG.json", "board.json"},
      {"2024-03-05.sync-conflict-20240305-235959-Q7XK2LM.md", "2024-03-05.md"},
      {"Plan v2.sync-conflict-20240305-101010-ABCDEFG.txt", "Plan v2.txt"},
      {"archive.tar.sync-conflict-20240305-101010-ABCDEFG.gz", "archive.tar.gz"},
      {"README.sync-conflict-20240305-101010-ABCDEFG", "README"},
      // Nextcloud and ownCloud
      {"board (conflicted copy 2024-03-05 101010).json", "board.json"},
      {"Plan (conflicted copy 2024-03-05 101010).md", "Plan.md"},
      // Dropbox
      {"board (Ann's conflicted copy 2024-03-05).json", "board.json"},
      {"Plan (Ann Lee's conflicted copy 2024-03-05 (1)).md", std::nullopt},  // nested brackets: not the pattern
      {"Plan (Ann Lee's conflicted copy 2024-03-05).md", "Plan.md"},
      // Look-alikes that are no copies
      {"board.json", std::nullopt},
      {"board.sync-conflict.json", std::nullopt},
      {"board.sync-conflict-2024035-101010-ABCDEFG.json", std::nullopt},   // a date too short
      {"board.sync-conflict-20240305-101010-abcdefg.json", std::nullopt},  // device ids are upper case
      {"board.sync-conflict-20240305-101010-ABCDEF.json", std::nullopt},   // six characters
      {".sync-conflict-20240305-101010-ABCDEFG.md", std::nullopt},         // no stem
      {"Plan (conflicted copy).md", std::nullopt},
      {"Plan (conflicted copy today).md", std::nullopt},  // no time in it
      {"Plan(conflicted copy 2024-03-05 101010).md", std::nullopt},
      {"Plan (conflicted copy 2024-03-05 101010) notes.md", std::nullopt},
      {"Plan (Ann's copy 2024-03-05).md", std::nullopt},
      {"Plan (conflict 2024-03-05).md", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(conflict_copy_original(c.name), c.original) << c.name;
  }
}

TEST(SyncFiles, TemporaryFilesAndFoldersOfSyncTools) {
  struct Case {
    const char* path;
    bool sync_tool;
  };
  // A match may come from a folder as well as from the file name: `.stfolder/marker` counts
  // because of its first part. The ordinary files are near misses. `.Plan.md.~1a2b3c` is a
  // temporary file but `.Plan.md.~draft` is not, and `.syncthing.md` lacks the `.tmp` ending. A
  // conflict copy must be false here too, because it holds a user's version and is recognised by
  // `conflict_copy_original` instead.
  const Case cases[] = {
      {".syncthing.big.md.tmp", true},
      {"Notes/.syncthing.2024-03-05.md.tmp", true},
      {"Notes/~syncthing~big.md.tmp", true},
      {".stfolder", true},
      {".stfolder/marker", true},
      {".stversions/Notes/a~20240305-101010.md", true},
      {"Notes/.Plan.md.~1a2b3c", true},
      {".sync_0123abcd.db", true},
      {".sync_0123abcd.db-wal", true},
      {"._sync_0123abcd.db", true},
      {".dropbox.cache/x", true},
      {".dropbox", true},
      // Ordinary files
      {"Notes/a.md", false},
      {"Notes/syncthing.md", false},
      {"Notes/.syncthing.md", false},
      {"Notes/stfolder/a.md", false},
      {"Notes/a.md.tmp", false},
      {"Notes/.Plan.md.~draft", false},
      {".sync_notes.md", false},
      {"board.sync-conflict-20240305-101010-ABCDEFG.json", false},
  };
  for (const Case& c : cases) {
    // Streams the path, so that a failing row can be told from the others.
    EXPECT_EQ(is_sync_tool_path(c.path), c.sync_tool) << c.path;
  }
  // Takes a folder's name and compares it whole: one extra letter or a missing leading dot is
  // enough to make it an ordinary folder.
  EXPECT_TRUE(is_sync_tool_folder(".stfolder"));
  EXPECT_TRUE(is_sync_tool_folder(".stversions"));
  EXPECT_FALSE(is_sync_tool_folder(".stfolders"));
  EXPECT_FALSE(is_sync_tool_folder("stfolder"));
}

}  // namespace
}  // namespace kivo
