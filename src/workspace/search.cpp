// Content search. The lower-casing follows the page's `toLowerCase` (ICU's root-locale full
// lowercase mapping, which is also what the web view's own script engine uses): outside two code
// points the full mapping of a single character is its simple mapping, so most text is lowered one
// character at a time, ASCII eight bytes at a time. The two exceptions: U+0130 lowers to two code
// points, and a capital sigma lowers by its context (final sigma), so text holding one is lowered
// whole by ICU itself.
#include "workspace/search.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include "workspace/documents.hpp"
#include "workspace/text.hpp"

namespace kivo {
namespace {

// Finds the documents under a root whose lower-cased text contains the lower-cased query. A single
// background thread takes the newest job, lists the documents and shares them out to scanning
// threads, which read, decode, lower and search one document each at a time. A generation counter
// ties this together: starting, cancelling or destroying raises it, and a scan whose own number no
// longer matches gives up. Callbacks run with the mutex released, so they may start or cancel a
// search themselves.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Eight ASCII bytes lower-cased at once: a byte gets 0x20 added exactly when it lies in A..Z. No
// byte carries into the next because every byte is below 0x80.
inline std::uint64_t lower_ascii_word(std::uint64_t word) {
  // Adding 0x3F sets a byte's high bit from 'A' up, and adding 0x25 sets it from '[' up, so the
  // two differ only for A..Z. For 'A' (0x41) the sums are 0x80 and 0x66; the differing high bit
  // shifted right by two is 0x20, giving 0x61. The OR equals an addition because capitals have
  // that bit clear.
  const std::uint64_t at_least_a = word + kOnes * (0x80 - 'A');
  const std::uint64_t above_z = word + kOnes * (0x7F - 'Z');
  return word | (((at_least_a ^ above_z) & kHighBits) >> 2);
}

// Returns the position after the last byte written; the caller must have left room for up to four
// bytes. U+0307, for instance, becomes CC 87.
inline char* put_utf8(char32_t c, char* out) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// ICU's own lowering of a whole text (root locale), for text whose result depends on context.
void append_icu_lower_case(std::string_view utf8, std::string& out) {
  // Opened at a thread's first use and closed when that thread ends, so a scan does not open one
  // for each document.
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapCloser>(ucasemap_open("", 0, &status));
  }();
  const std::size_t start = out.size();
  // Lower-casing grows UTF-8 text by at most half; one retry covers any surprise.
  std::size_t capacity = utf8.size() + utf8.size() / 2 + 16;
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.resize(start + capacity);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucasemap_utf8ToLower(map.get(), out.data() + start, static_cast<int32_t>(capacity), utf8.data(),
                             static_cast<int32_t>(utf8.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU reports the full length needed, so the second attempt has exactly enough
      // room. The missing terminator is then only a warning, which still counts as success below.
      capacity = static_cast<std::size_t>(length);
      continue;
    }
    // A failure cuts `out` back to what it held before the call.
    out.resize(U_SUCCESS(status) ? start + static_cast<std::size_t>(length) : start);
    return;
  }
  out.resize(start);
}

constexpr std::string_view kCapitalSigma = "\xCE\xA3";

bool has_byte_order_mark(std::string_view bytes) {
  return (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") ||
         (bytes.size() >= 2 && (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF"));
}

}  // namespace

void append_lower_case(std::string_view utf8, std::string& out) {
  // The pair CE A3 can only match at a character boundary, since CE is never a continuation byte.
  // One capital sigma anywhere sends the whole text to ICU, because its form depends on the
  // letters around it.
  if (utf8.find(kCapitalSigma) != std::string_view::npos) {
    append_icu_lower_case(utf8, out);
    return;
  }
  const std::size_t start = out.size();
  // Room for the worst growth, two bytes becoming three, as with U+0130. The loop below writes
  // through raw pointers with no bounds check and relies on this.
  out.resize(start + utf8.size() + utf8.size() / 2 + 8);
  char* write = out.data() + start;
  const char* read = utf8.data();
  const char* const end = read + utf8.size();
  while (read < end) {
    while (end - read >= 8) {
      std::uint64_t word;
      std::memcpy(&word, read, 8);
      // A word holding any non-ASCII byte is left unread; the code below takes one character from
      // it, then the outer loop tries eight bytes again.
      if (word & kHighBits) break;
      word = lower_ascii_word(word);
      std::memcpy(write, &word, 8);
      read += 8;
      write += 8;
    }
    // The word loop may have consumed the text exactly, and `*read` would then lie past the end.
    if (read >= end) break;
    const auto lead = static_cast<unsigned char>(*read);
    if (lead < 0x80) {
      *write++ = (lead >= 'A' && lead <= 'Z') ? static_cast<char>(lead + 0x20) : static_cast<char>(lead);
      ++read;
      continue;
    }
    char32_t c;
    int length;
    if (lead < 0xE0) {
      c = (lead & 0x1Fu) << 6;
      length = 2;
    } else if (lead < 0xF0) {
      c = (lead & 0x0Fu) << 12;
      length = 3;
    } else {
      c = (lead & 0x07u) << 18;
      length = 4;
    }
    if (end - read < length) break;  // cannot happen for valid UTF-8
    for (int i = 1; i < length; ++i) {
      // Each continuation byte adds six bits, highest first. C3 84 gives 0xC0 from the lead and 4
      // from the second byte: U+00C4, which lowers to U+00E4.
      c |= (static_cast<unsigned char>(read[i]) & 0x3Fu) << (6 * (length - 1 - i));
    }
    read += length;
    if (c == 0x130) {  // capital I with dot above: "i" and a combining dot above
      write = put_utf8(U'i', write);
      write = put_utf8(0x307, write);
    } else {
      write = put_utf8(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))), write);
    }
  }
  out.resize(static_cast<std::size_t>(write - out.data()));
}

