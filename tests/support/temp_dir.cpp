/*
 * Gives a test a private folder on disk: the constructor makes it and stores its canonical path,
 * the other methods work on paths joined to it, and the destructor deletes the tree. Joining
 * follows std::filesystem, so an absolute argument replaces the folder and is used as it stands.
 * write, read and mkdir throw on failure, whereas exists and list turn an error into false or into
 * the names gathered so far.
 */
#include "support/temp_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace kivo::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = (base && *base ? std::string(base) : std::string("/tmp")) + "/kivo-test-XXXXXX";
  // mkdtemp replaces the X characters inside pattern itself, so afterwards pattern holds the real
  // folder name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
  }
  // Resolve links (e.g. a /tmp that is a link) so paths compare equal to canonical ones.
  path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable so removal succeeds.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The mode changes before the iterator steps into the folder, so a locked folder can still be
    // entered. chmod follows links, hence the link check: a linked folder elsewhere keeps its
    // mode.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      ::chmod(it->path().c_str(), 0700);
    }
  }
  ::chmod(path_.c_str(), 0700);
  fs::remove_all(path_, ec);
}

fs::path TempDir::write(const fs::path& relative, std::string_view bytes) const {
  fs::path target = path_ / relative;
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + target.string());
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Buffered bytes may reach the disk only in close, so a full disk can show up here first.
  if (!out) throw std::runtime_error("cannot write " + target.string());
  return target;
}

std::string TempDir::read(const fs::path& relative) const {
  fs::path target = path_ / relative;
  std::ifstream in(target, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + target.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

bool TempDir::exists(const fs::path& relative) const {
  std::error_code ec;
  // symlink_status looks at the link itself, which is why a dangling link counts as present.
  return fs::exists(fs::symlink_status(path_ / relative, ec));
}

fs::path TempDir::mkdir(const fs::path& relative) const {
  fs::path target = path_ / relative;
  fs::create_directories(target);
  return target;
}

std::vector<std::string> TempDir::list(const fs::path& relative_folder) const {
  std::vector<std::string> names;
  std::error_code ec;
  fs::path folder = relative_folder.empty() ? path_ : path_ / relative_folder;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kivo::test
