#pragma once
// Content search over the Workspace's documents, matching exactly what the page's own rule matches:
// a document matches when its lower-cased text contains the lower-cased query, where lower-casing is
// the page's `toLowerCase` (Unicode's full lowercase mapping, the same for every locale, with the
// final-sigma rule). Documents that cannot be read or decoded are skipped; UTF-16 documents are
// searched by their text.
//
//   DocumentSearch search;
//   search.start(root, "Ärger", [](DocumentSearch::Outcome outcome) { ... });  // any thread
//   search.start(root, "ärger 2", ...);  // the first scan stops and answers "superseded"
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/error.hpp"
#include "platform/file_system.hpp"

namespace kivo {

// `utf8` lower-cased as the page's `toLowerCase` does. `utf8` must be valid UTF-8.
std::string lower_case(std::string_view utf8);
// Appends the lower-cased form of `utf8` (valid UTF-8) to `out`.
void append_lower_case(std::string_view utf8, std::string& out);

// Whether the file `bytes`, decoded like a document read (UTF-8 with or without a byte-order mark,
// UTF-16 by its mark), lower-cased, contains `lowered_query`. Bytes that do not decode never match.
// `scratch` is reused between calls to avoid allocations.
bool document_matches(std::string_view bytes, std::string_view lowered_query, std::string& scratch);

// Scans every listed document below the canonical `root` (the rules of the document listing) with
// up to `workers` threads and answers the matching relative paths in listing order. Answers nothing
// as soon as `stopped()` turns true (checked before each document). A failure of the listing walk is
// the failure; a document that cannot be read is skipped.
Result<std::optional<std::vector<std::string>>> search_documents(const stdfs::path& root, std::string_view query,
                                                                 const std::function<bool()>& stopped,
                                                                 unsigned workers);

// One content scan at a time, off the caller's thread. A newer `start` or a `cancel` stops the scan
// that is running (it answers `superseded`); its result is never delivered. Thread-safe. The
// destructor stops the running scan and waits for its thread.
class DocumentSearch {
 public:
  struct Outcome {
    bool superseded = false;           // a newer scan or a cancel replaced this one
    std::vector<std::string> paths;    // the matches in listing order, when not superseded
    std::optional<std::string> error;  // the listing's failure text
  };
  using Done = std::function<void(Outcome)>;

  explicit DocumentSearch(unsigned workers = 0);  // 0: one per processor, at most 8
  ~DocumentSearch();
  DocumentSearch(const DocumentSearch&) = delete;
  DocumentSearch& operator=(const DocumentSearch&) = delete;

  // Starts scanning `root` for `query`; `done` is called exactly once, on the search's thread (or
  // on the caller's thread when this call supersedes a scan that had not begun).
  void start(stdfs::path root, std::string query, Done done);
  // Stops the running scan, if any.
  void cancel();

 private:
  struct Job {
    std::uint64_t generation = 0;
    stdfs::path root;
    std::string query;
    Done done;
  };
  void run();

  unsigned workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Job> pending_;
  bool stopping_ = false;
  std::atomic<std::uint64_t> generation_{0};
  std::thread thread_;
};

}  // namespace kivo
