/*
 * Checks the fault-injecting file system against real files in a temporary folder. A rule names a
 * kind of call and may narrow it by path, name or position; a matching call then fails, writes
 * less or returns other bytes, while the remaining calls reach the disk. Each call is also
 * recorded in order with its paths and whether it was faulted, and the tests compare that record
 * with what is really on disk. Rules and records belong to one FaultFileSystem object, which
 * replaces the global file system only while the guard from install() lives.
 */
#include "testing/fault_file_system.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <vector>
#include <string>

#include "support/temp_dir.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Runs the whole create, write, sync, close sequence through the given file system and returns the
// first error. Creation is exclusive, so an existing path fails. Once the handle is open, each
// early return closes it first and drops the close result, so the caller sees the original error.
Status write_file(FileSystem& files, const fs::path& path, std::string_view bytes) {
  auto handle = files.create_exclusive(path, 0644);
  if (!handle) return std::unexpected(handle.error());
  while (!bytes.empty()) {
    auto n = files.write(*handle, bytes.data(), bytes.size());
    if (!n) {
      (void)files.close(*handle);
      return std::unexpected(n.error());
    }
    // Without this check a write that accepts nothing would leave bytes unchanged and the loop
    // would never end.
    if (*n == 0) {
      (void)files.close(*handle);
      return fail(ErrorKind::Other, "no progress");
    }
    // A short write is legal: if 2 of 5 bytes are taken, the next round sends the remaining 3.
    bytes.remove_prefix(*n);
  }
  if (auto s = files.sync(*handle); !s) {
    (void)files.close(*handle);
    return s;
  }
  return files.close(*handle);
}

TEST(FaultFileSystem, PassesCallsThroughWhenNoRuleFires) {
  TempDir dir;
  FaultFileSystem faults;
  ASSERT_TRUE(write_file(faults, dir / "a", "hello"));
  EXPECT_EQ(faults.read_file(dir / "a").value(), "hello");
  ASSERT_TRUE(faults.rename(dir / "a", dir / "b"));
  EXPECT_EQ(dir.read("b"), "hello");
  EXPECT_EQ(faults.count(FsOp::Rename), 1u);
  EXPECT_EQ(faults.count(FsOp::Write), 1u);
  const auto calls = faults.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().op, FsOp::Rename);
  // For a two-path call, path holds the source and other_path the destination.
  EXPECT_EQ(calls.back().path, dir / "a");
  EXPECT_EQ(calls.back().other_path, dir / "b");
  EXPECT_FALSE(calls.back().faulted);
}

TEST(FaultFileSystem, FailsTheNthCallOfAKindOnce) {
  TempDir dir;
  FaultFileSystem faults;
  dir.write("a", "1");
  // The rule is kept by reference so that fired() can be read after the calls. With nth(2) the
  // first stat passes, the second fails and the third passes again.
  auto& rule = faults.fail(FsOp::Stat, ENOENT).nth(2);
  EXPECT_TRUE(faults.stat(dir / "a"));
  auto second = faults.stat(dir / "a");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), error_from_errno(ENOENT));
  EXPECT_TRUE(faults.stat(dir / "a"));
  EXPECT_EQ(rule.fired(), 1u);
  EXPECT_TRUE(faults.calls()[1].faulted);
}

TEST(FaultFileSystem, TimesAlwaysAndPathFilters) {
  TempDir dir;
  FaultFileSystem faults;
  dir.write("a", "1");
  dir.write("b", "2");
  // The read of a does not match the path and uses up nothing, so both failures fall on b and its
  // third read succeeds.
  faults.fail(FsOp::ReadFile, EIO).on(dir / "b").times(2);
  EXPECT_TRUE(faults.read_file(dir / "a"));
  EXPECT_FALSE(faults.read_file(dir / "b"));
  EXPECT_FALSE(faults.read_file(dir.path() / "." / "b"));  // compared after normalisation
  EXPECT_TRUE(faults.read_file(dir / "b"));

  // always() keeps the rule firing until clear_rules(). The faulted removals never touch the disk,
  // which is why the removal after clearing still finds the file.
  faults.fail(FsOp::RemoveFile, EPERM).always();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(faults.remove_file(dir / "a"));
  faults.clear_rules();
  EXPECT_TRUE(faults.remove_file(dir / "a"));

  // A rename matches its path on either side.
  faults.fail(FsOp::Rename, EXDEV).on(dir / "c");
  // The rule names the destination c, yet the call is stopped as a whole and the source b stays
  // where it was.
  auto renamed = faults.rename(dir / "b", dir / "c");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().kind, ErrorKind::CrossesDevices);
  EXPECT_TRUE(dir.exists("b"));

  // The name filter looks at the destination too: the copy to "copy" passes without using up the
  // rule, and the copy to "x.bak" meets it.
  faults.fail(FsOp::CopyFile, ENOSPC).on_name_containing(".bak");
  EXPECT_TRUE(faults.copy_file(dir / "b", dir / "copy"));
  EXPECT_FALSE(faults.copy_file(dir / "b", dir / "x.bak"));
  EXPECT_FALSE(dir.exists("x.bak"));
}

