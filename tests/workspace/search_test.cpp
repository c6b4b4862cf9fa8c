// Content search: the lower-casing against ICU's full lowercase mapping, the matching rule against
// answers worked out with the page's `toLowerCase`, and the scans on their own thread (superseded,
// cancelled, never holding up the main thread), through the command table.
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include "commands/command_table.hpp"
#include "support/temp_dir.hpp"
#include "support/test_platform.hpp"
#include "workspace/search.hpp"
#include "workspace/workspace.hpp"

namespace kivo {
namespace {

using namespace std::chrono_literals;

// ICU's own full lowering of a whole UTF-8 text (root locale), through UTF-16.
std::string icu_lower(const std::string& utf8) {
  UErrorCode status = U_ZERO_ERROR;
  // UTF-8 never needs fewer bytes than UTF-16 needs units, so the input size plus a small margin
  // is enough room.
  std::u16string wide(utf8.size() + 4, u'\0');
  int32_t length = 0;
  u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &length, utf8.data(),
                static_cast<int32_t>(utf8.size()), &status);
  wide.resize(static_cast<std::size_t>(length));
  // Lowering can lengthen a text, as when İ becomes i followed by a combining dot, so the buffer
  // is larger than the input and is cut to the reported length afterwards.
  std::u16string lower(wide.size() * 3 + 4, u'\0');
  // ICU functions return at once when the status handed in already holds a failure, so each call
  // starts from a clear one.
  status = U_ZERO_ERROR;
  length = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(),
                        static_cast<int32_t>(wide.size()), "", &status);
  lower.resize(static_cast<std::size_t>(length));
  // One UTF-16 unit takes at most three bytes in UTF-8; a surrogate pair takes four for its two
  // units.
  std::string out(lower.size() * 3 + 4, '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, lower.data(),
              static_cast<int32_t>(lower.size()), &status);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// Encodes one code point by hand, so the test input does not depend on the code under test.
// Surrogates are not rejected here, so the caller must leave them out.
std::string utf8_of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // The top bits go into the lead byte and the low six into the second: İ, U+0130, gives C4 B0.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Four bytes are needed beyond the basic plane: U+10400 gives F0 90 90 80, the Deseret capital
    // used in the table further down.
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

TEST(LowerCaseTest, EveryCodePointLowersAsIcuFullMapping) {
  // Between letters, so a capital sigma is not final, and at the end of a word, where it is.
  std::size_t checked = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not characters and have no valid UTF-8 form, so they are left out on both
    // sides of the comparison.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string text = "a" + utf8_of(c) + "b";
    // An ASSERT ends the loop at the first difference; otherwise one systematic mistake could
    // print a message for each of a million code points.
    ASSERT_EQ(lower_case(text), icu_lower(text)) << "code point U+" << std::hex << static_cast<unsigned>(c);
    ++checked;
  }
  // Guards against a loop that skips too much. The full range has 1,114,112 values, and without
  // the 2,048 surrogates 1,112,064 remain.
  EXPECT_GT(checked, 1'000'000u);
}

