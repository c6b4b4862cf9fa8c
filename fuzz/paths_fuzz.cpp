// Fuzz target: the relative-path rules that every document path from the interface passes
// (traversal, prefixes, reserved device names, the internal folder) and the text form of paths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "workspace/path_safety.hpp"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kivo;
  const std::string_view relative(reinterpret_cast<const char*>(data), size);
  const bool accepted = validate_relative_path(relative).has_value();
  if (accepted) {
    // An accepted path never climbs out and never starts at the root.
    require(relative.empty() || relative.front() != '/');
    std::size_t start = 0;
    while (start <= relative.size()) {
      std::size_t end = relative.find('/', start);
      if (end == std::string_view::npos) end = relative.size();
      require(relative.substr(start, end - start) != "..");
      start = end + 1;
    }
    // Joined to a root, it stays below it by name.
    const stdfs::path root("/fuzz/root");
    require(path_starts_with(root / std::string(relative), root));
  }
  if (is_internal_workspace_path(relative)) require(contains_internal_component(relative));
  (void)slash_path(stdfs::path(std::string(relative)));
  return 0;
}
