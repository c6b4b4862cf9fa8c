// What the interface asks for when a Workspace opens: load_workspace_snapshot, list_workspace_files
// and list_workspace_directories, on a large generated Workspace, beside the floor: `find` over the
// tree plus reading every daily note's bytes once. Prints medians, the ratio and the reply sizes.
//
//   snapshot_bench [notes] [documents] [runs]      (defaults 3650 10000 7)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "platform/app_platform.hpp"
#include "support/corpus.hpp"
#include "workspace/workspace.hpp"

// Generates a scratch Workspace, opens it in a WorkspaceService and then, round by round, times
// the commands through the command table, a bare document walk and the floor. Every counted round
// adds one sample to each list, so equal positions belong to the same round. The medians are taken
// only after the last round, and the scratch folder is removed at the end. set_root has to succeed
// before the first command, since the commands reach the Workspace through that service.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kivo::Json;

// Both folders it names lie under the home it is given, which main places in the scratch folder,
// so whatever is written there goes away with the corpus.
class BenchPlatform : public kivo::AppPlatform {
 public:
  explicit BenchPlatform(fs::path home) : home_(std::move(home)) {}
  kivo::Result<fs::path> config_dir() override { return home_ / ".config"; }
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

// The clock is steady, so a change of the system time during a run can't distort a duration.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's samples in round order. It needs at least one
// value; seven give the fourth smallest, and an even count gives the upper of the two middle ones.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// `find root` with its output thrown away, as its own process.
void run_find(const fs::path& root) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The redirection applies to the child alone; this process keeps its own standard output for the
  // report.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = "find", path = root.string();
  // The argument array must end in a null pointer and takes mutable char pointers, which is why
  // the strings are named locals that outlive the spawn call.
  char* argv[] = {program.data(), path.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "find", &actions, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "cannot run find\n");
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // Waiting puts the whole run of find inside the caller's timing and leaves no zombie process
  // behind.
  waitpid(pid, &status, 0);
}