TEST(LowerCaseTest, ContextAndLengthChanges) {
  // The last row holds the characters directly outside the ASCII letter ranges, @ and [ around A
  // to Z and ` and { around a to z, which an off-by-one range test would change. The Ⱥ row grows
  // in length, so lowering cannot simply overwrite its input.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HELLO, World 123", "hello, world 123"},
      {"ΟΔΟΣ", "οδος"},                      // final sigma
      {"ΟΔΟΣ ΣΟΦΙΑ", "οδος σοφια"},          // final, then initial
      {"Σ", "σ"},                            // alone: not final
      {"İstanbul", "i\xCC\x87stanbul"},      // two code points
      {"GROẞE \u212A", "große k"},           // capital sharp s, Kelvin sign
      {"ȺBC", "ⱥbc"},                        // grows from two bytes to three
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret, outside the basic plane
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{", "abcdefghijklmnopqrstuvwxyz@[`{"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(lower_case(text), expected) << text;
    // Checked against ICU as well as the written answer, so a mistake in the table can be told
    // from a mistake in lower_case().
    EXPECT_EQ(lower_case(text), icu_lower(text)) << text;
  }
}

// Builds a file's bytes with a byte order mark in front. Ä, U+00C4, becomes C4 00 in little-endian
// order and 00 C4 in big-endian order, so the result can contain zero bytes and must be handled by
// length.
std::string utf16(const std::u16string& text, bool little_endian) {
  std::string bytes = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += little_endian ? low : high;
    bytes += little_endian ? high : low;
  }
  return bytes;
}

// Offers two ways in: search() goes through the command table and the service, while other tests
// drive DocumentSearch directly on root.
class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto repository = WorkspaceRepository::initialize(dir.path());
    ASSERT_TRUE(repository.has_value()) << repository.error().message;
    // Taken from the repository and not from dir, so the tests use the same resolved path as the
    // rest of the workspace code.
    root = repository->root();
    ASSERT_TRUE(service.set_root(root, platform).has_value());
  }

  // Each file isolates one trait of the rule: letter case, sharp s, final sigma, a letter that
  // lowers to two code points, or the text encoding.
  void write_documents() {
    dir.write("Notes/anger.md", "Voller ÄRGER heute");
    dir.write("Notes/calm.md", "kein ärger");
    dir.write("Notes/istanbul.md", "İstanbul trip");
    dir.write("Notes/idea.md", "idea");
    dir.write("Notes/strasse.md", "Die Straße");
    dir.write("Notes/STRASSE caps.md", "DIE STRASSE");
    dir.write("Notes/capital sharp.md", "GROẞE");
    dir.write("Notes/greek final.md", "ΟΔΟΣ");
    dir.write("Notes/greek start.md", "ΣΟΦΙΑ");
    dir.write("Notes/kelvin.md", "300 \u212A");
    dir.write("Notes/utf16le.txt", utf16(u"ÄRGER im Büro", true));
    dir.write("Notes/utf16be.txt", utf16(u"İzmir", false));
    dir.write("Notes/bom.md", "\xEF\xBB\xBFStraße");
    // Never matched: not decodable, not a document, or internal.
    dir.write("Notes/latin1.md", "\xC4rger i k \xDF");
    // After the byte order mark come three bytes, which is not a whole number of 16-bit units. The
    // literal is split because FE followed directly by "abc" would be read as one long hex escape,
    // and the length is given explicitly.
    dir.write("Notes/odd.txt", std::string("\xFF\xFE" "abc", 5));
    // This and the hidden file contain text that several queries look for, so a scan that ignored
    // the extension or the internal folder would return extra paths.
    dir.write("Notes/picture.png", "ärger i k ß");
    dir.write(".kivo-daily/hidden.md", "ärger i k ß");
  }

  // Runs the command through the table as the window does, waiting for its answer.
  Reply search(const std::string& query) {
    // The reply arrives through a callback, possibly from another thread. The promise hands it
    // back to the test thread.
    std::promise<Reply> answer;
    auto future = answer.get_future();
    CommandContext context{service, platform};
    command_table().invoke_async("search_workspace_files", Json{{"query", query}}, context,
                                 [&answer](Reply reply) { answer.set_value(std::move(reply)); });
    // A reply that never comes turns into an error text after 20 seconds, so the test fails with a
    // message instead of hanging.
    if (future.wait_for(20s) != std::future_status::ready) return std::unexpected(std::string("no answer"));
    return future.get();
  }

  // Members are destroyed in reverse order, so the service goes before the platform it was given
  // and before the folder is removed.
  test::TempDir dir;
  test::TestPlatform platform;
  WorkspaceService service;
  stdfs::path root;
};

// Both sides are lowered and then compared as plain text, with no further folding. So ẞ finds ß
// but "ss" does not, and "οδοσ" finds nothing because the last letter of ΟΔΟΣ lowers to ς. İ
// lowers to i plus a combining dot, which is why the query "i" finds it too.
TEST_F(SearchTest, MatchesWhatThePageRuleMatches) {
  write_documents();
  // Worked out with the page's rule: files whose content.toLowerCase() includes query.toLowerCase().
  const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
      {"ÄRGER", {"Notes/anger.md", "Notes/calm.md", "Notes/utf16le.txt"}},
      {"ärger", {"Notes/anger.md", "Notes/calm.md", "Notes/utf16le.txt"}},
      {"İ", {"Notes/istanbul.md", "Notes/utf16be.txt"}},
      {"i\xCC\x87", {"Notes/istanbul.md", "Notes/utf16be.txt"}},
      {"i", {"Notes/STRASSE caps.md", "Notes/calm.md", "Notes/idea.md", "Notes/istanbul.md", "Notes/strasse.md",
             "Notes/utf16be.txt", "Notes/utf16le.txt"}},
      {"ß", {"Notes/bom.md", "Notes/capital sharp.md", "Notes/strasse.md"}},
      {"ẞ", {"Notes/bom.md", "Notes/capital sharp.md", "Notes/strasse.md"}},
      {"ss", {"Notes/STRASSE caps.md"}},
      {"σ", {"Notes/greek start.md"}},
      {"ς", {"Notes/greek final.md"}},
      {"οδος", {"Notes/greek final.md"}},
      {"οδοσ", {}},
      {"k", {"Notes/calm.md", "Notes/kelvin.md"}},
      {"K", {"Notes/calm.md", "Notes/kelvin.md"}},
      {"büro", {"Notes/utf16le.txt"}},
      {"zmir", {"Notes/utf16be.txt"}},
      {"nothing", {}},
  };
  for (const auto& [query, expected] : table) {
    Reply reply = search(query);
    ASSERT_TRUE(reply.has_value()) << query << ": " << reply.error();
    // The order counts as well: "STRASSE caps" comes before "calm" because capitals sort ahead of
    // small letters by byte value.
    EXPECT_EQ(reply->get<std::vector<std::string>>(), expected) << query;
  }
}

TEST_F(SearchTest, FailuresAreOneText) {
  CommandContext context{service, platform};
  // Cancelling while no search is running is a success with a null answer, so the window may send
  // it at any moment.
  Reply cancelled = command_table().invoke("cancel_workspace_search", Json::object(), context);
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_TRUE(cancelled->is_null());
  std::promise<Reply> answer;
  // A missing argument is reported through the callback like any other answer, and the text has to
  // mention the argument's name.
  command_table().invoke_async("search_workspace_files", Json::object(), context,
                               [&answer](Reply reply) { answer.set_value(std::move(reply)); });
  Reply reply = answer.get_future().get();
  ASSERT_FALSE(reply.has_value());
  EXPECT_NE(reply.error().find("query"), std::string::npos) << reply.error();

  // This service has never been given a root, so the search must answer with an error and not scan
  // anything.
  WorkspaceService idle;
  CommandContext none{idle, platform};
  std::promise<Reply> inactive;
  command_table().invoke_async("search_workspace_files", Json{{"query", "x"}}, none,
                               [&inactive](Reply reply) { inactive.set_value(std::move(reply)); });
  Reply no_workspace = inactive.get_future().get();
  ASSERT_FALSE(no_workspace.has_value());
  EXPECT_EQ(no_workspace.error(), "No Workspace is active.");
}

// A file system whose reads of one file wait until the test opens the gate.
class GatedReads : public FileSystem {
 public:
  // Compares file names only, so a file of that name in any folder is held. Real work is passed on
  // to the POSIX file system.
  explicit GatedReads(std::string name) : name_(std::move(name)), inner_(posix_file_system()) {}
  // The flag is changed under the lock so that a reader between its check and its wait cannot miss
  // it. The gate stays open afterwards, and later reads pass straight through.
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  // Returns true at once if the reader has already arrived, because the flag is kept, and false if
  // the deadline passes first.
  bool wait_until_reached(std::chrono::milliseconds deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [this] { return reached_; });
  }

  // Announces the arrival before waiting, which lets a test act while the read is in progress.
  // notify_all is needed because waiters for both flags share one condition variable. The lock
  // ends with the block, so the real read runs without it.
  Result<std::string> read_file(const stdfs::path& path) override {
    if (path.filename() == name_) {
      std::unique_lock lock(mutex_);
      reached_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
    }
    return inner_->read_file(path);
  }
  // The remaining operations are forwarded unchanged, so other file work goes on while the chosen
  // read is held.
  Result<FileHandle> create_exclusive(const stdfs::path& p, std::uint32_t m) override { return inner_->create_exclusive(p, m); }
  Result<std::size_t> write(FileHandle f, const char* d, std::size_t s) override { return inner_->write(f, d, s); }
  Status sync(FileHandle f) override { return inner_->sync(f); }
  Status close(FileHandle f) override { return inner_->close(f); }
  Status sync_directory(const stdfs::path& p) override { return inner_->sync_directory(p); }
  Result<FileStat> stat(const stdfs::path& p) override { return inner_->stat(p); }
  Result<FileStat> lstat(const stdfs::path& p) override { return inner_->lstat(p); }
  Result<std::vector<DirEntry>> list_directory(const stdfs::path& p) override { return inner_->list_directory(p); }
  Result<std::vector<DirEntryMetadata>> list_directory_metadata(
      const stdfs::path& p, const std::function<bool(const DirEntry&)>& wanted) override {
    return inner_->list_directory_metadata(p, wanted);
  }
  Result<stdfs::path> canonicalize(const stdfs::path& p) override { return inner_->canonicalize(p); }
  Status rename(const stdfs::path& a, const stdfs::path& b) override { return inner_->rename(a, b); }
  Status rename_no_replace(const stdfs::path& a, const stdfs::path& b) override { return inner_->rename_no_replace(a, b); }
  Status copy_file(const stdfs::path& a, const stdfs::path& b) override { return inner_->copy_file(a, b); }
  Status remove_file(const stdfs::path& p) override { return inner_->remove_file(p); }
  Status create_directories(const stdfs::path& p) override { return inner_->create_directories(p); }
  Status create_directory(const stdfs::path& p) override { return inner_->create_directory(p); }

 private:
  std::string name_;
  std::shared_ptr<FileSystem> inner_;
  // Guards reached_ and open_, which the reading thread and the test thread both use.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool open_ = false;
};

TEST_F(SearchTest, NewerSearchSupersedesAndTheMainThreadIsNeverHeld) {
  // Each of these files matches "plan", so the empty path list expected from the superseded search
  // shows that partial hits are dropped.
  for (int i = 0; i < 20; ++i) dir.write("Notes/n" + std::to_string(i) + ".md", "plan " + std::to_string(i));
  dir.write("Notes/a-gate.md", "plan gate");
  auto gate = std::make_shared<GatedReads>("a-gate.md");
  // Declared before the search object, so that object is destroyed first and the replaced file
  // system outlives it.
  ScopedFileSystem installed(gate);

  DocumentSearch search(1);
  std::promise<DocumentSearch::Outcome> first, second;
  search.start(root, "plan", [&first](DocumentSearch::Outcome outcome) { first.set_value(std::move(outcome)); });
  // Waits until the first scan is inside its read. Without this the second search could start
  // before the first had opened a file, and the test would not cover a running scan.
  ASSERT_TRUE(gate->wait_until_reached(10s));

  // While the scan waits on a read, commands on this thread are answered at once.
  CommandContext context{service, platform};
  // Only reads of a-gate.md wait, so this save and the read after it must finish although the scan
  // is still blocked.
  Reply saved = command_table().invoke(
      "save_workspace_file", Json{{"relativePath", "Notes/new.md"}, {"content", "plan new"}, {"force", false}}, context);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  Reply read = command_table().invoke("read_workspace_file", Json{{"relativePath", "Notes/n3.md"}}, context);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ((*read)["content"], "plan 3");

  // Started while the gate is still closed, so the first scan is certain to be unfinished when the
  // newer one replaces it.
  search.start(root, "gate", [&second](DocumentSearch::Outcome outcome) { second.set_value(std::move(outcome)); });
  gate->open();
  auto first_future = first.get_future();
  // A replaced search still has to answer. A promise takes a single value, so a callback that ran
  // twice would throw.
  ASSERT_EQ(first_future.wait_for(10s), std::future_status::ready);
  DocumentSearch::Outcome superseded = first_future.get();
  EXPECT_TRUE(superseded.superseded);
  EXPECT_TRUE(superseded.paths.empty());

  auto second_future = second.get_future();
  ASSERT_EQ(second_future.wait_for(10s), std::future_status::ready);
  DocumentSearch::Outcome done = second_future.get();
  EXPECT_FALSE(done.superseded);
  // Only the gated file contains the word "gate"; new.md, saved during the scan, holds "plan new"
  // and must not appear.
  EXPECT_EQ(done.paths, std::vector<std::string>{"Notes/a-gate.md"});
}

TEST_F(SearchTest, CancelStopsTheRunningScan) {
  dir.write("Notes/a-gate.md", "plan");
  dir.write("Notes/b.md", "plan");
  auto gate = std::make_shared<GatedReads>("a-gate.md");
  ScopedFileSystem installed(gate);
  DocumentSearch search(1);
  std::promise<DocumentSearch::Outcome> first;
  search.start(root, "plan", [&first](DocumentSearch::Outcome outcome) { first.set_value(std::move(outcome)); });
  ASSERT_TRUE(gate->wait_until_reached(10s));
  // Cancelled while the read is held, so both matching files are still undecided. The callback
  // must run all the same and report the search as superseded.
  search.cancel();
  gate->open();
  auto future = first.get_future();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(future.get().superseded);
}

TEST_F(SearchTest, ManyDocumentsOnSeveralThreadsKeepListingOrder) {
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    // Starting at 1000 gives each number four digits, so name order equals creation order; with
    // plain numbers f10 would sort before f2.
    const std::string name = "Areas/f" + std::to_string(1000 + i) + ".md";
    // Every seventh file is a hit, from 0 to 294, which makes 43 of 300. The others say "zurich"
    // without the umlaut, so a match that ignored accents would return them too.
    const bool hit = i % 7 == 0;
    dir.write(name, hit ? "x ZÜRICH y" : "x zurich y");
    if (hit) expected.push_back(name);
  }
  DocumentSearch search(4);
  std::promise<DocumentSearch::Outcome> answer;
  search.start(root, "zürich", [&answer](DocumentSearch::Outcome outcome) { answer.set_value(std::move(outcome)); });
  auto future = answer.get_future();
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  // Compared in order: documents may finish in a different sequence than they were listed, but the
  // answer must follow the listing.
  EXPECT_EQ(future.get().paths, expected);
}

}  // namespace
}  // namespace kivo
