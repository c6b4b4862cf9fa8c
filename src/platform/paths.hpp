#pragma once
// Paths as the interface sees them: text with forward slashes, relative to the Workspace root.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// The names of a "/"-separated path in order, without the empty and "." components; a leading "/"
// is kept as the first name, so that an absolute path never matches a relative one.
std::vector<std::string_view> path_names(std::string_view path);

// The path as text with forward slashes (invalid UTF-8 replaced by U+FFFD).
std::string slash_path(const std::filesystem::path& path);

// The part of `path` below `root` as text with forward slashes (as slash_path writes it), or
// nothing when `path` is not strictly below `root`. Compared component by component, never as a
// text prefix, and without resolving anything: repeated and trailing separators and inner "."
// components carry no meaning and are dropped; ".." is kept as it is.
std::optional<std::string> relative_below(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace kivo
