#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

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

}  // namespace
}  // namespace kivo
