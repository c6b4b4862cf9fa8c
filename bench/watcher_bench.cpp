// Change watching on a large Workspace: 10,000 documents in 500 folders.
//
// Prints: time to start watching, watch count, watcher memory (resident-set growth while it
// starts), and the delay from an outside write to its "workspace-file-change" event (median, 95th
// percentile, maximum) through the WorkspaceService.
//
//   build/watcher_bench [samples]      (default 300 samples)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/app_platform.hpp"
#include "platform/watcher.hpp"
#include "support/corpus.hpp"
#include "workspace/workspace.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Scans the Linux process status for the "VmRSS:" line. The offset 6 skips that label, and strtol
// passes over the blanks and stops at the unit, so "VmRSS: 5120 kB" gives 5120. Without such a
// line the result is -1.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Remembers when each path's event arrived.
class Timings : public kivo::AppPlatform {
 public:
  void emit_workspace_change(const kivo::WorkspaceChangeEvent& event) override {
    std::lock_guard lock(mutex_);
    // Keeps the first event for the awaited path; events for other paths and repeats leave the
    // recorded time alone.
    if (event.relative_path == waiting_for_ && !arrived_) {
      arrived_ = Clock::now();
      changed_.notify_all();
    }
  }
  // Call this before the write: it clears the last arrival, so an event that came in earlier would
  // be lost.
  void expect(const std::string& relative) {
    std::lock_guard lock(mutex_);
    waiting_for_ = relative;
    arrived_.reset();
  }
  std::optional<Clock::time_point> wait(std::chrono::seconds deadline) {
    std::unique_lock lock(mutex_);
    // The condition is checked before sleeping, so an event that arrives between the write and
    // this call is not missed. After the deadline the result is empty.
    changed_.wait_for(lock, deadline, [&] { return arrived_.has_value(); });
    return arrived_;
  }

  kivo::Result<fs::path> config_dir() override { return fs::path("/nonexistent"); }
  kivo::Result<fs::path> home_dir() override { return fs::path("/nonexistent"); }
  std::optional<fs::path> executable_path() override { return std::nullopt; }
  kivo::Status open_with_default_handler(const std::string&) override { return {}; }
  void pick_folder(const std::string&, std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string waiting_for_;
  std::optional<Clock::time_point> arrived_;
};

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const std::size_t index = std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5));
  return values[index];
}

}  // namespace

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::atoi(argv[1]) : 300;
  char pattern[] = "/tmp/kivo-watcher-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  // Resolves symbolic links in the temporary path, so the rest of the run works with the real
  // location.
  const fs::path root = fs::canonical(pattern);
  auto corpus = kivo::bench::generate_corpus(
      root, kivo::bench::CorpusOptions{.notes = 0, .documents = 10000, .folders = 500, .tasks = 10, .seed = 7});
  std::size_t folders = 0;
  std::size_t files = 0;
  // Counts the whole tree, including the top folders and what the repository set-up wrote, so the
  // totals can exceed the numbers requested below.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    (entry.is_directory() ? folders : files) += 1;
  }
  std::printf("corpus: %zu files in %zu folders below %s\n", files, folders, root.c_str());

  {
    const long before = resident_kib();
    const auto started_at = Clock::now();
    // The callback does nothing because this watcher serves the start-up figures alone; its handle
    // goes away at the end of the block, before the delay measurement starts.
    auto watcher = kivo::Watcher::start(root, [](const kivo::Result<kivo::WatchNotification>&) {});
    const double start_ms = std::chrono::duration<double, std::milli>(Clock::now() - started_at).count();
    if (!watcher) {
      std::fprintf(stderr, "watcher: %s\n", watcher.error().message.c_str());
      return 1;
    }
    // Read while the watcher is still held, so its memory is part of the growth.
    const long after = resident_kib();
    std::printf("start (initial scan + watches): %.1f ms\n", start_ms);
    std::printf("watch count: %zu\n", (*watcher)->watch_count());
    std::printf("watcher memory (resident growth, user space): %ld KiB\n", after - before);
  }

  // Declared before the service, and therefore destroyed after it, because the service is given a
  // reference to it.
  Timings timings;
  kivo::WorkspaceService service;
  if (auto live = service.set_root(root, timings); !live) {
    std::fprintf(stderr, "set_root: %s\n", live.error().message.c_str());
    return 1;
  }
  // The fixed seed picks the same sequence of documents on every run; a document may come up more
  // than once.
  std::mt19937 random(7);
  std::vector<double> delays;
  int missed = 0;
  for (int i = 0; i < samples; ++i) {
    const std::string& relative = corpus.document_paths[random() % corpus.document_paths.size()];
    timings.expect(relative);
    // The clock starts before the file is opened, so the delay covers open, write and close as
    // well as delivery.
    const auto written_at = Clock::now();
    {
      // The inner block closes the file, which flushes the line before the wait begins. Appending
      // makes the document longer on every write.
      std::ofstream out(root / relative, std::ios::app | std::ios::binary);
      out << "edited outside " << i << '\n';
    }
    auto arrived = timings.wait(std::chrono::seconds(5));
    // A write without an event within five seconds is counted as missed and stays out of the
    // delays, so the percentiles describe delivered events only.
    if (!arrived) {
      ++missed;
      continue;
    }
    delays.push_back(std::chrono::duration<double, std::micro>(*arrived - written_at).count());
  }
  // Guards the figures below: both percentile and the dereferenced max_element need at least one
  // value.
  if (delays.empty()) {
    std::fprintf(stderr, "no events arrived\n");
    return 1;
  }
  std::printf("outside write -> event delay over %zu writes: median %.0f us, p95 %.0f us, max %.0f us, missed %d\n",
              delays.size(), percentile(delays, 0.5), percentile(delays, 0.95),
              *std::max_element(delays.begin(), delays.end()), missed);
  std::error_code ignored;
  // The error_code overload keeps a failed clean-up from throwing after the results are printed.
  fs::remove_all(root, ignored);
  return 0;
}
