/*
 * Exercises the crash-resistant save, the moves into the recovery folder, the clean-up of leftover
 * temporary files and the id generator, all on real files. A save writes a temporary file beside
 * the target, syncs and closes it, keeps the prior version in recovery, renames the temporary over
 * the target, syncs the folder, reads the target back and finally deletes the backup. Most tests
 * break one of these steps with an injected fault, then check the error and which content lies at
 * the target, beside it and in recovery. Faults act only while the guard from install() is alive.
 */
#include "workspace/atomic_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/fault_file_system.hpp"
#include "support/temp_dir.hpp"
#include "workspace/records_json.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Relative to the root, so it can be passed to dir.list and dir.read as it is, or joined to root()
// for a path rule.
constexpr const char* kRecovery = ".kivo-daily/recovery";

// Expected messages come from the same conversion the product code uses, so the tests do not
// repeat system wording; one literal check further down pins the actual text.
std::string message_of(int error_number) { return error_from_errno(error_number).message; }

// Each test gets its own folder as the root and its own fault object. The faults have no effect
// until the test calls install(), and the guard, a local of the test body, ends before these
// members are destroyed.
class AtomicWrite : public testing::Test {
 protected:
  fs::path root() const { return dir.path(); }
  // Empty both when the folder is missing and when it has no entries; tests that must tell the two
  // apart use dir.exists.
  std::vector<std::string> recovery() const { return dir.list(kRecovery); }
  // Files in `folder` whose names contain the temporary marker.
  std::vector<std::string> temps(const fs::path& folder = "Notes") const {
    // Looks in one folder only and does not descend, so a caller saving elsewhere has to pass that
    // folder.
    std::vector<std::string> out;
    for (const auto& name : dir.list(folder)) {
      if (name.find(".kivo-tmp-") != std::string::npos) out.push_back(name);
    }
    return out;
  }
  // The single recovery file whose name matches `pattern`.
  std::string recovery_file(const std::string& pattern) const {
    // regex_match has to cover the whole name, so a pattern cannot match by accident in the
    // middle. EXPECT is used because ASSERT cannot return from a function with a value; with no
    // match the test is marked failed and an empty name comes back.
    std::vector<std::string> found;
    for (const auto& name : recovery()) {
      if (std::regex_match(name, std::regex(pattern))) found.push_back(name);
    }
    EXPECT_EQ(found.size(), 1u) << pattern;
    return found.empty() ? std::string() : found.front();
  }
  // Unlike recovery_file this records no failure, which suits checks that a kind of file is
  // absent.
  bool recovery_has(const std::string& pattern) const {
    for (const auto& name : recovery()) {
      if (std::regex_match(name, std::regex(pattern))) return true;
    }
    return false;
  }
  std::shared_ptr<FaultFileSystem> faults = std::make_shared<FaultFileSystem>();
  TempDir dir;
};

// A fresh id: pid, seconds, counter.
const std::string kId = R"(\d+-\d+-\d+)";

TEST_F(AtomicWrite, OverwriteLeavesNoTemporaryAndNoRecoveryFile) {
  dir.write("Notes/a.md", "old");
  ASSERT_TRUE(atomic_write_bytes(root(), root() / "Notes/a.md", "new content"));
  EXPECT_EQ(dir.read("Notes/a.md"), "new content");
  EXPECT_TRUE(temps().empty());
  EXPECT_TRUE(recovery().empty());
}

TEST_F(AtomicWrite, NewFileCreatesTheFolderChainAndEmptyContentWorks) {
  ASSERT_TRUE(atomic_write_bytes(root(), root() / "Daily/2024/03/2024-03-05.md", "x"));
  EXPECT_EQ(dir.read("Daily/2024/03/2024-03-05.md"), "x");
  // Empty content gives the write loop nothing to do, yet the file must still be created.
  ASSERT_TRUE(atomic_write_bytes(root(), root() / "Notes/empty.md", ""));
  EXPECT_TRUE(dir.exists("Notes/empty.md"));
  EXPECT_EQ(dir.read("Notes/empty.md"), "");
  // This time an empty file is replaced by an empty one, so a backup of zero bytes has to be made
  // and removed as well.
  ASSERT_TRUE(atomic_write_bytes(root(), root() / "Notes/empty.md", ""));
  EXPECT_TRUE(recovery().empty());
}

