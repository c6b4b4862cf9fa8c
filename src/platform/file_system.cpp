// What every FileSystem offers on top of its calls.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/file_system.hpp"

namespace kivo {

Folder::~Folder() {
  // Zero is a valid descriptor, so only negative values mean that nothing is held.
  if (descriptor_ >= 0) ::close(descriptor_);
}

// Leaving -1 in the source keeps its destructor from closing the descriptor that now belongs to
// this object.
Folder::Folder(Folder&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  // Without this test, a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

// stat follows links, so a link to a folder is accepted. The result holds no descriptor, so the
// calls below resolve the path anew each time.
Result<Folder> FileSystem::open_folder(const stdfs::path& folder) {
  auto info = stat(folder);
  if (!info) return std::unexpected(info.error());
  if (info->type != FileType::Directory) return std::unexpected(error_from_errno(ENOTDIR));
  return Folder(-1, folder);
}

// The name must be a plain one: joining an absolute path with `/` would discard the folder
// altogether.
Result<FileHandle> FileSystem::create_exclusive_in(const Folder& folder, std::string_view name, std::uint32_t mode) {
  return create_exclusive(folder.path() / name, mode);
}

Status FileSystem::sync_folder(const Folder& folder) { return sync_directory(folder.path()); }

Result<std::string> FileSystem::read_file_in(const Folder& folder, std::string_view name) {
  return read_file(folder.path() / name);
}

Status FileSystem::copy_file_in(const Folder& from_folder, std::string_view from, const Folder& to_folder,
                                std::string_view to) {
  return copy_file(from_folder.path() / from, to_folder.path() / to);
}

// The copy is an independent file, so later writes to `from` do not show in `to`, unlike with a
// hard link.
Status FileSystem::link_or_copy_file_in(const Folder& from_folder, std::string_view from, const Folder& to_folder,
                                        std::string_view to) {
  return copy_file_in(from_folder, from, to_folder, to);
}

Status FileSystem::rename_in(const Folder& from_folder, std::string_view from, const Folder& to_folder,
                             std::string_view to) {
  return rename(from_folder.path() / from, to_folder.path() / to);
}

// Never replacing rests entirely on rename_no_replace; a separate existence check before a plain
// rename would leave a gap between the two.
Status FileSystem::rename_no_replace_in(const Folder& from_folder, std::string_view from, const Folder& to_folder,
                                        std::string_view to) {
  return rename_no_replace(from_folder.path() / from, to_folder.path() / to);
}

Status FileSystem::remove_file_in(const Folder& folder, std::string_view name) {
  return remove_file(folder.path() / name);
}

// With 10 bytes and a first write of 4, the next call gets the remaining 6. Empty input succeeds
// without any write. After a failure the file may hold a prefix of the bytes; syncing and closing
// stay with the caller.
Status write_all(FileSystem& fs, FileHandle file, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    auto written = fs.write(file, data, left);
    if (!written) {
      // The cursor has not moved, so the retry offers the same bytes again.
      if (written.error().kind == ErrorKind::Interrupted) continue;
      return std::unexpected(written.error());
    }
    // Retrying after zero accepted bytes could loop forever, so it counts as a failure.
    if (*written == 0) return fail(ErrorKind::Other, "failed to write whole buffer");
    // A file system that claims more than it was given cannot move the cursor past the end.
    const std::size_t accepted = std::min(*written, left);
    data += accepted;
    left -= accepted;
  }
  return {};
}

}  // namespace kivo
