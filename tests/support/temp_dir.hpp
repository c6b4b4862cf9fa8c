#pragma once
// A unique temporary folder for one test, removed with everything in it when the fixture ends.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::test {

class TempDir {
 public:
  // Creates a fresh folder under the system temporary folder (e.g. /tmp/kivo-test-XXXXXX).
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / relative.
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

  // Writes `bytes` to path()/relative, creating missing parent folders; replaces an existing file.
  // Throws std::runtime_error on failure (tests treat it as a broken setup).
  std::filesystem::path write(const std::filesystem::path& relative, std::string_view bytes) const;
  // The whole content of path()/relative; throws std::runtime_error when it cannot be read.
  std::string read(const std::filesystem::path& relative) const;
  // Whether anything (file, folder, even a dangling link) is at path()/relative.
  bool exists(const std::filesystem::path& relative) const;
  // Creates path()/relative and its missing parents.
  std::filesystem::path mkdir(const std::filesystem::path& relative) const;
  // Sorted names of the entries in path()/relative_folder ("" for the folder itself); empty when
  // the folder does not exist.
  std::vector<std::string> list(const std::filesystem::path& relative_folder = {}) const;

 private:
  std::filesystem::path path_;
};

}  // namespace kivo::test
