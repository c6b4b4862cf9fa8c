// Paths longer than the file system takes: refused before anything is written, and a Workspace
// holding such a chain (made by another program) still lists, loads, searches and watches the rest.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "platform/watcher.hpp"
#include "support/temp_dir.hpp"
#include "support/snapshot_fixture.hpp"
#include "workspace/collision.hpp"
#include "workspace/import.hpp"
#include "workspace/path_safety.hpp"
#include "workspace/search.hpp"
#include "workspace/snapshot.hpp"
#include "workspace/workspace.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- Descriptor-relative helpers: they reach any depth, past the longest path the system takes ----

// Every entry below the folder `dir` (relative path -> "<folder>" or the file's bytes).
void read_tree(int dir, const std::string& prefix, std::map<std::string, std::string>& out) {
  // The descriptor is duplicated because closedir also closes the one given to fdopendir, while
  // the caller still needs dir for the calls below. The duplicate shares its read position with
  // dir, so a second listing through the same descriptor would start at the end; callers therefore
  // pass a freshly opened one.
  DIR* listing = ::fdopendir(::dup(dir));
  // ASSERT macros return from the enclosing function, which must be void; that is why the result
  // goes into out. A failure here ends this level, and the calling level carries on.
  ASSERT_NE(listing, nullptr);
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(listing);
  // The names were collected and the listing closed first, so the recursion holds one open
  // descriptor per level instead of two.
  for (const std::string& name : names) {
    const std::string relative = prefix.empty() ? name : prefix + "/" + name;
    struct stat st {};
    // A symbolic link is reported as itself, not as its target. It then takes the file branch,
    // where O_NOFOLLOW makes openat fail, so a link in the tree fails the test.
    ASSERT_EQ(::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0) << relative;
    if (S_ISDIR(st.st_mode)) {
      out[relative] = "<folder>";
      const int child = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      ASSERT_GE(child, 0) << relative;
      read_tree(child, relative, out);
      ::close(child);
    } else {
      const int file = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      ASSERT_GE(file, 0) << relative;
      std::string bytes;
      char buffer[4096];
      for (ssize_t n; (n = ::read(file, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
      ::close(file);
      out[relative] = bytes;
    }
  }
}

// Gives a snapshot that two moments can be compared by. Because it returns a value, it can use
// EXPECT but not ASSERT for the open.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  const int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(dir, 0);
  read_tree(dir, "", out);
  ::close(dir);
  return out;
}

// Removes everything below `dir` (the temporary folder's own removal stops at the path limit).
void remove_below(int dir) {
  DIR* listing = ::fdopendir(::dup(dir));
  if (listing == nullptr) return;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(listing);
  for (const std::string& name : names) {
    // Without AT_REMOVEDIR this removes files and links but fails on a folder, so a failure is
    // what leads on to the descent below.
    if (::unlinkat(dir, name.c_str(), 0) == 0) continue;
    // O_NOFOLLOW keeps the removal from leaving the temporary folder through a link.
    const int child = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) continue;
    // The child has to be emptied first, since AT_REMOVEDIR takes away empty folders only.
    remove_below(child);
    ::close(child);
    ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
  }
}

// Makes `depth` nested folders of `width` bytes below root/start with mkdirat, each relative to the
// last, and a file `leaf` at the bottom. Answers the length of the absolute path of that file.
std::size_t make_chain(const fs::path& root, const std::string& start, int depth, std::size_t width,
                       const std::string& leaf) {
  // The start folder must already exist and be short enough to open by its path. From here on the
  // system is handed single names, so the growing absolute path never meets the limit.
  int dir = ::open((root / start).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(dir, 0);
  std::size_t length = (root / start).native().size();
  const std::string name(width, 'c');
  for (int i = 0; i < depth; ++i) {
    EXPECT_EQ(::mkdirat(dir, name.c_str(), 0777), 0);
    // The next folder is opened before its parent is closed, because openat needs the parent. At
    // most two descriptors are held, whatever the depth.
    const int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(next, 0);
    ::close(dir);
    dir = next;
    // One byte for the slash plus the name: 25 folders of 200 bytes add 25 * 201 = 5025 bytes,
    // past the limit before the start path or the leaf is counted.
    length += 1 + width;
  }
  const int file = ::openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  EXPECT_GE(file, 0);
  // The text contains "words", the term searched for later, so a search that reached this file
  // would show it as an extra result.
  EXPECT_EQ(::write(file, "deep words", 10), 10);
  ::close(file);
  ::close(dir);
  return length + 1 + leaf.size();
}

// Gives each test its own initialized Workspace in a temporary folder. Teardown has to empty that
// folder through descriptors before TempDir's destructor runs, because a test may leave a chain in
// it that cannot be named by path.
class LongPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = WorkspaceRepository::initialize(temp / "ws");
    ASSERT_TRUE(made) << made.error().message;
    // The root is taken from the repository, so the byte counts in the tests rest on the same path
    // that it works with.
    root = made->root();
    repo.emplace(*made);
  }
  void TearDown() override {
    // The repository is dropped before the files under it disappear.
    repo.reset();
    const int dir = ::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    remove_below(dir);
    ::close(dir);
  }

  // A relative path below the root ending in ".md" whose absolute path is `total` bytes long, made
  // of folders of at most 200 bytes.
  std::string relative_of_total(std::size_t total) const {
    // The bytes left after the root and its slash. The total must leave room for at least ".md",
    // or the unsigned subtractions wrap around.
    std::size_t remaining = total - root.native().size() - 1;
    std::string relative;
    while (remaining > 250) {
      // Taking at most remaining - 101 leaves at least 100 bytes after the slash, so the last name
      // is never too short for its ending. With 251 left, the folder gets 150 bytes and 100
      // remain: 97 letters and ".md". The loop ends at 250 or less, so the last name stays below
      // the name limit as well.
      const std::size_t width = std::min<std::size_t>(200, remaining - 101);
      relative += std::string(width, 'f') + "/";
      remaining -= width + 1;
    }
    relative += std::string(remaining - 3, 'n') + ".md";
    EXPECT_EQ(root.native().size() + 1 + relative.size(), total);
    return relative;
  }

  test::TempDir temp;
  fs::path root;
  std::optional<WorkspaceRepository> repo;
};

