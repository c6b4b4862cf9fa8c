// Collision-safe names beside a file.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "workspace/collision.hpp"
#include "workspace/workspace.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;

// Number 1 gives the bare label and higher numbers follow it, so 2 yields "(copy 2)". Only the
// last extension stays behind the label, and ".hidden" counts as having none. A missing extension,
// or one that is not valid UTF-8, becomes ".md"; valid non-ASCII and upper-case ones are kept.
TEST(CollisionName, ShapesOfTheName) {
  struct Case {
    fs::path path;
    unsigned number;
    fs::path expected;
  };
  for (const Case& c : {Case{"/w/Notes/Plan.md", 1, "/w/Notes/Plan (copy).md"},
                        Case{"/w/Notes/Plan.md", 2, "/w/Notes/Plan (copy 2).md"},
                        Case{"/w/Notes/Plan.md", 9999, "/w/Notes/Plan (copy 9999).md"},
                        Case{"/w/archive.tar.gz", 1, "/w/archive.tar (copy).gz"},
                        Case{"/w/README", 1, "/w/README (copy).md"},
                        Case{"/w/README", 3, "/w/README (copy 3).md"},
                        Case{"/w/.hidden", 1, "/w/.hidden (copy).md"},
                        Case{"/w/Plan.\xFF\xFE", 1, "/w/Plan (copy).md"},
                        Case{"/w/Plan.caf\xC3\xA9", 2, "/w/Plan (copy 2).caf\xC3\xA9"},
                        Case{"/w/Plan.TXT", 1, "/w/Plan (copy).TXT"}}) {
    auto name = collision_name(c.path, "copy", c.number);
    ASSERT_TRUE(name.has_value()) << c.path << ": " << name.error().message;
    EXPECT_EQ(*name, c.expected);
  }
}

// A bare relative name has an empty parent path. Bad bytes in the stem are an error, whereas in
// the extension they only cause the ".md" fallback.
TEST(CollisionName, Failures) {
  EXPECT_EQ(collision_name("Plan.md", "copy", 1).error().message, "File has no parent.");
  EXPECT_EQ(collision_name("/w/\xFF\xFE.md", "copy", 1).error().message, "File name is invalid.");
}

class CollisionSafePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto repository = WorkspaceRepository::initialize(dir.path());
    ASSERT_TRUE(repository.has_value()) << repository.error().message;
    root = repository->root();
  }
  Result<fs::path> pick(const fs::path& path) {
    return WorkspaceRepository::open(root)->collision_safe_path(path, "copy");
  }
  // A failed assertion here leaves only this helper; the calling test runs on.
  void touch(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
  }

  test::TempDir dir;
  fs::path root;
};

// Plan.md itself is never created, so a copy name is offered whether or not the original exists.
TEST_F(CollisionSafePathTest, FirstFreeNameAndTakenNamesIncludeFoldersAndDanglingLinks) {
  const fs::path note = root / "Plan.md";
  EXPECT_EQ(*pick(note), root / "Plan (copy).md");
  touch(root / "Plan (copy).md");
  fs::create_directory(root / "Plan (copy 2).md");
  // The link's target does not exist, so a check that follows links would wrongly report this name
  // as free.
  fs::create_symlink(root / "nowhere", root / "Plan (copy 3).md");
  EXPECT_EQ(*pick(note), root / "Plan (copy 4).md");
}

TEST_F(CollisionSafePathTest, AllNamesTakenFails) {
  const fs::path note = root / "Full.md";
  touch(root / "Full (copy).md");
  // Starts at 2 because number 1 is the undigited name above. The bound is inclusive: one gap
  // would let pick succeed.
  for (unsigned n = 2; n <= kLastCollisionNumber; ++n) touch(root / ("Full (copy " + std::to_string(n) + ").md"));
  auto picked = pick(note);
  ASSERT_FALSE(picked.has_value());
  EXPECT_EQ(picked.error().message, "Could not create a collision-safe file name.");
}

}  // namespace
}  // namespace kivo