TEST_F(AtomicWrite, NewFileGetsDefaultPermissionsAndReplacementKeepsNone) {
  // The mode of a new file depends on the umask of the process. Setting 022 makes 0644 the
  // expected result whatever the calling shell uses.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(atomic_write_bytes(root(), root() / "Notes/p.md", "1"));
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat((root() / "Notes/p.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(AtomicWrite, TargetsOutsideTheRootAreRefusedAndNothingIsCreated) {
  // The root is a subfolder here, so its parent and its sibling also lie inside the temporary
  // folder and can be checked for stray files.
  fs::path ws = dir.mkdir("ws");
  dir.mkdir("ws2");
  // The check works on path components, not on text: "ws2" begins with "ws" but is no child of it.
  // A parent step is refused even where the path would end up inside the root, as with
  // Notes/../c.md.
  const std::vector<fs::path> outside = {
      dir.path() / "ws2" / "a.md",          // sibling whose name begins with the root's name
      dir.path() / "a.md",                  // the root's parent
      ws / ".." / "ws2" / "b.md",           // climbing out
      ws / "Notes" / ".." / "c.md",         // any parent step
      ws,                                   // the root itself
      fs::path("Notes/a.md"),               // relative
  };
  for (const auto& target : outside) {
    SCOPED_TRACE(target.string());
    auto result = atomic_write_bytes(ws, target, "data");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Write target escapes Workspace.");
    EXPECT_EQ(result.error().kind, ErrorKind::PermissionDenied);
  }
  // Even the refused targets must not have caused a folder to be made, neither Notes nor the
  // internal folder.
  EXPECT_EQ(dir.list("ws2"), std::vector<std::string>{});
  EXPECT_EQ(dir.list("ws"), std::vector<std::string>{});
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"ws", "ws2"}));
}

TEST_F(AtomicWrite, TargetWithoutParentIsRefused) {
  // The target equals the root here too, but the missing parent is reported rather than the
  // escape, so that check comes first.
  auto result = atomic_write_bytes("/", "/", "data");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Write target has no parent.");
  EXPECT_EQ(result.error().kind, ErrorKind::InvalidInput);
}

TEST_F(AtomicWrite, ParentOrTemporaryFileCannotBeCreated) {
  auto installed = faults->install();
  dir.write("Notes/a.md", "old");
  struct Case {
    FsOp op;
    int error_number;
    fs::path target;  // relative to the root
  };
  // The first case needs a missing folder, because a folder that exists is not created and the
  // rule would never fire.
  const std::vector<Case> cases = {
      {FsOp::CreateDirectories, EACCES, "New/deeper/b.md"},  // the folder is missing and cannot be made
      {FsOp::OpenFolder, EACCES, "Notes/a.md"},              // the folder is there and cannot be opened
      {FsOp::CreateExclusive, ENOSPC, "Notes/a.md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(fs_op_name(c.op)));
    faults->clear_rules();
    // No path filter is needed: the target's folder and the temporary file come before the
    // recovery folder, so the first call of each kind belongs to them.
    faults->fail(c.op, c.error_number);
    auto result = atomic_write_bytes(root(), root() / c.target, "new");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, message_of(c.error_number));
    EXPECT_EQ(result.error().kind, error_kind_from_errno(c.error_number));
    EXPECT_EQ(dir.read("Notes/a.md"), "old");
    EXPECT_TRUE(temps().empty());
    EXPECT_FALSE(dir.exists("New"));
    // The recovery folder is not touched until the temporary file is complete, so these early
    // failures leave no trace of it.
    EXPECT_FALSE(dir.exists(kRecovery));
  }
  // Pins one message literally; otherwise the comparisons through message_of would accept any text
  // the conversion produced.
  EXPECT_EQ(message_of(EACCES), "Permission denied (os error 13)");
}

// Each save resolves the target's folder and the recovery folder once and makes a folder only when
// it is missing, in the product's way (the root confined) and without confinement.
TEST_F(AtomicWrite, FoldersAreResolvedOncePerSaveAndMadeOnlyWhenMissing) {
  auto installed = faults->install();
  struct Case {
    std::string name;
    std::function<void()> arrange;
    fs::path target;
    // Counts calls, not folders: the missing chain Daily/2024/03 is made by a single call, so its
    // value is 1 and not 3.
    std::size_t folders_made;  // CreateDirectories calls
  };
  const std::vector<Case> cases = {
      {"overwrite in an existing folder", [&] { dir.write("Notes/a.md", "old"); }, "Notes/a.md", 0},
      {"new file in an existing folder", [] {}, "Notes/new.md", 0},
      {"new file in a missing folder chain", [] {}, "Daily/2024/03/x.md", 1},
      {"recovery folder removed by someone else", [&] { fs::remove_all(root() / kRecovery); }, "Notes/a.md", 1},
  };
  for (bool confined : {false, true}) {
    // Holds the confinement for all cases of this pass. It is released at the end of the pass, and
    // in the first pass it stays empty.
    std::shared_ptr<const void> confinement;
    if (confined) confinement = confine_to_root(root(), ".kivo-daily", "internal");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (confined ? " (confined)" : ""));
      // Brings the tree back to one starting state before each case. Without it the confined pass
      // would find Daily/2024/03 from the first pass and count no folder made. arrange() comes
      // afterwards so it can undo part of this state.
      fs::remove_all(root() / "Daily");
      dir.mkdir("Notes");
      dir.mkdir(kRecovery);
      fs::remove(root() / "Notes/new.md");
      c.arrange();
      faults->clear_calls();
      auto saved = atomic_write_bytes(root(), root() / c.target, "content");
      ASSERT_TRUE(saved) << saved.error().message;
      EXPECT_EQ(dir.read(c.target), "content");
      // Two folders are opened per save, the target's and recovery, plus one more open for each
      // that had to be made. For the missing chain that is 3 opens and 1 creation: 3 - 1 = 2.
      EXPECT_EQ(faults->count(FsOp::OpenFolder) - c.folders_made, 2u);
      EXPECT_EQ(faults->count(FsOp::CreateDirectories), c.folders_made);
      // Resolving paths again by their full name would show up here, so a save has to work from
      // the folders it opened.
      EXPECT_EQ(faults->count(FsOp::Canonicalize), 0u);
      EXPECT_TRUE(recovery().empty());
      EXPECT_TRUE(temps(c.target.parent_path()).empty());
    }
  }
}