// The euro sign takes three bytes in UTF-8, so 84 of them with ".md" make 255 bytes and 85 make
// 258. This shows that the limit counts bytes, not characters.
std::string euros(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += "\xE2\x82\xAC";
  return out;
}

// Runs each case through four ways of writing and compares the whole tree before and after. The
// tree includes the Workspace's own .kivo-daily folder, so stray files there are noticed too.
TEST_F(LongPaths, SaveRenameCopyAndImportWriteExactlyTheFileOrLeaveTheTreeAsItWas) {
  const std::string name_message(kNameTooLongMessage);
  const std::string path_message(kPathTooLongMessage);
  struct Case {
    std::string label;
    std::string relative;
    std::string refusal;  // empty: success
  };
  // Pieces of 201 bytes are added until 70,000 is reached: 349 pieces give 70,149 bytes, 70,155
  // with the file name. Every single name is short enough, so the length of the path alone must
  // cause the refusal.
  std::string seventy_thousand;
  while (seventy_thousand.size() < 70'000) seventy_thousand += std::string(200, 'z') + "/";
  seventy_thousand += "far.md";
  // The cases sit in pairs on either side of a limit. PATH_MAX counts the terminating zero byte,
  // so 4095 bytes is the longest usable path and 4096 the first refused.
  const std::vector<Case> cases = {
      {"name of 255 bytes", "Notes/" + std::string(252, 'a') + ".md", ""},
      {"name of 256 bytes", "Notes/" + std::string(253, 'a') + ".md", name_message},
      {"folder name of 256 bytes", std::string(256, 'd') + "/x.md", name_message},
      {"multi-byte name of 255 bytes", "Notes/" + euros(84) + ".md", ""},
      {"multi-byte name of 258 bytes", "Notes/" + euros(85) + ".md", name_message},
      {"whole path of PATH_MAX - 1 bytes", relative_of_total(4095), ""},
      {"whole path of PATH_MAX bytes", relative_of_total(4096), path_message},
      {"25 folders of 200 bytes", relative_of_total(5000 + root.native().size()), path_message},
      {"a path of 70,000 bytes", seventy_thousand, path_message},
  };
  temp.write("ws/Notes/source.md", "source text");

  using Operation = std::function<Result<std::string>(const std::string& relative)>;
  // The four calls are brought to one signature that answers the relative path written, so that a
  // single loop can check them all.
  const std::vector<std::pair<std::string, Operation>> operations = {
      {"save",
       [&](const std::string& relative) -> Result<std::string> {
         auto saved = repo->save_file(relative, "new text", std::nullopt, false);
         if (!saved) return std::unexpected(saved.error());
         return saved->relative_path;
       }},
      {"rename", [&](const std::string& relative) { return repo->rename_file("Notes/source.md", relative); }},
      {"copy", [&](const std::string& relative) { return repo->save_file_copy(relative, "new text"); }},
      {"import",
       [&](const std::string& relative) -> Result<std::string> {
         auto imported = import_workspace_file_bundle(*repo, {{relative, "new text"}}, ConflictChoice::Current, false);
         if (!imported) return std::unexpected(imported.error());
         return relative;
       }},
  };
  for (const Case& c : cases) {
    for (const auto& [operation_name, operation] : operations) {
      SCOPED_TRACE(c.label + ", " + operation_name);
      const auto before = tree(root);
      auto outcome = operation(c.relative);
      const auto after = tree(root);
      // The maps hold file contents as well as names, so a refusal that altered an existing file
      // would also be caught.
      if (!c.refusal.empty()) {
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error().message, c.refusal);
        EXPECT_EQ(after, before) << "a refusal changed the tree";
        continue;
      }
      ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
      // Exactly the file (and the folders leading to it) was added; a rename took the source away.
      std::map<std::string, std::string> added, removed;
      for (const auto& [path, content] : after) {
        if (!before.contains(path)) added[path] = content;
      }
      for (const auto& [path, content] : before) {
        if (!after.contains(path)) removed[path] = content;
      }
      const std::string expected_text = operation_name == "rename" ? "source text" : "new text";
      // Folders are not counted: those made by one operation stay for the next, so whether they
      // appear as added depends on the order of operations.
      std::size_t files = 0;
      for (const auto& [path, content] : added) {
        if (content == "<folder>") continue;
        ++files;
        EXPECT_EQ(path, *outcome);
        EXPECT_EQ(content, expected_text);
        EXPECT_LE((root / path).native().size(), kMaxPathBytes);
        for (const auto& part : fs::path(path)) EXPECT_LE(part.native().size(), kMaxNameBytes);
      }
      EXPECT_EQ(files, 1u);
      if (operation_name == "rename") {
        EXPECT_EQ(removed, (std::map<std::string, std::string>{{"Notes/source.md", "source text"}}));
        // Put the source back for the next case.
        ASSERT_TRUE(repo->rename_file(*outcome, "Notes/source.md"));
      } else {
        EXPECT_TRUE(removed.empty());
      }
      if (operation_name == "copy") {
        // A copy does not land under the requested name but under the first collision name, so the
        // expected path is computed from it and made relative to the root.
        EXPECT_EQ(*outcome, collision_name(root / c.relative, "copy", 1)->lexically_relative(root).native());
      }
      // The next operation starts from a tree without this file.
      if (operation_name != "rename") ASSERT_EQ(::unlink((root / *outcome).c_str()), 0);
    }
  }
  // No refusal left a recovery file behind.
  EXPECT_TRUE(temp.list("ws/.kivo-daily/recovery").empty());
}

