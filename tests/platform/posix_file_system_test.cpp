/*
 * Checks the file operations behind posix_file_system() on real temporary folders. Each test sets
 * up its files through TempDir or plain system calls, runs the operation, and then looks at both
 * the error and what is left on disk. The disk check matters because a refused operation must
 * leave neither a changed target nor a half-made file behind. Callers depend on the error kinds
 * and on some exact messages, so both are compared.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_system.hpp"
#include "support/temp_dir.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(PosixFileSystem, CreateExclusiveRefusesAnExistingName) {
  TempDir dir;
  FileSystem& files = *posix_file_system();
  dir.write("taken", "x");
  auto result = files.create_exclusive(dir / "taken", 0666);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::AlreadyExists);
  // The number is errno, here EEXIST, added to the system's own text.
  EXPECT_EQ(result.error().message, "File exists (os error 17)");
  EXPECT_EQ(dir.read("taken"), "x");
}

TEST(PosixFileSystem, ReadStatListAndCanonicalize) {
  TempDir dir;
  FileSystem& files = *posix_file_system();
  // Larger than a usual 64 KiB buffer, so a read that stopped after one such piece would show.
  std::string big(200000, 'q');
  dir.write("d/big", big);
  dir.mkdir("d/sub");
  fs::create_symlink(dir / "d/big", dir / "d/link");
  EXPECT_EQ(files.read_file(dir / "d/big").value(), big);
  EXPECT_EQ(files.read_file(dir / "d").error().kind, ErrorKind::IsADirectory);
  EXPECT_EQ(files.read_file(dir / "none").error().kind, ErrorKind::NotFound);

  // stat follows the link to "big", while lstat describes the link itself.
  EXPECT_EQ(files.stat(dir / "d/link").value().type, FileType::Regular);
  EXPECT_EQ(files.stat(dir / "d/link").value().size, big.size());
  EXPECT_EQ(files.lstat(dir / "d/link").value().type, FileType::Symlink);
  EXPECT_EQ(files.stat(dir / "d/sub").value().type, FileType::Directory);

  auto entries = files.list_directory(dir / "d").value();
  // The system lists entries in no fixed order, so they are sorted before the comparison. A count
  // of 3 also shows that "." and ".." are left out.
  std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "big");
  EXPECT_EQ(entries[1].name, "link");
  EXPECT_EQ(entries[2].name, "sub");
  EXPECT_EQ(files.canonicalize(dir / "d/sub/../link").value(), dir / "d/big");
  EXPECT_EQ(files.canonicalize(dir / "nothing").error().kind, ErrorKind::NotFound);
}

TEST(PosixFileSystem, CopyFileMakesANewFileWithThePermissionsAndNeverReplaces) {
  TempDir dir;
  FileSystem& files = *posix_file_system();
  dir.write("src", "content");
  ::chmod((dir / "src").c_str(), 0640);
  ASSERT_TRUE(files.copy_file(dir / "src", dir / "dst"));
  EXPECT_EQ(dir.read("dst"), "content");
  struct stat st {};
  ::stat((dir / "dst").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Longer than the source, so both a truncated and a partly overwritten target would differ from
  // this text.
  dir.write("taken", "older and longer content");
  auto onto_existing = files.copy_file(dir / "src", dir / "taken");
  ASSERT_FALSE(onto_existing);
  EXPECT_EQ(onto_existing.error().kind, ErrorKind::AlreadyExists);
  EXPECT_EQ(dir.read("taken"), "older and longer content");
  dir.mkdir("folder");
  auto from_folder = files.copy_file(dir / "folder", dir / "out");
  ASSERT_FALSE(from_folder);
  EXPECT_FALSE(dir.exists("out"));
}

TEST(PosixFileSystem, CreateDirectoriesIsIdempotentAndRefusesFilesInTheWay) {
  TempDir dir;
  FileSystem& files = *posix_file_system();
  ASSERT_TRUE(files.create_directories(dir / "a/b/c"));
  ASSERT_TRUE(files.create_directories(dir / "a/b/c"));
  ASSERT_TRUE(files.create_directories(dir / "a/b/c/"));
  dir.write("file", "x");
  // The kind tells where the file is in the way: as the last component it is AlreadyExists,
  // further up it is NotADirectory. Unlike create_directories, create_directory also refuses a
  // folder that exists.
  EXPECT_EQ(files.create_directories(dir / "file").error().kind, ErrorKind::AlreadyExists);
  EXPECT_EQ(files.create_directories(dir / "file/sub").error().kind, ErrorKind::NotADirectory);
  EXPECT_EQ(files.create_directory(dir / "a").error().kind, ErrorKind::AlreadyExists);
  EXPECT_TRUE(files.sync_directory(dir / "a"));
  EXPECT_FALSE(files.sync_directory(dir / "file"));
}

// The system cuts a path at its first NUL byte, which would make it name another file than the
// one the caller checked ("x\0.md" would be "x"). Every operation refuses such a path instead.
TEST(PosixFileSystem, PathsWithANulByteNameNoFile) {
  TempDir dir;
  FileSystem& files = *posix_file_system();
  dir.write("x", "keep");
  dir.mkdir("sub");
  // The explicit lengths are needed because a string made from a plain literal would end at the
  // NUL. 5 counts 'x', the NUL and ".md"; 6 counts "sub", the NUL and "/a".
  const fs::path nul_file = dir / std::string("x\0.md", 5);
  const fs::path nul_folder = dir / std::string("sub\0/a", 6);
  const std::string message = "file name contained an unexpected NUL byte";
  using Check = std::pair<const char*, Status>;
  // Drops the value, so results of different types fit into one list. All operations run while
  // that list is built, before the loop checks the first one.
  auto status = [](auto result) -> Status {
    if (result) return {};
    return std::unexpected(result.error());
  };
  const std::vector<Check> checks = {
      {"create_exclusive", status(files.create_exclusive(nul_file, 0666))},
      {"sync_directory", files.sync_directory(nul_folder)},
      {"read_file", status(files.read_file(nul_file))},
      {"stat", status(files.stat(nul_file))},
      {"lstat", status(files.lstat(nul_file))},
      {"list_directory", status(files.list_directory(nul_folder))},
      {"list_directory_metadata",
       status(files.list_directory_metadata(nul_folder, [](const DirEntry&) { return true; }))},
      {"canonicalize", status(files.canonicalize(nul_file))},
      {"rename from", files.rename(nul_file, dir / "y")},
      {"rename to", files.rename(dir / "x", nul_file)},
      {"copy_file from", files.copy_file(nul_file, dir / "y")},
      {"copy_file to", files.copy_file(dir / "x", nul_file)},
      {"remove_file", files.remove_file(nul_file)},
      {"create_directories", files.create_directories(nul_folder)},
      {"create_directory", files.create_directory(nul_folder)},
  };
  for (const auto& [name, result] : checks) {
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error().kind, ErrorKind::InvalidInput) << name;
    EXPECT_EQ(result.error().message, message) << name;
  }
  // A path cut at the NUL would have hit exactly these names: remove_file would have deleted "x",
  // and a rename would have moved it to "y".
  EXPECT_EQ(dir.read("x"), "keep");
  auto entries = dir.list();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"sub", "x"}));
  EXPECT_TRUE(dir.list("sub").empty());
}

}  // namespace
}  // namespace kivo

namespace kivo {
namespace {

TEST(PosixFileSystem, OnlyRegularFilesAreReadOrCopiedAndNeverWithoutBound) {
  TempDir dir;
  FileSystem& files = *posix_file_system();
  // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody does
  // here. An operation that doesn't guard against this would hang the test.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  // A sparse file one byte over the limit takes no room on disk.
  const fs::path huge = dir / "huge";
  {
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxFileBytes + 1)), 0);
    ::close(fd);
  }
  struct Case {
    fs::path source;
    std::string message;
  };
  // The size limit alone would not catch the devices: /dev/zero reports size 0 but never ends.
  // They must be refused for their file type.
  const std::vector<Case> cases = {
      {"/dev/zero", std::string(kNotRegularFilePrefix) + "/dev/zero"},
      {"/dev/null", std::string(kNotRegularFilePrefix) + "/dev/null"},
      {dir / "pipe", std::string(kNotRegularFilePrefix) + (dir / "pipe").string()},
      {huge, std::string(kFileTooLargeMessage)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto read = files.read_file(c.source);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.message);
    auto copied = files.copy_file(c.source, dir / "copy");
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().message, c.message);
    // The refused copy must not leave an empty or partial target. The next round also needs the
    // name to be free, or it would fail with AlreadyExists instead.
    EXPECT_FALSE(dir.exists("copy"));
  }
}

TEST(PosixFileSystem, CopiesAndRenamesThatMustNotReplaceNeverDo) {
  TempDir dir;
  FileSystem& files = *posix_file_system();
  dir.write("source", "source");
  dir.write("outside/victim", "victim");
  dir.write("taken", "taken");
  fs::create_symlink(dir / "outside/victim", dir / "link");
  // Points to a file that doesn't exist. A check that follows links would call the name free, and
  // a plain create would then make the file in "outside".
  fs::create_symlink(dir / "outside/nothing-yet", dir / "dangling");
  for (const char* name : {"taken", "link", "dangling"}) {
    SCOPED_TRACE(name);
    auto copied = files.copy_file(dir / "source", dir / name);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().kind, ErrorKind::AlreadyExists);
    auto created = files.create_exclusive(dir / name, 0666);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().kind, ErrorKind::AlreadyExists);
    // The source must survive each refusal, as the next round uses it again.
    auto renamed = files.rename_no_replace(dir / "source", dir / name);
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().kind, ErrorKind::AlreadyExists);
  }
  EXPECT_EQ(dir.read("outside/victim"), "victim");
  EXPECT_FALSE(dir.exists("outside/nothing-yet"));
  EXPECT_EQ(dir.read("taken"), "taken");
  EXPECT_EQ(dir.read("source"), "source");
  // The same call works once the target name is free, so the refusals above came from the names.
  ASSERT_TRUE(files.rename_no_replace(dir / "source", dir / "free"));
  EXPECT_EQ(dir.read("free"), "source");
  EXPECT_FALSE(dir.exists("source"));
}

}  // namespace
}  // namespace kivo
