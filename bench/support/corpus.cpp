/*
 * Builds a synthetic Workspace on disk from a seed and returns the lists a benchmark needs to find
 * its files again. Generation runs in a fixed order: repository set-up, daily notes, folders,
 * documents, then the board. Notes draw from their own stream, seeded by date, while folders,
 * documents and tasks share one stream, so an extra draw in an earlier step changes what follows
 * it. Notes and documents pass through one Markdown builder and one writer that adds up their
 * bytes. Failures surface as exceptions.
 */
#include "corpus.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "workspace/workspace.hpp"

namespace kivo::bench {

namespace fs = std::filesystem;

namespace {

// A small deterministic generator (splitmix64): the standard distributions are not guaranteed to
// give the same numbers on every standard library, this is.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // The state moves by a fixed step and the output is scrambled from a copy, so the sequence
  // depends on the seed alone. Unsigned arithmetic wraps, which the algorithm relies on.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. Zero is answered without a draw, which avoids a division by zero and leaves
  // the stream where it was.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& items) { return items[below(N)]; }

 private:
  std::uint64_t state_;
};

std::uint64_t mix(std::uint64_t seed, std::string_view text) {
  // FNV-1a over the text, folded with the seed: a per-file stream independent of file order.
  std::uint64_t h = 1469598103934665603ull ^ seed;
  // Reading bytes as unsigned char keeps those above 0x7F from being sign-extended, so non-ASCII
  // text hashes the same whether plain char is signed or not.
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Words are picked by index, so reordering, adding or removing entries changes the generated text.
// The non-ASCII entries put multi-byte UTF-8 into the corpus.
constexpr std::array<std::string_view, 24> kWords = {
    "plan",    "review",  "draft",   "meeting", "notes",   "budget", "garden",  "release",
    "invoice", "travel",  "reading", "focus",   "ideas",   "design", "call",    "project",
    "café",    "naïve",   "résumé",  "Zürich",  "straße",  "東京",   "日本語", "Ελληνικά"};

constexpr std::array<std::string_view, 12> kTopics = {
    "Weekly review", "Reading list", "Project Alpha", "Garden plan", "Travel ideas",
    "Budget 2025",   "Meeting notes", "Recipes",      "Café Zürich", "Books & films",
    "日本語の勉強",  "Release checklist"};

constexpr std::array<std::string_view, 8> kFolderNames = {"Projects", "Archive", "Research", "Journal",
                                                         "Work",     "Home",    "Reading",  "Ideas"};

std::string sentence(Random& random, std::size_t words) {
  std::string out;
  for (std::size_t i = 0; i < words; ++i) {
    if (i) out += ' ';
    std::string_view word = random.pick(kWords);
    // Capitalises ASCII first letters only: "plan" becomes "Plan", while "東京" is copied whole,
    // because changing the first byte of a multi-byte character would break the UTF-8.
    if (i == 0 && !word.empty() && word[0] >= 'a' && word[0] <= 'z') {
      out += static_cast<char>(word[0] - 'a' + 'A');
      out += word.substr(1);
    } else {
      out += word;
    }
  }
  out += '.';
  return out;
}

std::string markdown(Random& random, std::string_view title, std::size_t sections) {
  std::string out = "# " + std::string(title) + "\n\n";
  for (std::size_t s = 0; s < sections; ++s) {
    out += "## " + sentence(random, 2 + random.below(3));
    out.pop_back();  // headings without the full stop
    out += "\n\n" + sentence(random, 8 + random.below(12)) + " See [[" +
           std::string(random.pick(kTopics)) + "]] and [[" + std::string(random.pick(kTopics)) +
           "]].\n\n";
    // The count, 2 to 5 here, is drawn once in the loop's initialiser. Drawing it in the condition
    // would use up a number on every pass and change the odds.
    for (std::size_t i = 0, n = 2 + random.below(4); i < n; ++i) {
      out += "- " + sentence(random, 3 + random.below(6)) + "\n";
    }
    out += "\n";
    for (std::size_t i = 0, n = 1 + random.below(4); i < n; ++i) {
      out += random.below(2) ? "- [x] " : "- [ ] ";
      out += sentence(random, 2 + random.below(5)) + "\n";
    }
    out += "\n";
    if (random.below(3) == 0) out += "> " + sentence(random, 6) + " — *" + std::string(random.pick(kWords)) + "*\n\n";
  }
  return out;
}

void write_file(const fs::path& path, std::string_view bytes, std::uint64_t& total) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the test flushes buffered bytes, so a late write error is noticed too. The
  // stream keeps its failed state, so one check covers open, write and close, and the total grows
  // only after success.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
  total += bytes.size();
}

}  // namespace

// Converts to a day count, adds, and converts back, so month lengths and leap years come out
// right: "2024-02-28" plus 2 gives "2024-03-01". A negative count goes backwards.
std::string add_days(const std::string& date, long days) {
  using namespace std::chrono;
  int y = std::stoi(date.substr(0, 4));
  unsigned m = static_cast<unsigned>(std::stoi(date.substr(5, 2)));
  unsigned d = static_cast<unsigned>(std::stoi(date.substr(8, 2)));
  year_month_day start{year{y}, month{m}, day{d}};
  // Refuses well-formed but impossible dates such as 2025-02-30 before they are turned into a day
  // count.
  if (!start.ok()) throw std::invalid_argument("not a calendar date: " + date);
  year_month_day result{sys_days{start} + std::chrono::days{days}};
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(result.year()),
                static_cast<unsigned>(result.month()), static_cast<unsigned>(result.day()));
  return buffer;
}