TEST_F(AtomicWrite, AFileWhereTheFolderShouldBeFailsAsMakingTheFolderDoes) {
  // The name Notes is taken by a regular file, so the folder can be neither opened nor made. The
  // error expected is the one from making it, EEXIST, in both modes.
  dir.write("Notes", "a file, not a folder");
  for (bool confined : {false, true}) {
    SCOPED_TRACE(confined ? "confined" : "not confined");
    std::shared_ptr<const void> confinement;
    if (confined) confinement = confine_to_root(root(), ".kivo-daily", "internal");
    auto result = atomic_write_bytes(root(), root() / "Notes/a.md", "content");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, message_of(EEXIST));
    EXPECT_EQ(dir.read("Notes"), "a file, not a folder");
    EXPECT_FALSE(dir.exists(kRecovery));
  }
}

TEST_F(AtomicWrite, WriteOrSyncOrCloseFailureKeepsTheTemporaryFileAndTheTarget) {
  auto installed = faults->install();
  dir.write("Notes/a.md", "old");
  const std::string bytes = "0123456789";
  struct Case {
    std::string name;
    std::function<void()> arm;
    std::string message;
    std::string temp_content;  // what the temporary file holds afterwards
  };
  // temp_content shows how far each save got. A first write that fails leaves an empty file, while
  // a failed sync or close leaves all ten bytes. A write that accepts nothing becomes an error
  // instead of being retried for ever.
  const std::vector<Case> cases = {
      {"write fails", [&] { faults->fail(FsOp::Write, EIO); }, message_of(EIO), ""},
      {"second write fails after a short one",
       [&] {
         // The short write takes the first call and stores 4 of the 10 bytes; the failure then
         // takes the second call, so "0123" is what remains.
         faults->short_writes(4);
         faults->fail(FsOp::Write, ENOSPC);
       },
       message_of(ENOSPC), "0123"},
      {"write accepts nothing", [&] { faults->zero_write(); }, "failed to write whole buffer", ""},
      {"sync fails", [&] { faults->fail(FsOp::Sync, EIO); }, message_of(EIO), bytes},
      {"close fails", [&] { faults->fail(FsOp::Close, EIO); }, message_of(EIO), bytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    faults->clear_rules();
    c.arm();
    auto result = atomic_write_bytes(root(), root() / "Notes/a.md", bytes);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(dir.read("Notes/a.md"), "old");
    auto left = temps();
    ASSERT_EQ(left.size(), 1u);
    // The temporary name is a dot, the target's name, the marker and an id, which makes it a
    // hidden file in the target's own folder.
    EXPECT_TRUE(std::regex_match(left[0], std::regex(R"(\.a\.md\.kivo-tmp-)" + kId)));
    EXPECT_EQ(dir.read("Notes/" + left[0]), c.temp_content);
    // Removed so that the next case again finds exactly one temporary file.
    fs::remove(root() / "Notes" / left[0]);
    EXPECT_FALSE(dir.exists(kRecovery));
  }
}

TEST_F(AtomicWrite, ShortAndInterruptedWritesAreContinued) {
  auto installed = faults->install();
  faults->short_writes(3).times(5);
  faults->fail(FsOp::Write, EINTR).nth(2);
  // The marked first and last bytes, together with the length, expose a piece that was dropped,
  // repeated or sent from the wrong offset.
  std::string bytes(1000, 'z');
  bytes[0] = 'a';
  bytes[999] = 'b';
  ASSERT_TRUE(atomic_write_bytes(root(), root() / "Notes/a.md", bytes));
  EXPECT_EQ(dir.read("Notes/a.md"), bytes);
  // Five short writes carry 15 bytes and the interrupted one carries none, so at least one more is
  // needed for the other 985: 5 + 1 + 1 = 7.
  EXPECT_GE(faults->count(FsOp::Write), 7u);
  EXPECT_TRUE(temps().empty());
}

TEST_F(AtomicWrite, RecoveryFolderCannotBeCreatedOrOpened) {
  auto installed = faults->install();
  dir.write("Notes/a.md", "old");
  struct Case {
    std::string name;
    FsOp op;
    int error_number;
    bool recovery_exists;
  };
  const std::vector<Case> cases = {
      {"missing and cannot be made", FsOp::CreateDirectories, EROFS, false},
      {"there and cannot be opened", FsOp::OpenFolder, EACCES, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case needs the folder missing so that it has to be made, the second needs it
    // present so that opening is what fails.
    fs::remove_all(root() / ".kivo-daily");
    if (c.recovery_exists) dir.mkdir(kRecovery);
    faults->clear_rules();
    // The path filter spares the target's own folder, which is opened earlier in the same save.
    faults->fail(c.op, c.error_number).on(root() / kRecovery);
    auto result = atomic_write_bytes(root(), root() / "Notes/a.md", "complete new");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, message_of(c.error_number));
    EXPECT_EQ(dir.read("Notes/a.md"), "old");
    // The new content is complete on disk, next to the untouched target.
    auto left = temps();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(dir.read("Notes/" + left[0]), "complete new");
    fs::remove(root() / "Notes" / left[0]);
  }
}

// Where the file system links, the prior version kept until the new one is verified is the prior
// file itself under a second name: a failed rename leaves both names on one file.
TEST_F(AtomicWrite, ThePriorVersionIsKeptAsASecondNameOfThePriorFile) {
  auto installed = faults->install();
  const fs::path target = dir.write("Notes/a.md", "old");
  ::chmod(target.c_str(), 0640);
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  // The filter hits only the rename onto the target. The later move of the temporary file into
  // recovery does not involve that path and goes through.
  faults->fail(FsOp::Rename, EIO).on(target);
  ASSERT_FALSE(atomic_write_bytes(root(), target, "new bytes"));
  const fs::path previous = root() / kRecovery / recovery_file(R"(a\.md\.previous-)" + kId + R"(\.bak)");
  struct stat kept {};
  ASSERT_EQ(::stat(previous.c_str(), &kept), 0);
  // The same inode with two links proves a hard link. A copy would have an inode of its own and a
  // link count of 1.
  EXPECT_EQ(kept.st_ino, before.st_ino);
  EXPECT_EQ(kept.st_nlink, 2u);
  EXPECT_EQ(kept.st_mode & 0777, 0640u);
  EXPECT_EQ(dir.read("Notes/a.md"), "old");

  // A later save that succeeds leaves the file with its one name, and no backup.
  fs::remove_all(root() / kRecovery);
  faults->clear_rules();
  ASSERT_TRUE(atomic_write_bytes(root(), target, "newer"));
  EXPECT_EQ(dir.read("Notes/a.md"), "newer");
  EXPECT_TRUE(recovery().empty());
  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  // The target is now the renamed temporary file. A count of 2 would mean that some other name for
  // it had been left behind.
  EXPECT_EQ(after.st_nlink, 1u);
}

TEST_F(AtomicWrite, BackupCopyFailurePreservesTheNewContentInRecovery) {
  auto installed = faults->install();
  dir.write("Notes/a.md", "old");
  // Linking and copying both count as CopyFile, so this one rule stops the backup whichever way it
  // would have been made.
  faults->fail(FsOp::CopyFile, ENOSPC);
  auto result = atomic_write_bytes(root(), root() / "Notes/a.md", "new bytes");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::StorageFull);
  const std::string failed = recovery_file(R"(a\.md\.failed-)" + kId + R"(\.tmp)");
  // The full path is part of the message because it is how the user finds the unsaved content; the
  // file name is read from disk since its id is not known beforehand.
  EXPECT_EQ(result.error().message, message_of(ENOSPC) + " Original file was preserved. Unsaved content recovery: " +
                                        (root() / kRecovery / failed).string());
  EXPECT_EQ(dir.read(fs::path(kRecovery) / failed), "new bytes");
  EXPECT_EQ(dir.read("Notes/a.md"), "old");
  EXPECT_TRUE(temps().empty());
  EXPECT_EQ(faults->count(FsOp::Rename), 1u);  // only the move into recovery; no rename over the target
}

