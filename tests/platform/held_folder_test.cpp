// Calls on names in a held folder (FileSystem::open_folder and the *_in calls) in the POSIX file
// system, with the root confined as the product confines a Workspace: the folder is resolved once,
// beneath the root; a plain name in it is acted on without following a link there; a link at a
// name is followed only where the path call follows it, and then by the path call's rules. Each
// test runs with openat2 and with the descriptor walk used where openat2 is missing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.hpp"
#include "support/temp_dir.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr const char* kInternalMessage = "internal files";

class HeldFolder : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    use_openat2_for_testing(GetParam());
    dir.write("ws/Notes/a.md", "note a");
    dir.write("ws/.kivo-daily/board.json", "board");
    dir.mkdir("ws/.kivo-daily/recovery");
    dir.write("outside/secret.md", "outside secret");
    root = fs::canonical(dir / "ws");
    outside = fs::canonical(dir / "outside");
    confinement = confine_to_root(root, ".kivo-daily", kInternalMessage);
  }
  void TearDown() override { use_openat2_for_testing(true); }

  Folder held(const fs::path& relative) {
    auto opened = files.open_folder(root / relative);
    EXPECT_TRUE(opened) << relative << ": " << opened.error().message;
    return opened ? std::move(*opened) : Folder();
  }
  static ino_t inode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_ino;
  }

  TempDir dir;
  fs::path root, outside;
  std::shared_ptr<const void> confinement;
  FileSystem& files = *posix_file_system();
};

template <typename T>
std::string error_text(const Result<T>& result) {
  return result ? std::string("(succeeded)") : result.error().message;
}

TEST_P(HeldFolder, EveryCallActsOnTheNameInTheFolder) {
  Folder notes = held("Notes");
  Folder recovery = held(".kivo-daily/recovery");
  ASSERT_GE(notes.descriptor(), 0);
  EXPECT_EQ(notes.path(), root / "Notes");

  auto handle = files.create_exclusive_in(notes, ".t", 0644);
  ASSERT_TRUE(handle) << handle.error().message;
  ASSERT_TRUE(write_all(files, *handle, "new"));
  ASSERT_TRUE(files.close(*handle));
  EXPECT_EQ(files.create_exclusive_in(notes, ".t", 0644).error().kind, ErrorKind::AlreadyExists);

  // The prior file gets a second name: the same file, and never over a taken name.
  ASSERT_TRUE(files.link_or_copy_file_in(notes, "a.md", recovery, "a.bak"));
  EXPECT_EQ(inode_of(root / ".kivo-daily/recovery/a.bak"), inode_of(root / "Notes/a.md"));
  EXPECT_EQ(files.link_or_copy_file_in(notes, "a.md", recovery, "a.bak").error().kind, ErrorKind::AlreadyExists);
  ASSERT_TRUE(files.copy_file_in(notes, "a.md", recovery, "a.copy"));
  EXPECT_NE(inode_of(root / ".kivo-daily/recovery/a.copy"), inode_of(root / "Notes/a.md"));

  EXPECT_EQ(files.rename_no_replace_in(notes, ".t", notes, "a.md").error().kind, ErrorKind::AlreadyExists);
  ASSERT_TRUE(files.rename_in(notes, ".t", notes, "a.md"));
  ASSERT_TRUE(files.sync_folder(notes));
  EXPECT_EQ(files.read_file_in(notes, "a.md").value(), "new");
  EXPECT_EQ(dir.read("ws/.kivo-daily/recovery/a.bak"), "note a");
  ASSERT_TRUE(files.rename_no_replace_in(recovery, "a.copy", notes, "b.md"));
  EXPECT_EQ(dir.read("ws/Notes/b.md"), "note a");
  ASSERT_TRUE(files.remove_file_in(recovery, "a.bak"));
  EXPECT_EQ(files.remove_file_in(recovery, "a.bak").error().kind, ErrorKind::NotFound);
  EXPECT_EQ(dir.list("ws/Notes"), (std::vector<std::string>{"a.md", "b.md"}));
  EXPECT_TRUE(dir.list("ws/.kivo-daily/recovery").empty());
}

TEST_P(HeldFolder, OpeningResolvesTheFolderBeneathTheRoot) {
  fs::create_symlink(outside, root / "LinkOut");
  fs::create_symlink(root / ".kivo-daily", root / "LinkInternal");
  fs::create_symlink("Notes", root / "LinkInside");
  struct Case {
    fs::path relative;
    std::string error;  // empty: opens
    ErrorKind kind = ErrorKind::Other;
  };
  const std::vector<Case> cases = {
      {"Notes", ""},
      {"LinkInside", ""},
      {".kivo-daily/recovery", ""},
      {"Missing/deeper", "No such file or directory (os error 2)", ErrorKind::NotFound},
      {"Notes/a.md", "Not a directory (os error 20)", ErrorKind::NotADirectory},
      {"LinkOut", std::string(kEscapesConfinedRootMessage), ErrorKind::PermissionDenied},
      {"LinkInternal", kInternalMessage, ErrorKind::PermissionDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative.string());
    auto opened = files.open_folder(root / c.relative);
    EXPECT_EQ(error_text(opened), c.error.empty() ? "(succeeded)" : c.error);
    if (!opened) {
      EXPECT_EQ(opened.error().kind, c.kind);
    }
  }
  // The held folder reached through a link inside is the folder itself.
  Folder linked = held("LinkInside");
  EXPECT_EQ(files.read_file_in(linked, "a.md").value(), "note a");
}