TEST(LongCollisionNames, TheStemIsShortenedSoTheCopyFits) {
  struct Case {
    fs::path original;
    unsigned number;
    std::size_t expected_name_bytes;
  };
  // Below this folder only 191 bytes are left for a name within the longest path.
  const std::string long_parent = "/w/" + std::string(3900, 'p');
  // The suffix " (copy)" takes 7 bytes and ".md" 3, which leaves 245 of 255 for the stem. For euro
  // signs that is 81 whole characters, 243 bytes, hence 253 in all; " (copy 2)" takes 9 bytes,
  // leaving exactly 243 and a full 255.
  for (const Case& c : {Case{"/w/" + std::string(252, 'a') + ".md", 1, 255},
                        Case{"/w/" + std::string(252, 'a') + ".md", 9999, 255},
                        Case{"/w/" + euros(84) + ".md", 1, 253},  // the cut falls back to a character's start
                        Case{"/w/" + euros(84) + ".md", 2, 255},
                        Case{"/w/" + std::string(250, 'a') + ".txt", 1, 255},
                        Case{long_parent + "/" + std::string(250, 'a') + ".md", 1, 191},
                        Case{"/w/short.md", 1, 15}}) {
    auto name = collision_name(c.original, "copy", c.number);
    ASSERT_TRUE(name) << name.error().message;
    const std::string file = name->filename().native();
    SCOPED_TRACE(file);
    EXPECT_EQ(file.size(), c.expected_name_bytes);
    EXPECT_EQ(file, lossy_utf8(file)) << "cut inside a character";
    EXPECT_TRUE(file.ends_with(c.number == 1 ? " (copy)" + c.original.extension().native()
                                             : " (copy " + std::to_string(c.number) + ")" + c.original.extension().native()));
    // What stands before the suffix must be the beginning of the original stem, so shortening may
    // cut the end but change nothing else.
    EXPECT_TRUE(c.original.stem().native().starts_with(file.substr(0, file.find(" (copy"))));
  }
}

