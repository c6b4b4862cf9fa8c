// Fuzz target: the command table with arbitrary command names and argument bytes, against a live
// Workspace in a temporary folder. Every call must answer a value or an error string.
//
// Input: one byte choosing the name (below 0x80: a name from the table, so the fuzzer reaches the
// handlers; otherwise the next bytes up to a NUL are the name as given), then the argument bytes,
// read as JSON the way the window and the bridge read them.
//
// The commands that choose, create or switch the Workspace folder (activation, return to the
// default, the picker, the opener, start-up) are left out: with arbitrary paths they would create
// folders anywhere on the machine. Their argument decoding is shared with the others.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_table.hpp"
#include "platform/app_platform.hpp"
#include "workspace/records_json.hpp"
#include "workspace/workspace.hpp"

namespace {

namespace fs = std::filesystem;

class QuietPlatform final : public kivo::AppPlatform {
 public:
  explicit QuietPlatform(fs::path home) : home_(std::move(home)) {}
  kivo::Result<fs::path> config_dir() override { return home_ / "config"; }
  kivo::Result<fs::path> home_dir() override { return home_; }
  std::optional<fs::path> executable_path() override { return std::nullopt; }
  kivo::Status open_with_default_handler(const std::string&) override { return {}; }
  void pick_folder(const std::string&, std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
  void emit_workspace_change(const kivo::WorkspaceChangeEvent&) override {}

 private:
  fs::path home_;
};

const std::set<std::string, std::less<>> kLeftOut = {
    "activate_workspace", "return_to_default_workspace", "choose_workspace_folder", "open_workspace_folder",
    "bootstrap_workspace"};

const std::vector<std::string> kNames = {
    "inspect_workspace_candidate", "load_workspace_snapshot", "read_daily_note", "save_daily_note",
    "save_daily_copy", "list_workspace_files", "list_workspace_directories", "list_supported_files",
    "read_workspace_file", "save_workspace_file", "rename_workspace_file", "save_workspace_file_copy",
    "delete_workspace_file", "preview_workspace_file_import", "import_workspace_file_bundle",
    "save_board_tasks", "save_native_settings", "replace_workspace_snapshot", "preview_browser_migration",
    "migrate_browser_workspace"};

struct Live {
  fs::path folder;
  QuietPlatform platform;
  kivo::WorkspaceService service;
  std::size_t calls = 0;

  Live() : folder(make_folder()), platform(folder / "home") { reset(); }

  static fs::path make_folder() {
    std::string name = (fs::temp_directory_path() / "kivo-fuzz-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    return name;
  }

  // A fresh Workspace now and then, so that what earlier inputs wrote does not pile up.
  void reset() {
    std::error_code ignored;
    fs::remove_all(folder / "ws", ignored);
    auto repository = kivo::WorkspaceRepository::initialize(folder / "ws");
    if (!repository) std::abort();
    if (!service.set_root(repository->root(), platform)) std::abort();
  }
};

Live& live() {
  static Live state;
  return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Live& state = live();
  if (++state.calls % 2000 == 0) state.reset();

  std::string name;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] < 0x80) {
    name = kNames[data[0] % kNames.size()];
  } else {
    const std::size_t end = rest.find('\0');
    name = std::string(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  if (kLeftOut.contains(name)) return 0;

  auto args = kivo::parse_json_strict(rest);
  const kivo::Json value = args ? std::move(*args) : kivo::Json::object();
  kivo::CommandContext context{state.service, state.platform};
  const kivo::CommandTable& table = kivo::command_table();
  if (table.contains(name) && table.is_async(name)) return 0;
  auto reply = table.invoke(name, value, context);
  if (reply) {
    (void)reply->dump(-1, ' ', false, kivo::Json::error_handler_t::replace);
  } else if (reply.error().empty()) {
    std::abort();  // every failure carries a text for the user
  }
  return 0;
}
