// Lists a generated Workspace of 10,000 documents in 500 folders with list_workspace_files and
// list_workspace_directories, and times `find <root> -type f` on the same tree in the same run.
// Prints the median of several rounds for each and the ratio to find (goal: at most 2x).
//
//   build/listing_bench [rounds]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "platform/app_platform.hpp"
#include "workspace/workspace.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTopFolders = 25;
constexpr int kSubFolders = 20;  // 25 x 20 = 500 folders
constexpr int kFilesPerFolder = 20;  // 10,000 documents

double median_ms(int rounds, const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Runs a program with its output sent to /dev/null and waits for it.
void run_quietly(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "could not start %s\n", args[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
}

// Just enough platform for the command table: no events, no dialogs.
class QuietPlatform : public kivo::AppPlatform {
 public:
  kivo::Result<fs::path> config_dir() override { return kivo::fail(kivo::ErrorKind::NotFound, "none"); }
  kivo::Result<fs::path> home_dir() override { return kivo::fail(kivo::ErrorKind::NotFound, "none"); }
  std::optional<fs::path> executable_path() override { return std::nullopt; }
  kivo::Status open_with_default_handler(const std::string&) override { return {}; }
  void pick_folder(const std::string&, std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
  void emit_workspace_change(const kivo::WorkspaceChangeEvent&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  std::string pattern = (fs::temp_directory_path() / "kivo-listing-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path base = fs::canonical(pattern);

  auto repository = kivo::WorkspaceRepository::initialize(base / "ws");
  if (!repository) {
    std::fprintf(stderr, "initialize failed: %s\n", repository.error().message.c_str());
    return 1;
  }
  const fs::path root = repository->root();
  for (int top = 0; top < kTopFolders; ++top) {
    for (int sub = 0; sub < kSubFolders; ++sub) {
      const fs::path folder = root / ("Area " + std::to_string(top)) / ("Topic " + std::to_string(sub));
      fs::create_directories(folder);
      for (int n = 0; n < kFilesPerFolder; ++n) {
        std::ofstream(folder / ("note " + std::to_string(n) + (n % 4 == 0 ? ".txt" : ".md")))
            << "# Note " << n << "\n\nSome text for the note.\n";
      }
    }
  }

  std::size_t files = 0;
  std::size_t folders = 0;
  const double list_files_ms = median_ms(rounds, [&] {
    auto entries = repository->list_files();
    if (!entries) std::exit(2);
    files = entries->size();
  });
  const double list_directories_ms = median_ms(rounds, [&] {
    auto entries = repository->list_directories();
    if (!entries) std::exit(2);
    folders = entries->size();
  });
  // The whole command as the window runs it: the operation, the JSON reply and its text.
  QuietPlatform platform;
  kivo::WorkspaceService service;
  if (!service.set_root(root, platform)) return 3;
  kivo::CommandContext context{service, platform};
  std::size_t reply_bytes = 0;
  const double files_command_ms = median_ms(rounds, [&] {
    auto reply = kivo::command_table().invoke("list_workspace_files", kivo::Json::object(), context);
    if (!reply) std::exit(2);
    reply_bytes = reply->dump().size();
  });
  const double directories_command_ms = median_ms(rounds, [&] {
    auto reply = kivo::command_table().invoke("list_workspace_directories", kivo::Json::object(), context);
    if (!reply) std::exit(2);
  });

  const double find_ms = median_ms(rounds, [&] { run_quietly({"find", root.string(), "-type", "f"}); });
  const double find_stat_ms = median_ms(
      rounds, [&] { run_quietly({"find", root.string(), "-type", "f", "-printf", "%s %T@\n"}); });

  std::printf("Workspace: %zu documents, %zu folders listed (median of %d rounds)\n", files, folders, rounds);
  std::printf("%-40s %9.2f ms\n", "find <root> -type f", find_ms);
  std::printf("%-40s %9.2f ms\n", "find <root> -type f -printf size,mtime", find_stat_ms);
  std::printf("%-40s %9.2f ms  ratio %.2fx find, %.2fx find+stat\n", "WorkspaceRepository::list_files", list_files_ms,
              list_files_ms / find_ms, list_files_ms / find_stat_ms);
  std::printf("%-40s %9.2f ms  ratio %.2fx find\n", "WorkspaceRepository::list_directories", list_directories_ms,
              list_directories_ms / find_ms);
  std::printf("%-40s %9.2f ms  ratio %.2fx find, %.2fx find+stat (%zu bytes of JSON)\n",
              "command list_workspace_files", files_command_ms, files_command_ms / find_ms,
              files_command_ms / find_stat_ms, reply_bytes);
  std::printf("%-40s %9.2f ms  ratio %.2fx find\n", "command list_workspace_directories",
              directories_command_ms, directories_command_ms / find_ms);
  fs::remove_all(base);
  return 0;
}
