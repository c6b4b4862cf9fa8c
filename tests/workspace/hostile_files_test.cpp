// What other programs (or people) may leave in a Workspace: FIFOs under a note's name, links
// planted at the names the write protocol will use next, names at the file system's length limit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "workspace/atomic_write.hpp"
#include "workspace/snapshot.hpp"
#include "workspace/workspace.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;

class HostileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = WorkspaceRepository::initialize(temp / "ws");
    ASSERT_TRUE(made) << made.error().message;
    root = made->root();
    repo.emplace(*made);
    outside = fs::canonical(temp.mkdir("outside"));
  }
  std::vector<std::string> recovery() const { return temp.list("ws/.kivo-daily/recovery"); }

  TempDir temp;
  fs::path root;
  fs::path outside;
  std::optional<WorkspaceRepository> repo;
};

// Runs `operation` on its own thread and answers its error text, or fails the test when it does not
// answer within the deadline. A reader stuck on the FIFO is then released by opening its other end,
// so the test ends either way.
std::string answer_within_deadline(const fs::path& fifo, std::function<std::string()> operation) {
  auto answer = std::async(std::launch::async, std::move(operation));
  if (answer.wait_for(10s) == std::future_status::ready) return answer.get();
  ADD_FAILURE() << "the operation hangs on the FIFO " << fifo;
  for (int i = 0; i < 1000 && answer.wait_for(10ms) != std::future_status::ready; ++i) {
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  return answer.get();
}

template <typename T>
std::string error_text(const Result<T>& result) {
  return result ? std::string("(succeeded)") : result.error().message;
}

TEST_F(HostileFiles, FifoUnderANotesNameIsRefusedWithoutHanging) {
  const fs::path note = root / "Notes" / "pipe.md";
  const fs::path daily = root / "Daily" / "2024" / "03" / "2024-03-05.md";
  fs::create_directories(daily.parent_path());
  ASSERT_EQ(::mkfifo(note.c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(daily.c_str(), 0644), 0);
  const std::string refused_note = std::string(kNotRegularFilePrefix) + note.string();
  const std::string refused_daily = std::string(kNotRegularFilePrefix) + daily.string();

  struct Case {
    const char* name;
    fs::path fifo;
    std::function<std::string()> run;
    std::string expected;  // empty: any failure
  };
  const std::vector<Case> cases = {
      {"save over it", note, [&] { return error_text(repo->save_file("Notes/pipe.md", "new", std::nullopt, true)); },
       refused_note},
      {"read it", note, [&] { return error_text(repo->read_file("Notes/pipe.md")); }, "The note file does not exist."},
      {"read the daily note", daily, [&] { return error_text(repo->read_daily("2024-03-05")); }, refused_daily},
      {"save the daily note", daily,
       [&] { return error_text(repo->save_daily("2024-03-05", "day", std::nullopt, true)); }, refused_daily},
      {"copy it aside", note, [&] { return error_text(repo->save_file_copy("Notes/pipe.md", "copy")); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = answer_within_deadline(c.fifo, c.run);
    if (c.expected.empty()) {
      EXPECT_NE(text, "");
    } else {
      EXPECT_EQ(text, c.expected);
    }
  }
  // The FIFOs are still FIFOs, the copy is a plain file, and the listing simply leaves them out.
  struct stat info {};
  ASSERT_EQ(::lstat(note.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ASSERT_EQ(::lstat(daily.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  auto listed = repo->list_supported_files();
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(*listed, (std::vector<std::string>{"Notes/pipe (copy).md"}));
  auto snapshot = answer_within_deadline(daily, [&] { return error_text(load_snapshot(*repo)); });
  EXPECT_EQ(snapshot, "(succeeded)");
}

TEST_F(HostileFiles, LinkPlantedAtTheNextRecoveryNameIsNeverWrittenThrough) {
  // The next ids are predictable: this process's id, the current second, a counter. Links are
  // planted at the next many backup names of the note, pointing at a file outside.
  const fs::path victim = outside / "victim.txt";
  temp.write("outside/victim.txt", "outside content");
  temp.write("ws/Notes/a.md", "old");
  const std::string probe = unique_id();  // "{pid}-{seconds}-{counter}"
  const std::string pid = probe.substr(0, probe.find('-'));
  const unsigned long second = std::stoul(probe.substr(pid.size() + 1, probe.rfind('-') - pid.size() - 1));
  const unsigned long next = std::stoul(probe.substr(probe.rfind('-') + 1)) + 1;
  for (unsigned long s = second; s <= second + 1; ++s) {  // the clock may tick meanwhile
    for (unsigned long n = next; n < next + 8; ++n) {
      for (const char* form : {"a.md.previous-%s.bak", ".a.md.kivo-tmp-%s", "a.md.deleted.%s.bak"}) {
        std::string name = form;
        name.replace(name.find("%s"), 2, pid + "-" + std::to_string(s) + "-" + std::to_string(n));
        const fs::path at = name.front() == '.' ? root / "Notes" / name : root / ".kivo-daily" / "recovery" / name;
        fs::create_symlink(victim, at);
      }
    }
  }
  auto saved = repo->save_file("Notes/a.md", "new", std::nullopt, true);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(temp.read("ws/Notes/a.md"), "new");
  auto deleted = repo->delete_file("Notes/a.md");
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_EQ(temp.read(fs::path("ws") / *deleted), "new");
  EXPECT_FALSE(fs::is_symlink(root / *deleted));
  EXPECT_EQ(temp.read("outside/victim.txt"), "outside content");
}

TEST_F(HostileFiles, NamesAtTheLengthLimitSaveCopyDeleteAndLeaveRecognisableLeftovers) {
  struct Case {
    std::string name;
  };
  // 255 bytes: ASCII, and three-byte characters whose cut must fall between characters.
  std::string ascii = std::string(252, 'n') + ".md";
  std::string wide;
  while (wide.size() + 3 <= 249) wide += "\xE2\x82\xAC";  // the euro sign
  wide += ".md";
  for (const std::string& name : {ascii, wide, std::string(230, 'm') + ".txt"}) {
    SCOPED_TRACE(name.size());
    const std::string relative = "Notes/" + name;
    auto created = repo->save_file(relative, "first", std::nullopt, false);
    ASSERT_TRUE(created) << created.error().message;
    auto saved = repo->save_file(relative, "second", created->revision, false);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(temp.read(fs::path("ws") / relative), "second");
    auto deleted = repo->delete_file(relative);
    ASSERT_TRUE(deleted) << deleted.error().message;
    EXPECT_EQ(temp.read(fs::path("ws") / *deleted), "second");
    const std::string kept = fs::path(*deleted).filename().string();
    EXPECT_LE(kept.size(), 255u);
    EXPECT_NE(kept.find(".deleted."), std::string::npos);
    EXPECT_TRUE(kept.ends_with(".bak"));
  }
  for (const auto& name : recovery()) EXPECT_TRUE(fs::path(name).filename().string().size() <= 255) << name;

  // A temporary file of an interrupted write of such a note is still found by the sweep.
  std::string long_daily_temp = "." + std::string(255 - 1 - 10 - 20, 't') + ".kivo-tmp-" + std::string(20, '7');
  ASSERT_EQ(long_daily_temp.size(), 255u);
  temp.write(fs::path("ws/Daily/2024/01") / long_daily_temp, "left over");
  auto swept = recover_stale_temps(root);
  ASSERT_TRUE(swept) << swept.error().message;
  EXPECT_EQ(*swept, 1u);
  bool found = false;
  for (const auto& name : recovery()) {
    if (name.find(".stale.") != std::string::npos && name.size() <= 255) found = true;
  }
  EXPECT_TRUE(found);
}

TEST_F(HostileFiles, LinksIntoTheInternalFolderLeadToNoDocument) {
  fs::create_symlink("../.kivo-daily/board.json", root / "Notes" / "board.md");
  fs::create_symlink("../.kivo-daily", root / "Notes" / "int");
  fs::create_symlink(".kivo-daily/settings.json", root / "settings.txt");
  temp.write("ws/Notes/real.md", "real");
  const std::string board_before = temp.read("ws/.kivo-daily/board.json");

  auto listed = repo->list_supported_files();
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(*listed, (std::vector<std::string>{"Notes/real.md"}));

  for (const char* relative : {"Notes/board.md", "settings.txt", "Notes/int/board.md", "Notes/int/recovery/x.md"}) {
    SCOPED_TRACE(relative);
    EXPECT_EQ(error_text(repo->read_file(relative)), kInternalFilesMessage);
    EXPECT_EQ(error_text(repo->save_file(relative, "taken over", std::nullopt, true)), kInternalFilesMessage);
    EXPECT_EQ(error_text(repo->delete_file(relative)), kInternalFilesMessage);
    EXPECT_EQ(error_text(repo->rename_file("Notes/real.md", relative)), kInternalFilesMessage);
  }
  EXPECT_EQ(temp.read("ws/.kivo-daily/board.json"), board_before);
  EXPECT_EQ(temp.list("ws/.kivo-daily"), (std::vector<std::string>{"board.json", "cache", "migration.json",
                                                                   "recovery", "settings.json"}));
  EXPECT_EQ(temp.read("ws/Notes/real.md"), "real");
}

TEST_F(HostileFiles, InternalFoldersReplacedByLinksAreRefusedWithTheirName) {
  for (const std::string relative : {".kivo-daily", ".kivo-daily/recovery"}) {
    SCOPED_TRACE(relative);
    TempDir place;
    auto made = WorkspaceRepository::initialize(place / "ws");
    ASSERT_TRUE(made) << made.error().message;
    const fs::path ws = made->root();
    const fs::path elsewhere = fs::canonical(place.mkdir("elsewhere"));
    fs::rename(ws / relative, elsewhere / "moved");
    fs::create_symlink(elsewhere / "moved", ws / relative);
    const auto before = place.list("elsewhere/moved");

    auto opened = WorkspaceRepository::open(ws);
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().message.find("The internal folder " + relative + " is a symbolic link"), std::string::npos)
        << opened.error().message;
    auto again = WorkspaceRepository::initialize(ws);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, opened.error().message);
    EXPECT_EQ(place.list("elsewhere/moved"), before);
  }
}

TEST_F(HostileFiles, InternalFolderSwappedForALinkAfterOpeningIsNotWrittenThrough) {
  // The repository is open (checked) when another process swaps the recovery folder for a link.
  temp.write("ws/Notes/a.md", "note");
  temp.write("ws/Notes/b.md", "note b");
  fs::rename(root / ".kivo-daily" / "recovery", outside / "recovery");
  fs::create_symlink(outside / "recovery", root / ".kivo-daily" / "recovery");
  EXPECT_FALSE(repo->delete_file("Notes/a.md"));
  EXPECT_FALSE(repo->save_file("Notes/b.md", "changed", std::nullopt, true));
  EXPECT_FALSE(repo->write_board({}));
  EXPECT_TRUE(temp.list("outside/recovery").empty());
  EXPECT_EQ(temp.read("ws/Notes/a.md"), "note");
  EXPECT_EQ(temp.read("ws/Notes/b.md"), "note b");
}

// Another process swaps Notes/d for a link to a folder outside, and back, as fast as it can, while
// the product reads, saves, deletes and renames notes inside Notes/d. Every access must either stay
// inside the Workspace or fail: no outside content read, nothing created, moved or changed outside.
void race_against_a_swapped_folder(TempDir& temp, const WorkspaceRepository& repo, const fs::path& outside) {
  const fs::path root = repo.root();
  const fs::path d = root / "Notes" / "d";
  constexpr int kRounds = 600;
  temp.write("ws/Notes/d/a.md", "inside");
  temp.write("outside/d/a.md", "outside secret");
  for (int i = 0; i < kRounds; ++i) {
    temp.write("ws/Notes/d/del" + std::to_string(i) + ".md", "inside");
    temp.write("outside/d/del" + std::to_string(i) + ".md", "outside secret");
  }
  const auto outside_before = temp.list("outside/d");

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const fs::path real = root / "Notes" / "d.real";
    while (!stop.load()) {
      if (::rename(d.c_str(), real.c_str()) != 0) continue;
      ::symlink((outside / "d").c_str(), d.c_str());
      ::unlink(d.c_str());
      ::rename(real.c_str(), d.c_str());
    }
  });
  int outside_reads = 0;
  for (int i = 0; i < kRounds; ++i) {
    if (auto read = repo.read_file("Notes/d/a.md"); read && read->content != "inside") ++outside_reads;
    (void)repo.save_file("Notes/d/new" + std::to_string(i) + ".md", "user text", std::nullopt, false);
    (void)repo.delete_file("Notes/d/del" + std::to_string(i) + ".md");
    (void)repo.rename_file("Notes/d/del" + std::to_string(i) + ".md", "Notes/moved" + std::to_string(i) + ".md");
  }
  stop = true;
  swapper.join();

  EXPECT_EQ(outside_reads, 0);
  EXPECT_EQ(temp.list("outside/d"), outside_before);
  for (const auto& name : outside_before) EXPECT_EQ(temp.read("outside/d/" + name), "outside secret") << name;
  // Nothing of the outside ended up in the Workspace either.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string content = temp.read(fs::relative(entry.path(), temp.path()));
    EXPECT_NE(content, "outside secret") << entry.path();
  }
}

TEST_F(HostileFiles, FolderSwappedForALinkWhileTheProductWorksNeverLeadsOutside) {
  race_against_a_swapped_folder(temp, *repo, outside);
}

TEST_F(HostileFiles, WithoutOpenat2TheDescriptorWalkHoldsTheSameLine) {
  use_openat2_for_testing(false);
  race_against_a_swapped_folder(temp, *repo, outside);
  // Plain work still works on the walk.
  temp.write("ws/Notes/plain.md", "plain");
  auto read = repo->read_file("Notes/plain.md");
  EXPECT_TRUE(read && read->content == "plain");
  auto saved = repo->save_file("Notes/deep/er/new.md", "new", std::nullopt, false);
  EXPECT_TRUE(saved) << saved.error().message;
  use_openat2_for_testing(true);
}

}  // namespace
}  // namespace kivo