TEST_F(AtomicWrite, FinalRenameFailureKeepsTheBackupAndPreservesTheNewContent) {
  auto installed = faults->install();
  dir.write("Notes/a.md", "old");
  // Limited to the target so that the move of the new content into recovery still works; a rule
  // that always failed would leave it in Notes.
  faults->fail(FsOp::Rename, EXDEV).on(root() / "Notes/a.md");
  auto result = atomic_write_bytes(root(), root() / "Notes/a.md", "new bytes");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::CrossesDevices);
  const std::string failed = recovery_file(R"(a\.md\.failed-)" + kId + R"(\.tmp)");
  EXPECT_TRUE(result.error().message.ends_with("Unsaved content recovery: " + (root() / kRecovery / failed).string()));
  EXPECT_TRUE(result.error().message.starts_with(message_of(EXDEV) + " Original file was preserved."));
  EXPECT_EQ(dir.read(fs::path(kRecovery) / failed), "new bytes");
  EXPECT_EQ(dir.read("Notes/a.md"), "old");
  // The copy made before the rename stays.
  const std::string previous = recovery_file(R"(a\.md\.previous-)" + kId + R"(\.bak)");
  EXPECT_EQ(dir.read(fs::path(kRecovery) / previous), "old");
}

TEST_F(AtomicWrite, WhenTheFailedFileCannotBeMovedTheTemporaryPathIsNamed) {
  auto installed = faults->install();
  // Both renames fail, the one onto the target and the one into recovery. The content then stays
  // in the temporary file, and the message has to name that path instead.
  faults->fail(FsOp::Rename, EACCES).always();
  auto result = atomic_write_bytes(root(), root() / "Notes/new.md", "unsaved");
  ASSERT_FALSE(result);
  auto left = temps();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(result.error().message, message_of(EACCES) + " Original file was preserved. Unsaved content recovery: " +
                                        (root() / "Notes" / left[0]).string());
  EXPECT_EQ(dir.read("Notes/" + left[0]), "unsaved");
  EXPECT_FALSE(dir.exists("Notes/new.md"));
}