// The text depends on the seed and date alone, not on how many notes exist, so a caller can
// rebuild one note without generating a corpus.
std::string corpus_note_text(std::uint64_t seed, const std::string& date) {
  Random random(mix(seed, date));
  return markdown(random, date, 1 + random.below(3));
}

Corpus generate_corpus(const fs::path& root, const CorpusOptions& options) {
  Corpus corpus;
  fs::create_directories(root);
  auto repository = WorkspaceRepository::initialize(root);
  if (!repository) throw std::runtime_error("cannot initialize " + root.string() + ": " + repository.error().message);
  corpus.root = repository->root();
  Random random(options.seed);

  for (std::size_t i = 0; i < options.notes; ++i) {
    std::string date = add_days(options.first_date, static_cast<long>(i));
    // For 2016-01-01 this gives Daily/2016/01/2016-01-01.md.
    fs::path path = corpus.root / "Daily" / date.substr(0, 4) / date.substr(5, 2) / (date + ".md");
    write_file(path, corpus_note_text(options.seed, date), corpus.bytes_written);
    // The move comes last because the path and the text above still need the date.
    corpus.dates.push_back(std::move(date));
  }

  // Folders: each new folder goes below one of the top folders or below an earlier folder that is
  // less than three levels deep, so the tree is both wide and nested.
  constexpr std::array<std::string_view, 3> kTops = {"Notes", "Areas", "Projects"};
  std::vector<std::pair<std::string, int>> folders;  // path, depth
  for (std::size_t i = 0; i < options.folders; ++i) {
    std::string parent;
    int depth = 1;
    // Two times in three an earlier folder is tried as parent. If that one is already at depth 3,
    // parent stays empty and the new folder goes below a top folder at depth 1.
    if (!folders.empty() && random.below(3) != 0) {
      const auto& candidate = folders[random.below(folders.size())];
      if (candidate.second < 3) {
        parent = candidate.first;
        depth = candidate.second + 1;
      }
    }
    if (parent.empty()) parent = std::string(kTops[random.below(kTops.size())]);
    // The running number keeps paths distinct even when parent and name repeat, as in "Areas/Ideas
    // 4" and "Areas/Ideas 9".
    std::string path = parent + "/" + std::string(random.pick(kFolderNames)) + " " + std::to_string(i + 1);
    fs::create_directories(corpus.root / path);
    folders.emplace_back(path, depth);
    corpus.folder_paths.push_back(path);
  }
  for (std::string_view top : kTops) fs::create_directories(corpus.root / top);

  for (std::size_t i = 0; i < options.documents; ++i) {
    // Without generated folders the documents go round the top folders in turn, and no random
    // number is used for the choice.
    std::string folder = folders.empty() ? std::string(kTops[i % kTops.size()])
                                         : folders[random.below(folders.size())].first;
    // The number makes the title, and so the file name, unique across the corpus; without it,
    // documents with the same topic in one folder would overwrite each other.
    std::string title = std::string(random.pick(kTopics)) + " " + std::to_string(i + 1);
    // About one document in ten gets the .txt ending; its content is still built as Markdown.
    bool text_file = random.below(10) == 0;
    std::string relative = folder + "/" + title + (text_file ? ".txt" : ".md");
    write_file(corpus.root / relative, markdown(random, title, 1 + random.below(4)), corpus.bytes_written);
    corpus.document_paths.push_back(std::move(relative));
  }

  constexpr std::array<std::string_view, 5> kStatuses = {"todo", "in_progress", "done", "important", "stopped"};
  constexpr std::array<std::string_view, 4> kColumns = {"col_todo", "col_doing", "col_done", "col_parking"};
  for (std::size_t i = 0; i < options.tasks; ++i) {
    Task task;
    task.id = "task-" + std::to_string(options.seed) + "-" + std::to_string(i + 1);
    task.title = sentence(random, 2 + random.below(4));
    task.note = random.below(2) ? sentence(random, 10) : std::string();
    task.owner_name = random.below(2) ? "Åsa Lindqvist" : "";
    task.owner_email = task.owner_name.empty() ? "" : "asa@example.org";
    // Status and column are drawn independently, so a task with status "done" may sit in
    // "col_todo".
    task.status = std::string(random.pick(kStatuses));
    task.column = std::string(random.pick(kColumns));
    task.sort_order = static_cast<double>(i);
    task.created_at = 1.7e12 + static_cast<double>(random.below(1'000'000'000));
    // Adding a non-negative offset keeps the update time from falling before the creation time.
    task.updated_at = task.created_at + static_cast<double>(random.below(1'000'000));
    corpus.tasks.push_back(std::move(task));
  }
  // The board is written once, after the whole list is built; its size is not added to
  // bytes_written.
  if (auto written = repository->write_board(corpus.tasks); !written) {
    throw std::runtime_error("cannot write the board: " + written.error().message);
  }
  return corpus;
}

}  // namespace kivo::bench
