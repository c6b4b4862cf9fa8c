// Throughput of decode_text followed by hash_bytes (what a read reports: text and revision) on
// 1 MiB of UTF-8 text mixing ASCII with two-, three- and four-byte characters.
//
//   decode_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "workspace/text.hpp"

// Repeats six text fragments up to 1 MiB, then in each round decodes that text and hashes the same
// raw bytes, reading the clock before, between and after the two calls. A round that fails to
// decode, or reports an encoding other than UTF-8, ends the run with exit code 1. The medians over
// the rounds are printed as times and as throughput.
int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  const std::string pieces[] = {"Daily note line with plain words. ", "caf\xC3\xA9 ", "\xE2\x82\xAC 12 ",
                                "\xE6\x97\xA5\xE8\xA8\x98 ", "\xF0\x9F\x98\x80 ", "- [ ] task\n"};
  std::string text;
  const std::size_t size = std::size_t{1} << 20;
  // The index varies the order of the pieces: i = 0 to 5 picks 0, 5, 4, 4, 3, 2.
  for (std::size_t i = 0; text.size() < size; ++i) text += pieces[(i * 5 + i / 3) % 6];
  // Cut at a character boundary at or below 1 MiB.
  std::size_t cut = std::min(size, text.size());
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // A cut that fell on the last byte of E2 82 AC has moved back to E2, so the whole character
  // goes.
  text.resize(cut);

  using Clock = std::chrono::steady_clock;
  std::vector<double> decode_ms, hash_ms, both_ms;
  std::size_t sink = 0;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    auto decoded = kivo::decode_text(text);
    auto t1 = Clock::now();
    std::string revision = kivo::hash_bytes(text);
    auto t2 = Clock::now();
    if (!decoded || decoded->encoding != "utf-8") {
      std::fprintf(stderr, "decode failed\n");
      return 1;
    }
    // Using both results keeps the calls from being optimised away.
    sink += decoded->text.size() + revision.size();
    decode_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    hash_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    both_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double mib = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  std::printf("decode_text + hash_bytes on %.3f MiB of UTF-8, %d rounds (medians)\n", mib, rounds);
  std::printf("decode_text: %8.3f ms  %9.1f MiB/s\n", median(decode_ms), mib / (median(decode_ms) / 1000));
  std::printf("hash_bytes:  %8.3f ms  %9.1f MiB/s\n", median(hash_ms), mib / (median(hash_ms) / 1000));
  std::printf("both:        %8.3f ms  %9.1f MiB/s\n", median(both_ms), mib / (median(both_ms) / 1000));
  return sink == 0 ? 1 : 0;
}