// Counts the bytes without keeping them: each read overwrites the same buffer. A file that can't
// be opened counts as 0, which main relies on to notice that no note was found.
std::size_t read_all(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t total = 0;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) total += static_cast<std::size_t>(n);
  ::close(fd);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t notes = argc > 1 ? std::stoul(argv[1]) : 3650;
  const std::size_t documents = argc > 2 ? std::stoul(argv[2]) : 10000;
  const int runs = argc > 3 ? std::stoi(argv[3]) : 7;

  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the scratch folder would be created directly under
  // the root of the file system.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kivo-snapshot-bench-XXXXXX";
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path scratch = fs::canonical(pattern);

  auto start = Clock::now();
  auto corpus = kivo::bench::generate_corpus(
      scratch / "ws", {.notes = notes, .documents = documents, .folders = 300, .tasks = 200, .seed = 7});
  std::printf("corpus: %zu daily notes, %zu documents, %zu folders, %zu tasks, %.1f MB, made in %.0f ms\n",
              corpus.dates.size(), corpus.document_paths.size(), corpus.folder_paths.size(), corpus.tasks.size(),
              static_cast<double>(corpus.bytes_written) / 1e6, ms_since(start));

  // Declared before service so that it is destroyed after it, as set_root is handed a reference to
  // this object.
  BenchPlatform platform(scratch / "home");
  kivo::WorkspaceService service;
  if (auto live = service.set_root(corpus.root, platform); !live) {
    std::fprintf(stderr, "set_root failed: %s\n", live.error().message.c_str());
    return 1;
  }
  kivo::CommandContext context{service, platform};
  const auto& table = kivo::command_table();

  std::vector<double> startup, load, files, folders, floor_find, floor_read, walk, text, one_walk;
  std::size_t start_bytes = 0;
  // Sizes are overwritten in every counted round, so the report shows those of the last one.
  std::size_t snapshot_bytes = 0, files_bytes = 0, folders_bytes = 0;
  // The first round warms the page cache and is not counted.
  for (int round = 0; round <= runs; ++round) {
    // The replies cross to the page as JSON text, so making the text is part of the cost.
    double t_text = 0;
    // Runs inside each command's own timing, so t_text is a share of those three times and not an
    // addition to them. A failed reply becomes an empty string here and is reported after the
    // timings.
    auto as_text = [&](const kivo::Reply& reply) {
      auto start_text = Clock::now();
      std::string out = reply ? reply->dump() : std::string();
      t_text += ms_since(start_text);
      return out;
    };
    auto t0 = Clock::now();
    auto snapshot = table.invoke("load_workspace_snapshot", Json::object(), context);
    std::string snapshot_text = as_text(snapshot);
    double t_load = ms_since(t0);
    auto t1 = Clock::now();
    auto listed = table.invoke("list_workspace_files", Json::object(), context);
    std::string files_text = as_text(listed);
    double t_files = ms_since(t1);
    auto t2 = Clock::now();
    auto dirs = table.invoke("list_workspace_directories", Json::object(), context);
    std::string folders_text = as_text(dirs);
    double t_folders = ms_since(t2);
    // What the interface's start-up asks for now: the same three answers (without the notes'
    // texts) from one walk, as JSON text.
    auto s0 = Clock::now();
    // Its text is made without as_text, which keeps this command out of the JSON figure for the
    // other three.
    auto started = table.invoke("load_workspace_start", Json::object(), context);
    std::string start_text = started ? started->dump() : std::string();
    double t_start = ms_since(s0);
    if (!started) {
      std::fprintf(stderr, "load_workspace_start failed: %s\n", started.error().c_str());
      return 1;
    }
    // For the breakdown: one document walk alone (both file commands make one each; the snapshot
    // also walks Daily for its notes).
    auto w0 = Clock::now();
    // The time includes opening the repository as well as the walk.
    auto walked = kivo::WorkspaceRepository::open(corpus.root)->list_supported_files();
    double t_walk = ms_since(w0);
    if (!walked) return 1;
    if (!snapshot || !listed || !dirs) {
      std::fprintf(stderr, "a command failed: %s\n",
                   (!snapshot ? snapshot.error() : !listed ? listed.error() : dirs.error()).c_str());
      return 1;
    }

    auto f0 = Clock::now();
    run_find(corpus.root);
    double t_find = ms_since(f0);
    auto f1 = Clock::now();
    std::size_t note_bytes = 0;
    for (const auto& date : corpus.dates) {
      // The path follows from the date: 2024-03-05 is read from Daily/2024/03/2024-03-05.md.
      note_bytes += read_all(corpus.root / "Daily" / date.substr(0, 4) / date.substr(5, 2) / (date + ".md"));
    }
    double t_read = ms_since(f1);
    // Not one byte read although there are dates means the paths above don't match the corpus, and
    // the floor would come out too low.
    if (note_bytes == 0 && !corpus.dates.empty()) return 1;

    // The loop runs from 0 to runs inclusive, so 7 runs make 8 rounds and 7 samples.
    if (round == 0) continue;
    load.push_back(t_load);
    files.push_back(t_files);
    folders.push_back(t_folders);
    // Summed within the round, so the median printed as the total may differ from the sum of the
    // three medians above it.
    startup.push_back(t_load + t_files + t_folders);
    floor_find.push_back(t_find);
    floor_read.push_back(t_read);
    walk.push_back(t_walk);
    text.push_back(t_text);
    one_walk.push_back(t_start);
    start_bytes = start_text.size();
    snapshot_bytes = snapshot_text.size();
    files_bytes = files_text.size();
    folders_bytes = folders_text.size();
  }

  std::vector<double> floor;
  // Adds the two parts of the same round, which works because both lists are filled together and
  // stay unsorted.
  for (std::size_t i = 0; i < floor_find.size(); ++i) floor.push_back(floor_find[i] + floor_read[i]);
  const double ours = median(startup), base = median(floor);
  std::string load_average;
  // This path exists on Linux; where it can't be opened the load average is printed empty.
  if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
    char buffer[64] = {};
    if (std::fgets(buffer, sizeof buffer, file)) load_average = buffer;
    std::fclose(file);
    // fgets keeps the line's newline, which would split the report line.
    if (!load_average.empty() && load_average.back() == '\n') load_average.pop_back();
  }
  std::printf("runs: %d (medians, warm cache; load average %s)\n", runs, load_average.c_str());
  std::printf("  load_workspace_snapshot      %8.1f ms\n", median(load));
  std::printf("  list_workspace_files         %8.1f ms\n", median(files));
  std::printf("  list_workspace_directories   %8.1f ms\n", median(folders));
  std::printf("  start-up total               %8.1f ms\n", ours);
  std::printf("  of which: one document walk %.1f ms (two per start, plus the walk of Daily), "
              "JSON text of the replies %.1f ms\n",
              median(walk), median(text));
  std::printf("floor: find %.1f ms + read every daily note once %.1f ms = %.1f ms\n", median(floor_find),
              median(floor_read), base);
  // A quotient of two medians, not a median of per-round ratios: 150 ms over a floor of 100 ms
  // prints 1.50.
  std::printf("ratio start-up / floor: %.2f (goal <= 2.00)\n", ours / base);
  std::printf("load_workspace_start (one walk, no note texts) %8.1f ms, reply %.2f MB\n", median(one_walk),
              start_bytes / 1e6);
  std::printf("ratio load_workspace_start / floor: %.2f (goal <= 2.00)\n", median(one_walk) / base);
  std::printf("reply JSON: snapshot %.2f MB, files %.2f MB, folders %.1f KB\n", snapshot_bytes / 1e6,
              files_bytes / 1e6, folders_bytes / 1e3);

  std::error_code ignored;
  // With an error_code a failed clean-up doesn't throw, so the run still ends normally once its
  // figures are printed.
  fs::remove_all(scratch, ignored);
  return 0;
}
