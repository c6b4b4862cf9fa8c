// Paths as the interface sees them.
#include "platform/paths.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace kivo {
namespace {

// Matching goes by component: "/wsx" starts with the text "/ws" but is another name, so it gives
// nullopt, as does the root itself. Nothing resolves "..", so "/ws/Notes/../a.md" gives
// "Notes/../a.md" and a caller can still see it.
TEST(Paths, RelativeBelowComparesWholeComponents) {
  struct Case {
    const char* root;
    std::string path;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"/ws", "/ws/Notes/a.md", "Notes/a.md"},
      {"/ws/", "/ws/a.md", "a.md"},
      {"/ws", "/ws//Notes/./a.md", "Notes/a.md"},
      {"/ws/./", "/ws/Notes/", "Notes"},
      {"/ws", "/ws/Notes/../a.md", "Notes/../a.md"},
      {"/ws", "/ws", std::nullopt},
      {"/ws", "/ws/", std::nullopt},
      {"/ws", "/wsx/a.md", std::nullopt},
      {"/ws", "/other/a.md", std::nullopt},
      {"/ws", "ws/a.md", std::nullopt},
      {"/", "/a/b.md", "a/b.md"},
      {"/ws", "/ws/back\\slash.md", "back/slash.md"},
      {"/ws", std::string("/ws/bad\xFF.md"), "bad\xEF\xBF\xBD.md"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(relative_below(c.root, c.path), c.expected) << c.root << " " << c.path;
  }
}

// The leading slash stays as a component of its own, so "/a" and "a" give different lists.
TEST(Paths, PathNamesDropEmptyAndDotComponentsAndKeepTheLeadingSlash) {
  struct Case {
    std::string_view path;
    std::vector<std::string_view> expected;
  };
  const Case cases[] = {
      {"", {}},
      {".", {}},
      {"a//./b/", {"a", "b"}},
      {"/a/../b", {"/", "a", "..", "b"}},
      {"/", {"/"}},
  };
  for (const Case& c : cases) EXPECT_EQ(path_names(c.path), c.expected) << c.path;
}

TEST(Paths, SlashPathWritesForwardSlashesAndValidText) {
  EXPECT_EQ(slash_path("/a/b\\c.md"), "/a/b/c.md");
  // The lone 0xC3 starts a two-byte character that never ends, so it is replaced by U+FFFD, which
  // is EF BF BD in UTF-8.
  EXPECT_EQ(slash_path(std::string("x\xC3")), "x\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kivo
