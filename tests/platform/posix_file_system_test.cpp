#include <gtest/gtest.h>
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
  EXPECT_EQ(result.error().message, "File exists (os error 17)");
  EXPECT_EQ(dir.read("taken"), "x");
}

TEST(PosixFileSystem, ReadStatListAndCanonicalize) {
  TempDir dir;
  FileSystem& files = *posix_file_system();
  std::string big(200000, 'q');
  dir.write("d/big", big);
  dir.mkdir("d/sub");
  fs::create_symlink(dir / "d/big", dir / "d/link");
  EXPECT_EQ(files.read_file(dir / "d/big").value(), big);
  EXPECT_EQ(files.read_file(dir / "d").error().kind, ErrorKind::IsADirectory);
  EXPECT_EQ(files.read_file(dir / "none").error().kind, ErrorKind::NotFound);

  EXPECT_EQ(files.stat(dir / "d/link").value().type, FileType::Regular);
  EXPECT_EQ(files.stat(dir / "d/link").value().size, big.size());
  EXPECT_EQ(files.lstat(dir / "d/link").value().type, FileType::Symlink);
  EXPECT_EQ(files.stat(dir / "d/sub").value().type, FileType::Directory);

  auto entries = files.list_directory(dir / "d").value();
  std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "big");
  EXPECT_EQ(entries[1].name, "link");
  EXPECT_EQ(entries[2].name, "sub");
  EXPECT_EQ(files.canonicalize(dir / "d/sub/../link").value(), dir / "d/big");
  EXPECT_EQ(files.canonicalize(dir / "nothing").error().kind, ErrorKind::NotFound);
}

TEST(PosixFileSystem, CopyFileReplacesAndCarriesPermissions) {
  TempDir dir;
  FileSystem& files = *posix_file_system();
  dir.write("src", "content");
  ::chmod((dir / "src").c_str(), 0640);
  dir.write("dst", "older and longer content");
  ::chmod((dir / "dst").c_str(), 0600);
  ASSERT_TRUE(files.copy_file(dir / "src", dir / "dst"));
  EXPECT_EQ(dir.read("dst"), "content");
  struct stat st {};
  ::stat((dir / "dst").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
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
  const fs::path nul_file = dir / std::string("x\0.md", 5);
  const fs::path nul_folder = dir / std::string("sub\0/a", 6);
  const std::string message = "file name contained an unexpected NUL byte";
  using Check = std::pair<const char*, Status>;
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
  EXPECT_EQ(dir.read("x"), "keep");
  auto entries = dir.list();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"sub", "x"}));
  EXPECT_TRUE(dir.list("sub").empty());
}

}  // namespace
}  // namespace kivo
