// The Workspace of the start-up benchmark (bench/startup_bench.mjs) and its in-process floor.
//
//   startup_corpus_bench write ROOT FIRST_DATE [notes documents folders tasks]
//       writes the corpus Workspace into ROOT (defaults 3650 10000 500 300, seed 7), daily notes
//       from FIRST_DATE on; prints one line of JSON: {"notes":..,"documents":..,"folders":..,"bytes":..}
//   startup_corpus_bench floor ROOT [runs]
//       the least any start-up could do with that Workspace: `find` over the tree (walk + stat)
//       plus reading every daily note's bytes once; prints one line of JSON with the median and
//       every run in ms (one warm-up round first, not counted).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "support/corpus.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// `find root` with its output thrown away, as its own process.
bool run_find(const fs::path& root) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = "find", path = root.string();
  char* argv[] = {program.data(), path.data(), nullptr};
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, "find", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::size_t read_all(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t total = 0;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) total += static_cast<std::size_t>(n);
  ::close(fd);
  return total;
}

int write_corpus(int argc, char** argv) {
  if (argc < 4) return 2;
  auto number = [&](int index, std::size_t fallback) {
    return argc > index ? static_cast<std::size_t>(std::stoul(argv[index])) : fallback;
  };
  kivo::bench::CorpusOptions options{.notes = number(4, 3650),
                                     .documents = number(5, 10000),
                                     .folders = number(6, 500),
                                     .tasks = number(7, 300),
                                     .seed = 7,
                                     .first_date = argv[3]};
  auto corpus = kivo::bench::generate_corpus(argv[2], options);
  std::printf("{\"notes\":%zu,\"documents\":%zu,\"folders\":%zu,\"tasks\":%zu,\"bytes\":%llu}\n",
              corpus.dates.size(), corpus.document_paths.size(), corpus.folder_paths.size(),
              corpus.tasks.size(), static_cast<unsigned long long>(corpus.bytes_written));
  return 0;
}

int floor(int argc, char** argv) {
  if (argc < 3) return 2;
  const fs::path root = argv[2];
  const int runs = argc > 3 ? std::stoi(argv[3]) : 7;
  std::vector<fs::path> notes;  // found before timing: the floor does not search for them
  for (const auto& entry : fs::recursive_directory_iterator(root / "Daily")) {
    if (entry.is_regular_file() && entry.path().extension() == ".md") notes.push_back(entry.path());
  }
  std::vector<double> times;
  for (int round = 0; round <= runs; ++round) {
    auto start = Clock::now();
    if (!run_find(root)) {
      std::fprintf(stderr, "find failed on %s\n", root.c_str());
      return 1;
    }
    std::size_t bytes = 0;
    for (const auto& note : notes) bytes += read_all(note);
    double elapsed = ms_since(start);
    if (bytes == 0 && !notes.empty()) return 1;
    if (round > 0) times.push_back(elapsed);
  }
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  std::printf("{\"notes\":%zu,\"median\":%.2f,\"runs\":[", notes.size(), sorted[sorted.size() / 2]);
  for (std::size_t i = 0; i < times.size(); ++i) std::printf("%s%.2f", i ? "," : "", times[i]);
  std::printf("]}\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  try {
    int status = mode == "write" ? write_corpus(argc, argv) : mode == "floor" ? floor(argc, argv) : 2;
    if (status == 2) {
      std::fprintf(stderr,
                   "usage: startup_corpus_bench write ROOT FIRST_DATE [notes documents folders tasks]\n"
                   "       startup_corpus_bench floor ROOT [runs]\n");
    }
    return status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "startup_corpus_bench: %s\n", error.what());
    return 1;
  }
}
