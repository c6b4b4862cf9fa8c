// Content search against ripgrep: a generated Workspace of 10,000 documents in 500 folders is
// searched with the search_workspace_files command (as the window runs it: walk, read, decode,
// lower-case, match, answer JSON) and with `rg -i -l QUERY` on the same folder, in the same run, for
// a common word, a rare phrase (one document's title) and an absent word. Everything runs once to
// warm the cache; then each round times every search once, and the medians of the times and of the
// per-round ratios are printed (goal: at most 2x rg).
//
//   build/search_bench [rounds]      (needs `rg` on the PATH: scripts/setup.sh installs ripgrep)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_table.hpp"
#include "platform/app_platform.hpp"
#include "support/corpus.hpp"
#include "workspace/workspace.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs a program with its output sent to `output` (a file path) and waits for it.
void run_to(const std::vector<std::string>& argv, const char* output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "could not start %s (install ripgrep: scripts/setup.sh)\n", args[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
}

class NoEvents : public kivo::AppPlatform {
 public:
  void emit_workspace_change(const kivo::WorkspaceChangeEvent&) override {}
  kivo::Result<fs::path> config_dir() override { return fs::path("/nonexistent"); }
  kivo::Result<fs::path> home_dir() override { return fs::path("/nonexistent"); }
  std::optional<fs::path> executable_path() override { return std::nullopt; }
  kivo::Status open_with_default_handler(const std::string&) override { return {}; }
  void pick_folder(const std::string&, std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  char pattern[] = "/tmp/kivo-search-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path root = pattern;
  std::printf("generating 10,000 documents in 500 folders under %s ...\n", root.c_str());
  auto corpus = kivo::bench::generate_corpus(
      root / "workspace", kivo::bench::CorpusOptions{.documents = 10000, .folders = 500, .tasks = 10, .seed = 7});
  std::printf("%zu documents, %.1f MB\n", corpus.document_paths.size(), corpus.bytes_written / 1e6);

  NoEvents platform;
  kivo::WorkspaceService service;
  if (auto live = service.set_root(corpus.root, platform); !live) {
    std::fprintf(stderr, "%s\n", live.error().message.c_str());
    return 1;
  }
  kivo::CommandContext context{service, platform};
  std::vector<std::string> last_paths;
  auto search = [&](const std::string& query) -> std::size_t {
    std::promise<kivo::Reply> answer;
    auto future = answer.get_future();
    kivo::command_table().invoke_async("search_workspace_files", kivo::Json{{"query", query}}, context,
                                       [&answer](kivo::Reply reply) { answer.set_value(std::move(reply)); });
    kivo::Reply reply = future.get();
    if (!reply || !reply->is_array()) {
      std::fprintf(stderr, "search failed: %s\n", reply ? "superseded" : reply.error().c_str());
      std::exit(1);
    }
    last_paths = reply->get<std::vector<std::string>>();
    return reply->size();
  };
  const std::string listing = (root / "rg-output.txt").string();
  auto ripgrep = [&](const std::string& query) { run_to({"rg", "-i", "-l", query, corpus.root.string()}, listing.c_str()); };
  auto ripgrep_count = [&](const std::string& query) {
    ripgrep(query);
    std::size_t lines = 0;
    if (FILE* file = std::fopen(listing.c_str(), "r")) {
      for (int c; (c = std::fgetc(file)) != EOF;) lines += c == '\n';
      std::fclose(file);
    }
    return lines;
  };

  // The rare phrase: one document's title, which only its own heading holds.
  const std::string rare = fs::path(corpus.document_paths[4999]).stem().string();
  struct Query {
    const char* label;
    std::string text;
  };
  const std::vector<Query> queries = {{"common", "plan"}, {"rare", rare}, {"absent", "xylophone"}};

  std::printf("threads: %u\n", std::thread::hardware_concurrency());
  for (const auto& query : queries) {  // warm the cache, and check both find the same files
    const std::size_t ours = search(query.text);
    const std::size_t theirs = ripgrep_count(query.text);
    std::printf("%-7s \"%s\": %zu documents (rg: %zu)\n", query.label, query.text.c_str(), ours, theirs);
    if (ours != theirs && ours < 10) {
      for (const auto& path : last_paths) std::printf("    found: %s\n", path.c_str());
      std::FILE* file = std::fopen(listing.c_str(), "r");
      for (char line[4096]; file && std::fgets(line, sizeof line, file);) std::printf("    rg:    %s", line);
      if (file) std::fclose(file);
    }
  }
  for (const auto& query : queries) {
    std::vector<double> ours_ms, rg_ms, ratios;
    for (int round = 0; round < rounds; ++round) {
      auto start = Clock::now();
      search(query.text);
      const double ours = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      start = Clock::now();
      ripgrep(query.text);
      const double theirs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      ours_ms.push_back(ours);
      rg_ms.push_back(theirs);
      ratios.push_back(ours / theirs);
    }
    std::printf("%-7s search_workspace_files %7.1f ms   rg -i -l %7.1f ms   ratio %.2f (goal <= 2)\n", query.label,
                median(ours_ms), median(rg_ms), median(ratios));
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