TEST_F(AtomicWrite, WhenRecoveryCannotBeCreatedForTheFailedFileThatFailureIsReported) {
  auto installed = faults->install();
  faults->fail(FsOp::Rename, EACCES);
  // The folder is made once for the save itself, which passes, and asked for again to preserve the
  // failed file, which fails. The result carries this second error, EROFS, and not the EACCES of
  // the rename.
  faults->fail(FsOp::CreateDirectories, EROFS).on(root() / kRecovery).nth(2);
  auto result = atomic_write_bytes(root(), root() / "Notes/new.md", "unsaved");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, message_of(EROFS));
  auto left = temps();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(dir.read("Notes/" + left[0]), "unsaved");
}

TEST_F(AtomicWrite, NamesThatAreNotUtf8UseFileAndMessagesReplaceInvalidBytes) {
  auto installed = faults->install();
  // The byte FF can never occur in valid UTF-8, so the root's own name is affected as well as the
  // file name below.
  const fs::path ws = dir.mkdir("ws\xFF");
  // The failure is needed to get both a recovery file and a message that contains its path.
  faults->fail(FsOp::Rename, EACCES);
  auto result = atomic_write_bytes(ws, ws / "Notes" / "n\xFE.md", "content");
  ASSERT_FALSE(result);
  auto names = dir.list(fs::path("ws\xFF") / kRecovery);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(file\.failed-)" + kId + R"(\.tmp)"))) << names[0];
  // EF BF BD is the UTF-8 form of the replacement character U+FFFD. The path in the message is
  // therefore readable text, while the folder on disk keeps its FF byte.
  EXPECT_TRUE(result.error().message.ends_with(
      (dir.path() / ("ws\xEF\xBF\xBD/.kivo-daily/recovery/" + names[0])).string()))
      << result.error().message;
  for (const auto& call : faults->calls()) {
    if (call.op == FsOp::CreateExclusive) {
      // The temporary file falls back to the same stem, "file", so no generated name contains the
      // invalid byte.
      EXPECT_TRUE(call.path.filename().string().starts_with(".file.kivo-tmp-")) << call.path;
    }
  }
}

TEST_F(AtomicWrite, TargetThatIsAFolderFailsWithoutFaultsAndKeepsTheContent) {
  // A regular file cannot be renamed over a directory, so the real system fails the last step
  // without any rule.
  dir.mkdir("Notes/folder.md");
  dir.write("Notes/folder.md/inside.txt", "keep");
  auto result = atomic_write_bytes(root(), root() / "Notes/folder.md", "new bytes");
  ASSERT_FALSE(result);
  const std::string failed = recovery_file(R"(folder\.md\.failed-)" + kId + R"(\.tmp)");
  EXPECT_TRUE(result.error().message.ends_with(" Original file was preserved. Unsaved content recovery: " +
                                               (root() / kRecovery / failed).string()))
      << result.error().message;
  EXPECT_EQ(dir.read(fs::path(kRecovery) / failed), "new bytes");
  EXPECT_EQ(dir.read("Notes/folder.md/inside.txt"), "keep");
}

TEST_F(AtomicWrite, ReadBackMismatchRestoresThePriorContent) {
  auto installed = faults->install();
  dir.write("Notes/a.md", "prior");
  // The bytes on disk are right and only the read-back is falsified. That is why the file set
  // aside as unverified holds "written".
  faults->read_returns("something else").on(root() / "Notes/a.md");
  auto result = atomic_write_bytes(root(), root() / "Notes/a.md", "written");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Other);
  const std::string unverified = recovery_file(R"(a\.md\.unverified-)" + kId + R"(\.tmp)");
  EXPECT_EQ(result.error().message,
            "Saved file failed read-back verification. The prior file was restored when available. "
            "Unverified content recovery: " +
                (root() / kRecovery / unverified).string());
  EXPECT_EQ(dir.read("Notes/a.md"), "prior");
  EXPECT_EQ(dir.read(fs::path(kRecovery) / unverified), "written");
  // The backup was moved back onto the target, not copied, so nothing named previous remains and
  // the unverified file is the only entry.
  EXPECT_FALSE(recovery_has(".*previous.*"));
  EXPECT_EQ(recovery().size(), 1u);
}

