#include "workspace/collision.hpp"

#include <algorithm>
#include <string>

#include "workspace/path_safety.hpp"
#include "workspace/workspace.hpp"

namespace kivo {

Result<stdfs::path> collision_name(const stdfs::path& path, std::string_view label, unsigned number) {
  const stdfs::path parent = path.parent_path();
  if (parent.empty() || !path.has_filename()) return fail(ErrorKind::InvalidInput, "File has no parent.");
  std::string stem = path.stem().native();
  if (stem.empty() || lossy_utf8(stem) != stem) return fail(ErrorKind::InvalidInput, "File name is invalid.");
  std::string suffix = " (" + std::string(label);
  if (number > 1) suffix += ' ' + std::to_string(number);
  suffix += ')';
  // A name without an extension, or with one that is not valid UTF-8, gets "md": every collision
  // name is then a supported document.
  const std::string extension = path.extension().native();
  if (extension.empty() || lossy_utf8(extension) != extension) {
    suffix += ".md";
  } else {
    suffix += extension;
  }
  // The copy must fit where the original did: the stem is shortened (at a character boundary) so
  // that the name stays within the longest name and the path within the longest path the system
  // takes. The label, the number and the extension stay whole.
  std::size_t room = kMaxNameBytes;
  const std::size_t parent_bytes = parent.native().size() + 1;  // with its separator
  room = std::min(room, kMaxPathBytes > parent_bytes ? kMaxPathBytes - parent_bytes : 0);
  if (stem.size() + suffix.size() > room) {
    std::size_t keep = room > suffix.size() ? room - suffix.size() : 0;
    while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
    if (keep == 0) return fail(ErrorKind::InvalidInput, std::string(kNameTooLongMessage));
    stem.resize(keep);
  }
  return parent / (stem + suffix);
}

Result<stdfs::path> WorkspaceRepository::collision_safe_path(const stdfs::path& path,
                                                             std::string_view label) const {
  for (unsigned number = 1; number <= kLastCollisionNumber; ++number) {
    auto candidate = collision_name(path, label, number);
    if (!candidate) return candidate;
    // A candidate is free only when nothing at all is there; a dangling link counts as taken so
    // that writing the copy can never replace or follow it.
    if (!file_system().lstat(*candidate)) return candidate;
  }
  return fail(ErrorKind::AlreadyExists, "Could not create a collision-safe file name.");
}

}  // namespace kivo
