#pragma once
// A synthetic Workspace for benchmarks and large tests, the same bytes for the same options.
//
//   generate_corpus(root, CorpusOptions{.notes = 3650, .documents = 10000, .folders = 200,
//                                       .tasks = 100, .seed = 7});
//
// writes into `root` (created when missing; it should be empty):
//   - the internal folder with settings, migration state and a board of `tasks` tasks;
//   - `notes` daily notes at Daily/YYYY/MM/YYYY-MM-DD.md over consecutive dates from `first_date`;
//   - `documents` Markdown and text documents spread over `folders` nested folders below Notes/,
//     Areas/ and Projects/ (the four standard folders are created even when unused).
// Notes and documents are written directly (not through the crash-safe write protocol) so that
// large corpora are quick to make. Throws std::runtime_error when a file cannot be written.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "workspace/records.hpp"

namespace kivo::bench {

struct CorpusOptions {
  std::size_t notes = 0;
  std::size_t documents = 0;
  std::size_t folders = 0;  // document folders, nested up to three levels deep
  std::size_t tasks = 0;
  std::uint64_t seed = 1;
  std::string first_date = "2016-01-01";  // a valid YYYY-MM-DD date
};

struct Corpus {
  std::filesystem::path root;
  std::vector<std::string> dates;           // ascending
  std::vector<std::string> document_paths;  // relative, forward slashes, in creation order
  std::vector<std::string> folder_paths;    // relative document folders, forward slashes
  std::vector<Task> tasks;                  // the board as written
  std::uint64_t bytes_written = 0;          // notes and documents
};

Corpus generate_corpus(const std::filesystem::path& root, const CorpusOptions& options);

// The text of one daily note or document, for tests that want the content without the files.
std::string corpus_note_text(std::uint64_t seed, const std::string& date);

// The date `days` after a YYYY-MM-DD date (proleptic Gregorian calendar).
std::string add_days(const std::string& date, long days);

}  // namespace kivo::bench