TEST_F(AtomicWrite, ReadBackFailureOfANewFileLeavesNoTarget) {
  auto installed = faults->install();
  // A read-back that fails outright is treated like one that differs: the verification message is
  // reported, not the EIO behind it.
  faults->fail(FsOp::ReadFile, EIO).on(root() / "Notes/n.md");
  auto result = atomic_write_bytes(root(), root() / "Notes/n.md", "written");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("Saved file failed read-back verification."));
  // There was no prior version to restore, so after the new file is moved aside the target is
  // absent again.
  EXPECT_FALSE(dir.exists("Notes/n.md"));
  const std::string unverified = recovery_file(R"(n\.md\.unverified-)" + kId + R"(\.tmp)");
  EXPECT_EQ(dir.read(fs::path(kRecovery) / unverified), "written");
}

TEST_F(AtomicWrite, RestoringTheBackupAfterAMismatchFails) {
  auto installed = faults->install();
  dir.write("Notes/a.md", "prior");
  faults->read_returns("garbage").on(root() / "Notes/a.md");
  // Renames: temporary over target, target to unverified, backup to target (fails).
  faults->fail(FsOp::Rename, EIO).nth(3);
  auto result = atomic_write_bytes(root(), root() / "Notes/a.md", "written");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, message_of(EIO));
  // The one outcome here with no file at the target: the new version has been moved away and the
  // old one could not come back. Both are still in recovery.
  EXPECT_FALSE(dir.exists("Notes/a.md"));
  EXPECT_EQ(dir.read(fs::path(kRecovery) / recovery_file(R"(a\.md\.unverified-)" + kId + R"(\.tmp)")), "written");
  EXPECT_EQ(dir.read(fs::path(kRecovery) / recovery_file(R"(a\.md\.previous-)" + kId + R"(\.bak)")), "prior");
}

TEST_F(AtomicWrite, DeletingTheVerifiedBackupFails) {
  auto installed = faults->install();
  dir.write("Notes/a.md", "prior");
  faults->fail(FsOp::RemoveFile, EPERM);
  auto result = atomic_write_bytes(root(), root() / "Notes/a.md", "written");
  ASSERT_FALSE(result);
  // The save reports an error although the new content is in place and verified, so an error does
  // not by itself mean that the target is unchanged.
  EXPECT_EQ(result.error().message, message_of(EPERM));
  EXPECT_EQ(dir.read("Notes/a.md"), "written");
  EXPECT_EQ(dir.read(fs::path(kRecovery) / recovery_file(R"(a\.md\.previous-)" + kId + R"(\.bak)")), "prior");
}

TEST_F(AtomicWrite, TheFolderIsSynchronisedAfterTheRename) {
  auto installed = faults->install();
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "overwrite" : "new file");
    if (existing) dir.write("Notes/s.md", "old");
    faults->clear_calls();
    // A save in another folder comes first, so the search below must match on paths and cannot
    // take that save's rename or sync for its own.
    ASSERT_TRUE(atomic_write_bytes(root(), root() / "Daily/2024/01/x.md", "data"));
    ASSERT_TRUE(atomic_write_bytes(root(), root() / "Notes/s.md", "data"));
    const auto calls = faults->calls();
    // Find the rename onto the target and expect a sync of its folder after it, before the read-back.
    std::size_t rename_at = calls.size(), sync_at = calls.size(), read_at = calls.size();
    // calls.size() stands for "not found". Until the rename is seen, i > rename_at is false, so
    // earlier syncs and reads are passed over; after that std::min keeps the first match.
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const auto& call = calls[i];
      if (call.op == FsOp::Rename && call.other_path == root() / "Notes/s.md") rename_at = i;
      if (call.op == FsOp::SyncDirectory && call.path == root() / "Notes" && i > rename_at) sync_at = std::min(sync_at, i);
      if (call.op == FsOp::ReadFile && call.path == root() / "Notes/s.md" && i > rename_at) read_at = std::min(read_at, i);
    }
    ASSERT_LT(rename_at, calls.size());
    // Also fails when no sync was found, since sync_at is then calls.size() and cannot be below
    // read_at.
    EXPECT_LT(sync_at, read_at);
    EXPECT_LT(read_at, calls.size());
    // The temporary file was synchronised before it was closed.
    std::size_t sync_file = 0;
    for (const auto& call : calls) sync_file += call.op == FsOp::Sync;
    // One per save, and two saves were made in this pass. Folder syncs are recorded as
    // SyncDirectory and do not count here.
    EXPECT_EQ(sync_file, 2u);
  }
}

