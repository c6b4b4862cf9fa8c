// save_daily_note end to end through the command table (argument decoding, own-write mark, conflict
// test, crash-safe write with read-back, reply), with the Workspace watched as in the application.
//
//   build/daily_bench
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "commands/command_table.hpp"
#include "platform/app_platform.hpp"
#include "workspace/workspace.hpp"

namespace {

namespace fs = std::filesystem;

// Each benchmark builds its own LiveWorkspace before the timed loop: a temporary folder, an
// initialised repository in it and a service opened on that repository's root. The loop then sends
// JSON arguments through invoke to the command table, and a failed reply is reported as the
// benchmark's error. The platform stub drops change events and answers the folder picker at once
// with no choice.
class QuietPlatform : public kivo::AppPlatform {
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

struct LiveWorkspace {
  LiveWorkspace() {
    char pattern[] = "/tmp/kivo-daily-bench-XXXXXX";
    // mkdtemp fills in the X's in place, hence a writable array rather than a string literal.
    root = ::mkdtemp(pattern);
    auto repository = kivo::WorkspaceRepository::initialize(root);
    // The test of repository comes first, so root() is reached only after a successful initialize.
    if (!repository || !service.set_root(repository->root(), platform)) std::abort();
  }
  ~LiveWorkspace() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing, which inside a destructor
    // would end the process.
    fs::remove_all(root, ignored);
  }
  kivo::Reply invoke(std::string_view name, const kivo::Json& args) {
    kivo::CommandContext context{service, platform};
    return kivo::command_table().invoke(name, args, context);
  }

  // Members are destroyed in reverse order: service goes first, while the platform handed to
  // set_root still exists.
  fs::path root;
  QuietPlatform platform;
  kivo::WorkspaceService service;
};

// Overwrites one note again and again (the prior version goes through recovery each time).
void BM_SaveDailyNoteOverwrite(benchmark::State& state) {
  LiveWorkspace workspace;
  const std::string content(static_cast<std::size_t>(state.range(0)), 'n');
  for (auto _ : state) {
    auto reply = workspace.invoke("save_daily_note",
                                  kivo::Json{{"date", "2024-03-05"}, {"content", content}, {"force", true}});
    if (!reply) state.SkipWithError(reply.error().c_str());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveDailyNoteOverwrite)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// The first save of a new date (folders created as needed), the usual case on a new day.
void BM_SaveDailyNoteNewDate(benchmark::State& state) {
  LiveWorkspace workspace;
  const std::string content(1024, 'n');
  int day = 0;
  for (auto _ : state) {
    char date[16];
    // Every month counts 28 days, so each date is valid and none repeats: day 27 gives 2000-01-28,
    // day 28 gives 2000-02-01, and day 336 (12 x 28) gives 2001-01-01.
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2000 + day / 336, 1 + (day / 28) % 12, 1 + day % 28);
    ++day;
    auto reply = workspace.invoke("save_daily_note",
                                  kivo::Json{{"date", date}, {"content", content}, {"force", false}});
    if (!reply) state.SkipWithError(reply.error().c_str());
  }
}
BENCHMARK(BM_SaveDailyNoteNewDate)->Unit(benchmark::kMillisecond);

void BM_ReadDailyNote(benchmark::State& state) {
  LiveWorkspace workspace;
  const std::string content(static_cast<std::size_t>(state.range(0)), 'n');
  // Saved outside the timed loop, so that the reads have a note to find.
  workspace.invoke("save_daily_note", kivo::Json{{"date", "2024-03-05"}, {"content", content}, {"force", true}});
  for (auto _ : state) {
    auto reply = workspace.invoke("read_daily_note", kivo::Json{{"date", "2024-03-05"}});
    if (!reply) state.SkipWithError(reply.error().c_str());
  }
}
BENCHMARK(BM_ReadDailyNote)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
