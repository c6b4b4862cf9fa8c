#pragma once
// The document walk behind the listings, for callers that need it below one folder of the
// Workspace (the daily notes below "Daily").
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/file_system.hpp"

namespace kivo {

// One supported document found by the walk.
struct WalkedDocument {
  std::string relative_path;  // below the root, forward slashes, as reported (valid UTF-8)
  std::string raw_relative;   // the same below the root as raw name bytes, "/" separated
  std::string absolute;       // root / raw_relative: the path the walk found the file at
};

// The supported documents (.md, .markdown, .txt in any letter case) in and below the folder
// `start` (relative to `root`, "/" separated; empty for the root itself), sorted by
// `relative_path` in byte order. The rules are those of the document listing: folders are taken
// by their canonical path and walked once (link loops end), a folder or link resolving outside the
// root is skipped, the internal folder ".kivo-daily" is never entered, and a broken link, an
// unreadable folder or a path that breaks the relative-path rules ends the walk with that error.
// `root` must be canonical. A `start` that does not exist fails with the system's error.
Result<std::vector<WalkedDocument>> walk_supported_documents(const stdfs::path& root, std::string_view start);

// The name and extension a "/" separated path gives by itself: its last part, and what follows the
// last dot of that part in ASCII lowercase (empty when the part has no dot, only starts with one or
// ends with one). A listed file's name and extension are those of its path on disk.
struct PathNames {
  std::string_view name;
  std::string extension;
};
PathNames own_names(std::string_view relative);

}  // namespace kivo