// Records the watcher's notifications.
struct Heard {
  // Guards both lists, which the handler fills while the test reads them.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<fs::path> paths;
  std::vector<std::string> errors;

  Watcher::Handler handler() {
    // The handler keeps a pointer to this object, so a Heard must be declared before its Watcher
    // and thus be destroyed after it.
    return [this](const Result<WatchNotification>& notification) {
      std::lock_guard lock(mutex);
      if (notification) {
        for (const auto& path : notification->paths) paths.push_back(path);
      } else {
        errors.push_back(notification.error().message);
      }
      changed.notify_all();
    };
  }
  bool wait_for(const fs::path& path) {
    std::unique_lock lock(mutex);
    // The condition is tested before waiting, so a path heard earlier counts. Errors wake the wait
    // too but do not satisfy it; after ten seconds without the path the answer is false.
    return changed.wait_for(lock, 10s, [&] {
      for (const auto& heard : paths) {
        if (heard == path) return true;
      }
      return false;
    });
  }
};

TEST_F(LongPaths, AChainDeeperThanPathMaxIsSkippedAndReportedWhileEverythingElseWorks) {
  temp.write("ws/Notes/plain.md", "plain words");
  temp.write("ws/Daily/2024/03/2024-03-01.md", "daily words");
  ASSERT_TRUE(fs::create_directories(root / "Notes/deep"));
  ASSERT_TRUE(fs::create_directories(root / "Daily/2024/04"));
  // 25 folders of 200 bytes: the chain crosses the limit part of the way down.
  ASSERT_GT(make_chain(root, "Notes/deep", 25, 200, "bottom.md"), 4096u);
  // The second chain ends in a file named like a daily note, so the snapshot check below would
  // show it if loading reached that far.
  ASSERT_GT(make_chain(root, "Daily/2024/04", 25, 200, "2024-04-01.md"), 4096u);

  // The folders of the chain that the system can still reach are listed; the first one it cannot
  // is reported once, with the reason, and nothing below it is looked at.
  auto listing = repo->list_files_and_directories();
  ASSERT_TRUE(listing) << listing.error().message;
  std::vector<std::string> paths;
  for (const auto& entry : listing->files) paths.push_back(entry.relative_path);
  EXPECT_EQ(paths, (std::vector<std::string>{"Daily/2024/03/2024-03-01.md", "Notes/plain.md"}));
  ASSERT_EQ(listing->skipped.size(), 2u);
  for (const auto& skipped : listing->skipped) {
    // Too long itself, but with a parent that fits: that makes it the first unreachable folder.
    // With a start path of 100 bytes, 19 folders reach 3919 bytes and the 20th, at 4120, is the
    // one reported.
    EXPECT_GT((root / skipped.relative_path).native().size(), kMaxPathBytes);
    EXPECT_LE((root / fs::path(skipped.relative_path).parent_path()).native().size(), kMaxPathBytes);
    EXPECT_NE(skipped.reason.find("4095 bytes"), std::string::npos) << skipped.reason;
  }
  EXPECT_TRUE(std::find(listing->directories.begin(), listing->directories.end(), "Notes/deep") !=
              listing->directories.end());

  auto files = repo->list_files();
  ASSERT_TRUE(files) << files.error().message;
  EXPECT_EQ(files->size(), 2u);
  auto folders = repo->list_directories();
  ASSERT_TRUE(folders) << folders.error().message;
  EXPECT_EQ(*folders, listing->directories);

  auto snapshot = load_snapshot(*repo);
  ASSERT_TRUE(snapshot) << snapshot.error().message;
  EXPECT_EQ(snapshot->daily_notes, (std::map<std::string, std::string>{{"2024-03-01", "daily words"}}));

  auto found = search_documents(root, "words", [] { return false; }, 2);
  ASSERT_TRUE(found) << found.error().message;
  // The result is an optional inside a Result, so both layers are checked before the double
  // dereference.
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ(**found, (std::vector<std::string>{"Daily/2024/03/2024-03-01.md", "Notes/plain.md"}));

  // The watcher starts and keeps hearing the rest of the tree.
  Heard heard;
  // Both chains already exist at this point, so starting the watcher has to cope with them.
  auto watcher = Watcher::start(root, heard.handler());
  ASSERT_TRUE(watcher) << watcher.error().message;
  temp.write("ws/Notes/after.md", "after");
  EXPECT_TRUE(heard.wait_for(root / "Notes/after.md"));
  // The handler may still be called, so the list is read under the lock. Declared last, the lock
  // is released before the watcher is destroyed.
  std::lock_guard lock(heard.mutex);
  EXPECT_TRUE(heard.errors.empty());
}

// Checks that skipped entries survive the way from the listing through the command into the JSON
// reply.
TEST_F(LongPaths, TheStartCommandCarriesTheSkippedEntries) {
  temp.write("ws/Notes/plain.md", "plain");
  ASSERT_TRUE(fs::create_directories(root / "Notes/deep"));
  make_chain(root, "Notes/deep", 25, 200, "bottom.md");
  test::HomePlatform platform(temp / "home");
  WorkspaceService service;
  ASSERT_TRUE(service.set_root(root, platform));
  CommandContext context{service, platform};
  auto reply = command_table().invoke("load_workspace_start", Json::object(), context);
  ASSERT_TRUE(reply) << reply.error();
  // One chain gives one entry. ASSERT stops the test here otherwise, since the next line reads
  // element 0.
  ASSERT_EQ((*reply)["skipped"].size(), 1u);
  EXPECT_TRUE((*reply)["skipped"][0]["relativePath"].get<std::string>().starts_with("Notes/deep/"));
  EXPECT_EQ((*reply)["files"].size(), 1u);
}

}  // namespace
}  // namespace kivo