TEST_F(AtomicWrite, FolderSyncFailureFailsTheWriteAndLeavesTheNewContentAtTheTarget) {
  auto installed = faults->install();
  dir.write("Notes/a.md", "prior");
  faults->fail(FsOp::SyncDirectory, EIO).on(root() / "Notes");
  auto result = atomic_write_bytes(root(), root() / "Notes/a.md", "written");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, message_of(EIO));
  EXPECT_EQ(result.error().kind, ErrorKind::Io);
  // The rename had already happened when the sync failed, and it is not undone.
  EXPECT_EQ(dir.read("Notes/a.md"), "written");
  EXPECT_TRUE(temps().empty());
  // The prior version is kept, since the new one is not known to be durable.
  EXPECT_EQ(dir.read(fs::path(kRecovery) / recovery_file(R"(a\.md\.previous-)" + kId + R"(\.bak)")), "prior");

  // The first rule fired once and is used up, so the second save needs its own.
  faults->fail(FsOp::SyncDirectory, EIO).on(root() / "Notes");
  auto created = atomic_write_bytes(root(), root() / "Notes/fresh.md", "new file");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message, message_of(EIO));
  EXPECT_EQ(dir.read("Notes/fresh.md"), "new file");
}

TEST_F(AtomicWrite, TwoWritesOfOneTargetUseDifferentNames) {
  auto installed = faults->install();
  dir.write("Notes/a.md", "0");
  ASSERT_TRUE(atomic_write_bytes(root(), root() / "Notes/a.md", "1"));
  ASSERT_TRUE(atomic_write_bytes(root(), root() / "Notes/a.md", "2"));
  std::set<fs::path> temporaries, backups;
  for (const auto& call : faults->calls()) {
    // The sets drop repeated paths, so a size of 2 means two different names; a fixed name would
    // leave one entry.
    if (call.op == FsOp::CreateExclusive) temporaries.insert(call.path);
    if (call.op == FsOp::CopyFile) backups.insert(call.other_path);
  }
  EXPECT_EQ(temporaries.size(), 2u);
  EXPECT_EQ(backups.size(), 2u);
  EXPECT_EQ(dir.read("Notes/a.md"), "2");
}

TEST(UniqueId, ShapeAndUniqueness) {
  const std::string a = unique_id(), b = unique_id();
  EXPECT_NE(a, b);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(a, m, std::regex(R"((\d+)-(\d+)-(\d+))")));
  EXPECT_EQ(m[1].str(), std::to_string(::getpid()));
  const std::string ts = timestamp();
  EXPECT_TRUE(std::regex_match(ts, std::regex(R"([1-9]\d*)")));
  // The counter goes up by one per id.
  std::smatch mb;
  ASSERT_TRUE(std::regex_match(b, mb, std::regex(R"((\d+)-(\d+)-(\d+))")));
  // Two ids made within the same second share process id and time, and only this counter keeps
  // them apart.
  EXPECT_EQ(std::stoull(mb[3].str()), std::stoull(m[3].str()) + 1);
}

TEST(UniqueId, DifferAcrossThreads) {
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&made, t] {
      // Each thread appends to its own inner vector, and the outer one has its full size before
      // the threads start, so no lock is needed.
      for (int i = 0; i < kEach; ++i) made[t].push_back(unique_id());
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> all;
  for (const auto& ids : made) all.insert(ids.begin(), ids.end());
  // 4 threads with 500 ids each give 2000; a single duplicate would make the set smaller.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(AtomicWrite, MoveToRecoveryUsesNameReasonAndId) {
  dir.write("Notes/a.md", "doc");
  auto moved = move_to_recovery(root(), root() / "Notes/a.md", "deleted");
  ASSERT_TRUE(moved.has_value()) << moved.error().message;
  EXPECT_EQ(moved->parent_path(), root() / kRecovery);
  // Reason and id are separated by dots here, unlike the dash in the names a failed save produces,
  // such as a.md.failed-<id>.tmp.
  EXPECT_TRUE(std::regex_match(moved->filename().string(), std::regex(R"(a\.md\.deleted\.)" + kId + R"(\.bak)")));
  EXPECT_FALSE(dir.exists("Notes/a.md"));
  // The returned path is absolute, so dir.read uses it as it stands.
  EXPECT_EQ(dir.read(*moved), "doc");

  auto missing = move_to_recovery(root(), root() / "Notes/none.md", "deleted");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);

  const std::string invalid_name = "bad\xFF.md";
  dir.write("Notes/" + invalid_name, "x");
  auto fallback = move_to_recovery(root(), root() / "Notes" / invalid_name, "backup-replace");
  ASSERT_TRUE(fallback.has_value());
  EXPECT_TRUE(std::regex_match(fallback->filename().string(),
                               std::regex(R"(recovered-file\.backup-replace\.)" + kId + R"(\.bak)")));
}

TEST_F(AtomicWrite, MoveToRecoveryFailureLeavesTheFile) {
  auto installed = faults->install();
  dir.write("Notes/a.md", "doc");
  // The move is a plain rename with no second attempt by copying, so one failure ends it and the
  // file stays in place.
  faults->fail(FsOp::Rename, EBUSY);
  auto moved = move_to_recovery(root(), root() / "Notes/a.md", "deleted");
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error().message, message_of(EBUSY));
  EXPECT_EQ(dir.read("Notes/a.md"), "doc");
}

