#include "workspace/collision.hpp"

#include <string>

#include "workspace/workspace.hpp"

namespace kivo {

Result<stdfs::path> collision_name(const stdfs::path& path, std::string_view label, unsigned number) {
  const stdfs::path parent = path.parent_path();
  if (parent.empty() || !path.has_filename()) return fail(ErrorKind::InvalidInput, "File has no parent.");
  const std::string stem = path.stem().native();
  if (stem.empty() || lossy_utf8(stem) != stem) return fail(ErrorKind::InvalidInput, "File name is invalid.");
  std::string name = stem + " (" + std::string(label);
  if (number > 1) name += ' ' + std::to_string(number);
  name += ')';
  // A name without an extension, or with one that is not valid UTF-8, gets "md": every collision
  // name is then a supported document.
  const std::string extension = path.extension().native();
  if (extension.empty() || lossy_utf8(extension) != extension) {
    name += ".md";
  } else {
    name += extension;
  }
  return parent / name;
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