TEST_P(HeldFolder, ALinkAtANameIsFollowedOnlyWhereThePathCallFollowsItAndByItsRules) {
  dir.write("ws/Notes/real.md", "real");
  fs::create_symlink("real.md", root / "Notes/inside.md");
  fs::create_symlink(outside / "secret.md", root / "Notes/out.md");
  fs::create_symlink("../.kivo-daily/board.json", root / "Notes/internal.md");
  fs::create_symlink(outside / "planted.md", root / "Notes/planted.md");  // dangling, points outside
  Folder notes = held("Notes");
  Folder recovery = held(".kivo-daily/recovery");
  struct Case {
    std::string name;
    std::string read;  // content, or the error text
  };
  const std::vector<Case> cases = {
      {"inside.md", "real"},
      {"out.md", std::string(kEscapesConfinedRootMessage)},
      {"internal.md", kInternalMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = files.read_file_in(notes, c.name);
    EXPECT_EQ(read ? *read : read.error().message, c.read);
    auto kept = files.link_or_copy_file_in(notes, c.name, recovery, c.name + ".bak");
    if (c.read == "real") {
      ASSERT_TRUE(kept) << kept.error().message;
      EXPECT_EQ(dir.read("ws/.kivo-daily/recovery/" + c.name + ".bak"), "real");
    } else {
      EXPECT_EQ(error_text(kept), c.read);
      EXPECT_FALSE(dir.exists("ws/.kivo-daily/recovery/" + c.name + ".bak"));
    }
    // A new file is never made through a link at its name.
    EXPECT_EQ(files.create_exclusive_in(notes, c.name, 0644).error().kind, ErrorKind::AlreadyExists);
  }
  // Nor a second name or a copy, nor a rename onto it that must not replace.
  EXPECT_EQ(files.link_or_copy_file_in(notes, "real.md", notes, "planted.md").error().kind, ErrorKind::AlreadyExists);
  EXPECT_EQ(files.copy_file_in(notes, "real.md", notes, "planted.md").error().kind, ErrorKind::AlreadyExists);
  EXPECT_EQ(files.rename_no_replace_in(notes, "real.md", notes, "planted.md").error().kind, ErrorKind::AlreadyExists);
  EXPECT_EQ(dir.list("outside"), std::vector<std::string>{"secret.md"});
  EXPECT_EQ(dir.read("outside/secret.md"), "outside secret");
  EXPECT_EQ(dir.read("ws/.kivo-daily/board.json"), "board");
}

TEST_P(HeldFolder, NamesThatAreNotPlainGoThePathCallsWay) {
  dir.write("ws/Notes/sub/x.md", "x");
  Folder notes = held("Notes");
  EXPECT_EQ(files.read_file_in(notes, "sub/x.md").value(), "x");
  EXPECT_EQ(error_text(files.read_file_in(notes, "../../outside/secret.md")), kEscapesConfinedRootMessage);
  EXPECT_EQ(error_text(files.create_exclusive_in(notes, "../../outside/new.md", 0644)), kEscapesConfinedRootMessage);
  EXPECT_EQ(error_text(files.rename_in(notes, "a.md", notes, "../../outside/moved.md")), kEscapesConfinedRootMessage);
  EXPECT_EQ(dir.list("outside"), std::vector<std::string>{"secret.md"});
  EXPECT_EQ(dir.read("ws/Notes/a.md"), "note a");
}

// The folder is resolved once: swapped for a link after it was opened, the calls still act in the
// folder that was opened (which stays inside the root), never through the link.
TEST_P(HeldFolder, AFolderSwappedForALinkAfterOpeningIsNotFollowed) {
  Folder notes = held("Notes");
  fs::rename(root / "Notes", root / "Notes.moved");
  fs::create_symlink(outside, root / "Notes");
  auto handle = files.create_exclusive_in(notes, "new.md", 0644);
  ASSERT_TRUE(handle) << handle.error().message;
  ASSERT_TRUE(files.close(*handle));
  EXPECT_EQ(files.read_file_in(notes, "a.md").value(), "note a");
  EXPECT_TRUE(dir.exists("ws/Notes.moved/new.md"));
  EXPECT_EQ(dir.list("outside"), std::vector<std::string>{"secret.md"});
  // Opened again, the link is refused.
  EXPECT_EQ(error_text(files.open_folder(root / "Notes")), kEscapesConfinedRootMessage);
}

INSTANTIATE_TEST_SUITE_P(ResolvedBy, HeldFolder, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Openat2" : "DescriptorWalk"; });

}  // namespace
}  // namespace kivo
