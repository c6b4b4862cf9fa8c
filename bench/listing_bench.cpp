// Lists a generated Workspace of 10,000 documents in 500 folders with list_workspace_files and
// list_workspace_directories, and times `find <root> -type f` on the same tree in the same run.
// Each round runs everything once; the medians of the times and of the per-round ratios to find are
// printed (goal: at most 2x). `find -printf` with size and time is printed too: it reads every
// file's metadata, as the listing must for its size and modification time, while plain
// `find -type f` takes the file type from the folder listing and reads no file's metadata.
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

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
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
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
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

  QuietPlatform platform;
  kivo::WorkspaceService service;
  if (!service.set_root(root, platform)) return 3;
  kivo::CommandContext context{service, platform};

  // Every round runs all of them back to back, so a change in the machine's load touches each
  // figure of that round alike; ratios are taken per round, then the medians are reported.
  std::size_t files = 0;
  std::size_t folders = 0;
  std::size_t reply_bytes = 0;
  std::vector<double> find_ms, find_stat_ms, files_ms, folders_ms, files_command_ms, folders_command_ms;
  std::vector<double> files_ratio, files_stat_ratio, folders_ratio, files_command_ratio, folders_command_ratio;
  auto time_ms = [](const std::function<void()>& run) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  for (int round = 0; round < rounds; ++round) {
    const double f = time_ms([&] { run_quietly({"find", root.string(), "-type", "f"}); });
    const double fs_ = time_ms([&] { run_quietly({"find", root.string(), "-type", "f", "-printf", "%s %T@\n"}); });
    const double lf = time_ms([&] {
      auto entries = repository->list_files();
      if (!entries) std::exit(2);
      files = entries->size();
    });
    const double ld = time_ms([&] {
      auto entries = repository->list_directories();
      if (!entries) std::exit(2);
      folders = entries->size();
    });
    // The whole command as the window runs it: the operation, the JSON reply and its text.
    const double cf = time_ms([&] {
      auto reply = kivo::command_table().invoke("list_workspace_files", kivo::Json::object(), context);
      if (!reply) std::exit(2);
      reply_bytes = reply->dump().size();
    });
    const double cd = time_ms([&] {
      auto reply = kivo::command_table().invoke("list_workspace_directories", kivo::Json::object(), context);
      if (!reply) std::exit(2);
    });
    find_ms.push_back(f);
    find_stat_ms.push_back(fs_);
    files_ms.push_back(lf);
    folders_ms.push_back(ld);
    files_command_ms.push_back(cf);
    folders_command_ms.push_back(cd);
    files_ratio.push_back(lf / f);
    files_stat_ratio.push_back(lf / fs_);
    folders_ratio.push_back(ld / f);
    files_command_ratio.push_back(cf / f);
    folders_command_ratio.push_back(cd / f);
  }

  std::printf("Workspace: %zu documents, %zu folders listed; medians of %d rounds\n", files, folders, rounds);
  std::printf("%-40s %9.2f ms\n", "find <root> -type f", median(find_ms));
  std::printf("%-40s %9.2f ms\n", "find <root> -type f -printf size,mtime", median(find_stat_ms));
  std::printf("%-40s %9.2f ms  %.2fx find, %.2fx find with size,mtime\n", "WorkspaceRepository::list_files",
              median(files_ms), median(files_ratio), median(files_stat_ratio));
  std::printf("%-40s %9.2f ms  %.2fx find\n", "WorkspaceRepository::list_directories", median(folders_ms),
              median(folders_ratio));
  std::printf("%-40s %9.2f ms  %.2fx find (reply %zu bytes of JSON)\n", "command list_workspace_files",
              median(files_command_ms), median(files_command_ratio), reply_bytes);
  std::printf("%-40s %9.2f ms  %.2fx find\n", "command list_workspace_directories", median(folders_command_ms),
              median(folders_command_ratio));
  std::printf("ratio list_files / floor (a walk with a stat of every entry, find -printf): %.2f (goal <= 1.80)\n",
              median(files_stat_ratio));
  fs::remove_all(base);
  return 0;
}