std::string lower_case(std::string_view utf8) {
  std::string out;
  append_lower_case(utf8, out);
  return out;
}

bool document_matches(std::string_view bytes, std::string_view lowered_query, std::string& scratch) {
  std::string decoded;
  std::string_view text = bytes;
  if (has_byte_order_mark(bytes)) {
    auto result = decode_text(bytes);
    if (!result) return false;
    decoded = std::move(result->text);
    text = decoded;
  } else if (!is_utf8(bytes)) {
    return false;
  }
  // Tested after decoding, so an empty query matches each document that decodes and still rejects
  // the rest.
  if (lowered_query.empty()) return true;
  scratch.clear();
  append_lower_case(text, scratch);
  return ::memmem(scratch.data(), scratch.size(), lowered_query.data(), lowered_query.size()) != nullptr;
}

Result<std::optional<std::vector<std::string>>> search_documents(const stdfs::path& root, std::string_view query,
                                                                 const std::function<bool()>& stopped,
                                                                 unsigned workers) {
  if (!is_utf8(query)) return fail(ErrorKind::InvalidInput, "The search text is not valid text.");
  // An empty optional means stopped; a search that finds nothing answers an empty list instead.
  if (stopped()) return std::optional<std::vector<std::string>>{};
  auto listing = walk_supported_documents(root, {});
  if (!listing) return std::unexpected(listing.error());
  const std::string lowered = lower_case(query);
  const std::size_t count = listing->size();
  // Bytes rather than `vector<bool>`, whose packed bits could not be written from several threads
  // without a race.
  std::vector<unsigned char> matched(count, 0);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> halted{false};
  auto scan = [&] {
    std::string scratch;
    for (;;) {
      if (halted.load(std::memory_order_relaxed)) return;
      if (stopped()) {
        halted = true;
        return;
      }
      // Hands each index to exactly one thread. Relaxed order is enough because the results are
      // read only after the joins.
      const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
      if (index >= count) return;
      auto bytes = file_system().read_file(stdfs::path((*listing)[index].absolute));
      if (!bytes) continue;  // vanished or unreadable since the walk: skipped
      matched[index] = document_matches(*bytes, lowered, scratch) ? 1 : 0;
    }
  };
  // The calling thread scans too, hence the minus one: 8 workers and 3 documents give 2 helpers.
  // Both inner maximums keep the count at 1 or more, so the subtraction cannot wrap.
  const unsigned helpers =
      static_cast<unsigned>(std::min<std::size_t>(std::max(workers, 1u), std::max<std::size_t>(count, 1))) - 1;
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (unsigned i = 0; i < helpers; ++i) threads.emplace_back(scan);
  scan();
  for (auto& thread : threads) thread.join();
  // Asked once more so that a stop arriving after the last document still discards the matches.
  if (halted || stopped()) return std::optional<std::vector<std::string>>{};
  std::vector<std::string> paths;
  // Walking by index restores listing order, whichever thread finished first.
  for (std::size_t i = 0; i < count; ++i) {
    if (matched[i]) paths.push_back(std::move((*listing)[i].relative_path));
  }
  return std::optional<std::vector<std::string>>{std::move(paths)};
}

DocumentSearch::DocumentSearch(unsigned workers)
    : workers_(workers != 0 ? workers : std::clamp(std::thread::hardware_concurrency(), 1u, 8u)) {}

DocumentSearch::~DocumentSearch() {
  std::optional<Job> left;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Makes the running scan stop at its next check, so the join below need not wait for the
    // remaining documents.
    ++generation_;
    left = std::move(pending_);
    pending_.reset();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (left) left->done(Outcome{.superseded = true});
}

void DocumentSearch::start(stdfs::path root, std::string query, Done done) {
  std::optional<Job> replaced;
  {
    std::lock_guard lock(mutex_);
    const std::uint64_t generation = ++generation_;
    replaced = std::move(pending_);
    pending_ = Job{generation, std::move(root), std::move(query), std::move(done)};
    // The thread is created by the first search and reused afterwards; it blocks on the mutex
    // until this block ends.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_all();
  if (replaced) replaced->done(Outcome{.superseded = true});
}

void DocumentSearch::cancel() {
  std::optional<Job> replaced;
  {
    std::lock_guard lock(mutex_);
    // Raised even with nothing pending, since this is what stops a scan already running.
    ++generation_;
    replaced = std::move(pending_);
    pending_.reset();
  }
  if (replaced) replaced->done(Outcome{.superseded = true});
}

void DocumentSearch::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
      if (stopping_) return;
      job = std::move(*pending_);
      // A moved-from optional still holds a value, so without the reset the next wait would pass
      // at once with an emptied job.
      pending_.reset();
    }
    // If job 1 is running and a new start raises the counter to 2, this turns true for job 1. The
    // counter is atomic because it is read here without the mutex.
    auto stopped = [this, generation = job.generation] { return generation_.load() != generation; };
    auto result = search_documents(job.root, job.query, stopped, workers_);
    Outcome outcome;
    // Checked before the result, so a scan replaced just as it finished or failed reports neither
    // its paths nor its error.
    if (stopped() || (result && !*result)) {
      outcome.superseded = true;
    } else if (!result) {
      outcome.error = std::move(result.error().message);
    } else {
      outcome.paths = std::move(**result);
    }
    job.done(std::move(outcome));
  }
}

}  // namespace kivo