TEST(FaultFileSystem, ShortAndZeroWritesOnAHandleMatchTheFilesPath) {
  TempDir dir;
  FaultFileSystem faults;
  // write receives a handle and no path, so this rule can match only if the handle is traced back
  // to the path it was created with.
  faults.short_writes(2).on(dir / "short").always();
  auto handle = faults.create_exclusive(dir / "short", 0644).value();
  EXPECT_EQ(faults.write(handle, "abcdef", 6).value(), 2u);
  // Four bytes are offered and two accepted. With "ab" from the first call the file ends as
  // "abcd", and "ef" is never written.
  EXPECT_EQ(faults.write(handle, "cdef", 4).value(), 2u);
  ASSERT_TRUE(faults.close(handle));
  EXPECT_EQ(dir.read("short"), "abcd");

  // No path and no repeat count: the rule takes the next write, whichever file it is for, and the
  // one after that goes through whole.
  faults.zero_write();
  auto other = faults.create_exclusive(dir / "zero", 0644).value();
  EXPECT_EQ(faults.write(other, "abc", 3).value(), 0u);
  EXPECT_EQ(faults.write(other, "abc", 3).value(), 3u);
  ASSERT_TRUE(faults.close(other));
  EXPECT_EQ(dir.read("zero"), "abc");
}

TEST(FaultFileSystem, FailedCloseStillReleasesTheHandle) {
  TempDir dir;
  FaultFileSystem faults;
  // An injected close error must not leak the descriptor, so the real close has to happen even
  // though the caller is told it failed.
  faults.fail(FsOp::Close, EIO);
  auto handle = faults.create_exclusive(dir / "f", 0644).value();
  ASSERT_TRUE(faults.write(handle, "x", 1));
  auto closed = faults.close(handle);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().kind, ErrorKind::Io);
  // The descriptor is gone: closing it again fails with EBADF from the real system.
  auto again = posix_file_system()->close(handle);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), error_from_errno(EBADF));
}

TEST(FaultFileSystem, ReadReturnsOtherBytesWithoutChangingTheFile) {
  TempDir dir;
  FaultFileSystem faults;
  dir.write("t", "real");
  // Only the returned bytes are swapped. The first and third reads, and the direct read through
  // dir, show that the file still holds "real".
  faults.read_returns("fake").nth(2);
  EXPECT_EQ(faults.read_file(dir / "t").value(), "real");
  EXPECT_EQ(faults.read_file(dir / "t").value(), "fake");
  EXPECT_EQ(faults.read_file(dir / "t").value(), "real");
  EXPECT_EQ(dir.read("t"), "real");
}

TEST(FaultFileSystem, InstallSwapsTheCurrentFileSystemForItsLifetime) {
  TempDir dir;
  dir.write("a", "1");
  FileSystem* before = &file_system();
  {
    auto faults = std::make_shared<FaultFileSystem>();
    // The returned guard must be held in a variable, because its destruction puts the previous
    // file system back.
    auto installed = faults->install();
    EXPECT_EQ(&file_system(), faults.get());
    faults->fail(FsOp::Stat, EACCES);
    EXPECT_FALSE(file_system().stat(dir / "a"));
    {
      // Guards nest.
      auto inner = std::make_shared<FaultFileSystem>();
      auto inner_installed = inner->install();
      EXPECT_EQ(&file_system(), inner.get());
    }
    // Ending the inner guard restores the outer fault system, not the original one, so guards have
    // to end in reverse order.
    EXPECT_EQ(&file_system(), faults.get());
  }
  EXPECT_EQ(&file_system(), before);
  EXPECT_TRUE(file_system().stat(dir / "a"));
}

