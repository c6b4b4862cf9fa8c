/*
 * Splits paths into components by text alone, so one path can be tested against a root and its
 * remainder rebuilt with forward slashes.
 */
#include "platform/paths.hpp"

#include "platform/error.hpp"

namespace kivo {

// The views point into the caller's text, which must outlive them.
std::vector<std::string_view> path_names(std::string_view path) {
  std::vector<std::string_view> parts;
  if (!path.empty() && path.front() == '/') parts.push_back(path.substr(0, 1));
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view name = path.substr(start, end - start);
    if (!name.empty() && name != ".") parts.push_back(name);
    // Steps past the separator: for "a/b" start runs 0, 2, 4, and 4 exceeds the size 3, ending the
    // loop.
    start = end + 1;
  }
  return parts;
}

std::string slash_path(const std::filesystem::path& path) {
  std::string text = lossy_utf8(path.native());
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

std::optional<std::string> relative_below(const std::filesystem::path& root, const std::filesystem::path& path) {
  const auto root_names = path_names(root.native());
  const auto names = path_names(path.native());
  if (names.size() <= root_names.size()) return std::nullopt;
  for (std::size_t i = 0; i < root_names.size(); ++i) {
    if (root_names[i] != names[i]) return std::nullopt;
  }
  std::string text;
  // Root "/w" and path "/w/a//b" leave "a" and "b", giving "a/b".
  for (std::size_t i = root_names.size(); i < names.size(); ++i) {
    if (!text.empty()) text += '/';
    text += names[i];
  }
  return slash_path(text);
}

}  // namespace kivo
