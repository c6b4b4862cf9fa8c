// Latency of atomic_write_bytes overwriting a 4 KiB and a 1 MiB file, against a bare baseline of
// the steps no crash-safe write can skip (create a temporary file, write, fsync, close, rename over
// the target, fsync the folder), measured interleaved in the same run and the same folder.
//
//   atomic_write_bench [folder] [iterations]
// The folder defaults to $TMPDIR or /tmp; it must be on a real disk for the figures to mean much.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system.hpp"
#include "workspace/atomic_write.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void check(bool ok, const char* what) {
  if (!ok) {
    std::perror(what);
    std::exit(1);
  }
}

// The unavoidable steps, written directly against POSIX.
void baseline_write(const fs::path& folder, const fs::path& target, const std::string& bytes, int n) {
  const fs::path temp = folder / (".baseline.kivo-tmp-" + std::to_string(n));
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  check(fd >= 0, "open");
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    check(w > 0, "write");
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  check(::fsync(fd) == 0, "fsync");
  check(::close(fd) == 0, "close");
  check(::rename(temp.c_str(), target.c_str()) == 0, "rename");
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check(dir >= 0, "open folder");
  check(::fsync(dir) == 0, "fsync folder");
  ::close(dir);
}

struct Figures {
  double median_us;
  double p95_us;
};

Figures summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) {
    std::size_t i = static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(i, samples.size() - 1)];
  };
  return {at(0.5), at(0.95)};
}

}  // namespace

int main(int argc, char** argv) {
  const char* base = argc > 1 ? argv[1] : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  const int iterations = argc > 2 ? std::atoi(argv[2]) : 0;
  std::string pattern = std::string(base) + "/kivo-bench-XXXXXX";
  check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  const fs::path root = fs::canonical(pattern);
  const fs::path folder = root / "Notes";
  fs::create_directories(folder);

  std::printf("atomic_write_bytes overwrite vs baseline (create temp, write, fsync, close, rename, fsync folder)\n");
  std::printf("folder: %s\n", root.c_str());
  std::printf("%-16s %6s %14s %14s %14s %14s %8s %8s\n", "size", "runs", "atomic p50 us", "atomic p95 us",
              "base p50 us", "base p95 us", "p50 x", "p95 x");
  double confined_4k_ratio = 0;
  // "confined": the root confined as the product confines a Workspace (every path resolved by the
  // kernel beneath it), which is how every save of the product runs.
  for (const bool confined : {false, true})
  for (std::size_t size : {std::size_t{4096}, std::size_t{1} << 20}) {
    std::shared_ptr<const void> confinement;
    if (confined) confinement = kivo::confine_to_root(root, ".kivo-daily", "internal");
    const int runs = iterations > 0 ? iterations : (size <= 4096 ? 300 : 60);
    std::string bytes(size, 'a');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7) % 26);
    const fs::path target = folder / ("target-" + std::to_string(size) + ".md");
    const fs::path base_target = folder / ("baseline-" + std::to_string(size) + ".md");
    // Both targets exist before timing starts: every measured write is an overwrite.
    check(static_cast<bool>(kivo::atomic_write_bytes(root, target, bytes)), "prepare");
    baseline_write(folder, base_target, bytes, -1);
    std::vector<double> atomic_samples, baseline_samples;
    for (int i = 0; i < runs; ++i) {
      bytes[static_cast<std::size_t>(i) % size] ^= 1;  // new content every time
      auto t0 = Clock::now();
      auto ok = kivo::atomic_write_bytes(root, target, bytes);
      auto t1 = Clock::now();
      if (!ok) {
        std::fprintf(stderr, "write failed: %s\n", ok.error().message.c_str());
        return 1;
      }
      baseline_write(folder, base_target, bytes, i);
      auto t2 = Clock::now();
      atomic_samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      baseline_samples.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    Figures a = summarise(atomic_samples), b = summarise(baseline_samples);
    std::string label = size <= 4096 ? "4 KiB" : "1 MiB";
    if (confined) label += " confined";
    std::printf("%-16s %6d %14.1f %14.1f %14.1f %14.1f %8.2f %8.2f\n", label.c_str(), runs, a.median_us, a.p95_us,
                b.median_us, b.p95_us, a.median_us / b.median_us, a.p95_us / b.p95_us);
    if (confined && size <= 4096) confined_4k_ratio = a.median_us / b.median_us;
  }
  std::printf("ratio 4 KiB save (confined, as the product saves) / floor: %.2f (goal <= 1.30)\n", confined_4k_ratio);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
