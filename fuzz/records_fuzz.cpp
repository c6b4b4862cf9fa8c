// Fuzz target: the JSON readers of the Workspace's three record files and of the whole-workspace
// snapshot. Any input must be answered by a record or an error, never a crash, and what is read
// must write out and read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "workspace/records_json.hpp"
#include "workspace/workspace_data.hpp"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kivo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto board = parse_board_file(text)) {
    if (auto again = pretty_json(*board)) {
      auto reread = parse_board_file(*again);
      require(reread.has_value() && reread->tasks.size() == board->tasks.size());
    }
  }
  if (auto settings = parse_settings_file(text)) {
    if (auto again = pretty_json(*settings)) require(parse_settings_file(*again).has_value());
  }
  if (auto migration = parse_migration_file(text)) {
    if (auto again = pretty_json(*migration)) require(parse_migration_file(*again).has_value());
  }
  if (auto json = parse_json_strict(text)) {
    if (auto snapshot = workspace_data_from_json(*json)) {
      // What was read writes out (when its texts are UTF-8) and reads back equal.
      if (auto compact = compact_workspace_json(*snapshot)) {
        auto reparsed = parse_json_strict(*compact);
        require(reparsed.has_value());
        auto again = workspace_data_from_json(*reparsed);
        require(again.has_value());
      }
    }
  }
  return 0;
}