TEST(FaultFileSystem, RulesCountCallsEvenWhenAnotherRuleFires) {
  TempDir dir;
  FaultFileSystem faults;
  dir.write("a", "1");
  faults.fail(FsOp::Stat, ENOENT);          // takes call 1
  // The second rule has to count the first stat although the first rule took it. If it counted
  // only calls left over for it, it would fire on the third stat, which is expected to pass.
  faults.fail(FsOp::Stat, EACCES).nth(2);   // call 2
  EXPECT_EQ(faults.stat(dir / "a").error().kind, ErrorKind::NotFound);
  EXPECT_EQ(faults.stat(dir / "a").error().kind, ErrorKind::PermissionDenied);
  EXPECT_TRUE(faults.stat(dir / "a"));
}

// Calls on names in a held folder count and fault as the path call of the same name on
// folder / name, so a fault aimed at a path reaches a save whichever way it names its files.
TEST(FaultFileSystem, HeldFolderCallsCountAndFaultAsThePathCalls) {
  TempDir dir;
  dir.write("f/a", "content");
  dir.mkdir("g");
  FaultFileSystem faults;
  auto opened = faults.open_folder(dir / "f");
  ASSERT_TRUE(opened) << opened.error().message;
  auto other = faults.open_folder(dir / "g");
  ASSERT_TRUE(other);
  const Folder& f = *opened;
  const Folder& g = *other;
  struct Case {
    std::string name;
    FsOp op;
    fs::path path, other_path;
    std::function<Status()> call;
  };
  // Drops the value of any result and keeps its error, so calls with different return types fit
  // the one Status signature of Case.
  auto status = [](auto result) -> Status {
    if (!result) return std::unexpected(result.error());
    return {};
  };
  // The order of the cases matters, since later ones use files made by earlier ones: copy makes
  // g/c, the renames move it to f/c and then to g/d, and remove deletes g/d.
  const std::vector<Case> cases = {
      {"create", FsOp::CreateExclusive, dir / "f/n", {},
       [&] {
         auto handle = faults.create_exclusive_in(f, "n", 0644);
         if (handle) (void)faults.close(*handle);
         return status(handle);
       }},
      {"sync folder", FsOp::SyncDirectory, dir / "f", {}, [&] { return faults.sync_folder(f); }},
      {"read", FsOp::ReadFile, dir / "f/a", {}, [&] { return status(faults.read_file_in(f, "a")); }},
      {"copy", FsOp::CopyFile, dir / "f/a", dir / "g/c", [&] { return faults.copy_file_in(f, "a", g, "c"); }},
      {"link or copy", FsOp::CopyFile, dir / "f/a", dir / "g/l", [&] { return faults.link_or_copy_file_in(f, "a", g, "l"); }},
      {"rename", FsOp::Rename, dir / "g/c", dir / "f/c", [&] { return faults.rename_in(g, "c", f, "c"); }},
      {"rename, no replace", FsOp::Rename, dir / "f/c", dir / "g/d", [&] { return faults.rename_no_replace_in(f, "c", g, "d"); }},
      {"remove", FsOp::RemoveFile, dir / "g/d", {}, [&] { return faults.remove_file_in(g, "d"); }},
      {"open folder", FsOp::OpenFolder, dir / "g", {}, [&] { return status(faults.open_folder(dir / "g")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the record makes calls[0] the faulted call of this case rather than a leftover from
    // an earlier one or from opening the folders.
    faults.clear_calls();
    faults.fail(c.op, EIO).on(c.path);
    auto failed = c.call();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ErrorKind::Io);
    ASSERT_TRUE(c.call());  // the rule fired once; the call passes on to the file system
    const auto calls = faults.calls();
    // At least two, not exactly two: the create case also records the close of its handle.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].op, c.op);
    EXPECT_EQ(calls[0].path, c.path);
    EXPECT_EQ(calls[0].other_path, c.other_path);
    EXPECT_TRUE(calls[0].faulted);
    EXPECT_EQ(calls[1].op, c.op);
    EXPECT_FALSE(calls[1].faulted);
  }
  // What remains proves the second calls really ran: n from create and l from link or copy, with c
  // and d moved on or removed.
  EXPECT_EQ(dir.list("f"), (std::vector<std::string>{"a", "n"}));
  EXPECT_EQ(dir.list("g"), (std::vector<std::string>{"l"}));
  EXPECT_EQ(dir.read("g/l"), "content");
}

}  // namespace
}  // namespace kivo