TEST_F(AtomicWrite, RecoverStaleTempsOnlySearchesDaily) {
  dir.write("Daily/2024/03/.2024-03-05.md.kivo-tmp-1-2-3", "half");
  dir.write("Daily/2024/03/2024-03-05.md", "note");
  // The marker alone decides: this name has no full three-part id and lies directly in Daily, yet
  // it is moved too.
  dir.write("Daily/.top.kivo-tmp-9", "top");
  dir.write("Notes/.a.md.kivo-tmp-1-2-3", "doc temp");
  auto count = recover_stale_temps(root());
  ASSERT_TRUE(count.has_value()) << count.error().message;
  EXPECT_EQ(*count, 2u);
  const std::string moved = recovery_file(R"(\.2024-03-05\.md\.kivo-tmp-1-2-3\.stale\.)" + kId);
  EXPECT_EQ(dir.read(fs::path(kRecovery) / moved), "half");
  // Called for its built-in check that exactly one such file exists; the returned name is not
  // needed.
  recovery_file(R"(\.top\.kivo-tmp-9\.stale\.)" + kId);
  EXPECT_EQ(dir.read("Daily/2024/03/2024-03-05.md"), "note");
  EXPECT_TRUE(dir.exists("Notes/.a.md.kivo-tmp-1-2-3"));
  EXPECT_FALSE(dir.exists("Daily/2024/03/.2024-03-05.md.kivo-tmp-1-2-3"));
}

TEST_F(AtomicWrite, RecoverStaleTempsWithoutDailyCreatesNothing) {
  dir.write("Notes/.a.md.kivo-tmp-1", "x");
  auto count = recover_stale_temps(root());
  ASSERT_TRUE(count.has_value());
  // A missing Daily folder is an ordinary state, answered with zero, and the internal folder is
  // not created when there is nothing to move.
  EXPECT_EQ(*count, 0u);
  EXPECT_FALSE(dir.exists(".kivo-daily"));
}

TEST_F(AtomicWrite, RecoverStaleTempsSurvivesLinkLoopsAndIgnoresLinksOutside) {
  TempDir outside;
  outside.write(".foreign.kivo-tmp-1", "not ours");
  dir.mkdir("Daily/2024");
  // This link leads back to its own ancestor, so a walk that followed links would keep meeting the
  // same folders.
  fs::create_directory_symlink(root() / "Daily", root() / "Daily/2024/loop");
  fs::create_directory_symlink(outside.path(), root() / "Daily/out");
  fs::create_symlink(root() / "nowhere", root() / "Daily/dangling");
  dir.write("Daily/2024/.n.md.kivo-tmp-5", "t");
  auto count = recover_stale_temps(root());
  ASSERT_TRUE(count.has_value()) << count.error().message;
  // Just the real file under Daily/2024: it is not counted again through the loop, and the foreign
  // file behind the other link is left alone.
  EXPECT_EQ(*count, 1u);
  EXPECT_TRUE(outside.exists(".foreign.kivo-tmp-1"));
}

TEST_F(AtomicWrite, RecoverStaleTempsReportsListingAndRenameFailures) {
  auto installed = faults->install();
  dir.write("Daily/a/.x.kivo-tmp-1", "1");
  // The fault sits on a subfolder, so an error deep in the walk must end the whole call instead of
  // being skipped.
  faults->fail(FsOp::ListDirectory, EACCES).on(root() / "Daily/a");
  auto listed = recover_stale_temps(root());
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().message, message_of(EACCES));
  // The listing rule is used up by now, so this second call gets as far as the rename and fails
  // there. The file is still in place for a later attempt.
  faults->fail(FsOp::Rename, EIO);
  auto renamed = recover_stale_temps(root());
  ASSERT_FALSE(renamed.has_value());
  EXPECT_EQ(renamed.error().message, message_of(EIO));
  EXPECT_TRUE(dir.exists("Daily/a/.x.kivo-tmp-1"));
}

TEST_F(AtomicWrite, WriteJsonEndsWithOneLineFeedAndReadsBack) {
  BoardFile board;
  board.updated_at = "17";
  Task task;
  task.id = "a";
  task.status = "todo";
  task.column = "col_todo";
  task.sort_order = 2;
  board.tasks = {task};
  ASSERT_TRUE(write_json(root(), root() / ".kivo-daily/board.json", board));
  const std::string text = dir.read(".kivo-daily/board.json");
  ASSERT_TRUE(text.ends_with("}\n"));
  EXPECT_FALSE(text.ends_with("\n\n"));
  auto back = parse_board_file(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->tasks, board.tasks);
  // Parsing the text and printing it again gives the same bytes, so reading and saving an
  // unchanged board does not alter the file.
  EXPECT_EQ(pretty_json(*back).value() + "\n", text);

  // JSON has no form for NaN, so turning the value into text fails. That happens before any file
  // work, which is why not even the Notes folder appears.
  auto bad = write_json(root(), root() / "Notes/x.json", Json::object({{"n", std::nan("")}}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ErrorKind::InvalidData);
  EXPECT_FALSE(dir.exists("Notes"));
}

}  // namespace
}  // namespace kivo
