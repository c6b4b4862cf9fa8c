/*
 * Tests the helpers behind saving a download and choosing a file: which addresses may be saved,
 * where the search for a start folder ends, how names are made usable, how a partial file becomes
 * the target, and how accept lists and chosen paths are rewritten. Most tests run a table of cases
 * and print the input or a label on failure, so a broken row can be found. The rules on text and
 * paths need no disk, while tests that need real files use their own TempDir.
 */
#include "app/download_logic.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kivo::shell {
namespace {

namespace fs = std::filesystem;

TEST(PageDownload, OnlyBlobsOfTheApplicationsOwnPageLeaveTheWindow) {
  struct Case {
    const char* uri;
    bool allowed;
  };
  // The slash after localhost matters: localhost.evil only begins with the same letters, and in
  // localhost@evil the part before the @ is a user name and evil is the host. An address with
  // nothing after the host is refused as well. The scheme matches in capitals too.
  for (const Case& c : std::vector<Case>{
           {"blob:kivo://localhost/5f1c2a0e-8a1b-4c7e-9d1e-0b2a3c4d5e6f", true},
           {"BLOB:kivo://localhost/5f1c", true},
           {"blob:kivo://localhost", false},
           {"blob:kivo://localhost.evil/5f1c", false},
           {"blob:kivo://localhost@evil/5f1c", false},
           {"blob:https://example.com/5f1c", false},
           {"blob:null/5f1c", false},
           {"kivo://localhost/assets/index.js", false},
           {"https://example.com/report.pdf", false},
           {"data:text/plain,hello", false},
           {"file:///etc/passwd", false},
           {"", false},
       }) {
    EXPECT_EQ(is_page_download(c.uri), c.allowed) << c.uri;
  }
}

TEST(DownloadStartFolder, ConfiguredDownloadsThenHomeDownloadsThenHome) {
  const fs::path home = "/home/ada";
  struct Case {
    const char* what;
    std::optional<fs::path> configured;
    std::optional<fs::path> home;
    std::set<fs::path> folders;  // what exists as a folder
    std::optional<fs::path> expected;
  };
  // In both relative rows the relative folder is listed as existing, so it is passed over for
  // being relative and not for being missing. With no usable home there is nothing to fall back
  // to, and the answer is empty even though /home/ada/Downloads exists.
  for (const Case& c : std::vector<Case>{
           {"the configured folder", "/home/ada/Téléchargements", home,
            {"/home/ada/Téléchargements", "/home/ada/Downloads", "/home/ada"}, "/home/ada/Téléchargements"},
           {"the configured folder may be home itself", "/home/ada", home, {"/home/ada", "/home/ada/Downloads"},
            "/home/ada"},
           {"a configured folder that is missing", "/home/ada/Gone", home, {"/home/ada/Downloads", "/home/ada"},
            "/home/ada/Downloads"},
           {"a relative configured folder", "Downloads", home, {"Downloads", "/home/ada"}, "/home/ada"},
           {"nothing configured", std::nullopt, home, {"/home/ada/Downloads", "/home/ada"}, "/home/ada/Downloads"},
           {"no Downloads folder", std::nullopt, home, {"/home/ada"}, "/home/ada"},
           {"no home folder either", std::nullopt, home, {}, std::nullopt},
           {"home unknown", std::nullopt, std::nullopt, {"/home/ada/Downloads"}, std::nullopt},
           {"a relative home", std::nullopt, fs::path("ada"), {"ada/Downloads", "ada"}, std::nullopt},
       }) {
    // The set takes the place of the disk. Paths are compared element by element, so a candidate
    // built with a trailing slash would not be found.
    auto is_folder = [&](const fs::path& path) { return c.folders.contains(path); };
    EXPECT_EQ(download_start_folder(c.configured, c.home, is_folder), c.expected) << c.what;
  }
}

TEST(DownloadStartFolder, LooksAtTheRealFileSystem) {
  test::TempDir dir;
  auto is_folder = [](const fs::path& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  };
  // The name exists but is a file, so the answer must be home itself. Once a real folder takes its
  // place, the same call answers Downloads.
  dir.write("Downloads", "a file, not a folder");
  EXPECT_EQ(download_start_folder(std::nullopt, dir.path(), is_folder), dir.path());
  fs::remove(dir / "Downloads");
  dir.mkdir("Downloads");
  EXPECT_EQ(download_start_folder(std::nullopt, dir.path(), is_folder), dir / "Downloads");
}

TEST(SuggestedFileName, KeepsOneUsableNameOfWhatThePageProposed) {
  struct Case {
    std::string proposed;
    std::string expected;
  };
  // Only the part after the last slash counts, so "folder/" leaves nothing and "dir/." leaves a
  // dot; both become "download". Spaces go at the ends but stay inside, control characters are
  // dropped without a replacement, and a leading dot is kept.
  for (const Case& c : std::vector<Case>{
           {"kivo-daily-board-2026-12-15.md", "kivo-daily-board-2026-12-15.md"},
           {"Notes/Meeting notes.md", "Meeting notes.md"},
           {"../../.bashrc", ".bashrc"},
           {"  spaced  .txt ", "spaced  .txt"},
           {std::string("tab\there\nnew\x7f.md"), "tabherenew.md"},
           {"Résumé ✓.md", "Résumé ✓.md"},
           {"", "download"},
           {"..", "download"},
           {"dir/.", "download"},
           {"folder/", "download"},
       }) {
    EXPECT_EQ(suggested_file_name(c.proposed), c.expected) << c.proposed;
  }
}

TEST(PartialFileTemplate, AHiddenNameBesideTheTargetThatStaysShortEnough) {
  // The partial file lies in the target's own folder, which normally puts both names on one file
  // system, as a rename needs.
  EXPECT_EQ(partial_file_template("/home/ada/Downloads/board.md"), fs::path("/home/ada/Downloads/.board.md.XXXXXX.part"));
  // The name has 190 + 8 * 2 = 206 bytes, of which 200 remain: the 190 letters and five of the
  // two-byte characters. With the leading dot and the 12-byte suffix that makes 213, below the
  // limit of 255.
  std::string long_name(190, 'a');
  long_name += "éééééééé";  // two bytes each: byte 200 falls inside one
  fs::path partial = partial_file_template(fs::path("/d") / long_name);
  std::string name = partial.filename().string();
  EXPECT_LE(name.size(), 255u);
  EXPECT_TRUE(name.ends_with(".XXXXXX.part"));
  std::string stem = name.substr(1, name.size() - 1 - std::string(".XXXXXX.part").size());
  EXPECT_EQ(stem.size(), 200u) << "cut after a whole character";
  EXPECT_TRUE(stem.ends_with("éééé"));
}

TEST(CommitDownload, TheChosenNameGetsTheWholeFileOrStaysAsItWas) {
  test::TempDir dir;
  struct Case {
    const char* what;
    std::optional<std::string> existing;  // what is at the target before
    bool replace;
    bool succeeds;
    std::string after;  // what is at the target after
  };
  for (const Case& c : std::vector<Case>{
           {"a new name", std::nullopt, false, true, "new bytes"},
           {"a new name, replace allowed", std::nullopt, true, true, "new bytes"},
           {"an existing file, replacing confirmed", "old bytes", true, true, "new bytes"},
           {"an existing file that was not confirmed", "old bytes", false, false, "old bytes"},
       }) {
    fs::path target = dir / "target.md";
    // The rows share one folder, so the previous row's target has to go first; removing a missing
    // file is no error.
    fs::remove(target);
    if (c.existing) dir.write("target.md", *c.existing);
    fs::path partial = dir.write(".target.md.abc123.part", "new bytes");
    auto committed = commit_download(partial, target, c.replace);
    EXPECT_EQ(committed.has_value(), c.succeeds) << c.what;
    if (!committed) {
      EXPECT_EQ(committed.error().message, "File exists") << c.what;
    }
    EXPECT_EQ(dir.read("target.md"), c.after) << c.what;
    // This holds for the refused row too: the partial file is removed whether or not the commit
    // succeeds.
    EXPECT_EQ(dir.list(), std::vector<std::string>{"target.md"}) << c.what << ": no partial file is left";
  }
}

TEST(CommitDownload, AFailureRemovesThePartialFileAndNamesTheReason) {
  test::TempDir dir;
  // Permission to replace covers files only. A folder at the target makes the commit fail, and the
  // folder stays.
  dir.mkdir("taken.md");
  fs::path partial = dir.write(".taken.md.abc123.part", "bytes");
  auto onto_folder = commit_download(partial, dir / "taken.md", true);
  ASSERT_FALSE(onto_folder);
  EXPECT_EQ(onto_folder.error().message, "Is a directory");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"taken.md"});

  // Here the partial file itself is missing; the failure must not leave an empty target behind.
  auto missing = commit_download(dir / ".gone.part", dir / "gone.md", false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory");
  EXPECT_FALSE(dir.exists("gone.md"));
}

TEST(DownloadFailureMessage, NamesTheFileAndTheSystemsReason) {
  // The sentence ends in exactly one full stop, whether or not the reason brings its own.
  EXPECT_EQ(download_failure_message("board.md", "No space left on device"),
            "“board.md” was not saved: No space left on device.");
  EXPECT_EQ(download_failure_message("board.md", "Permission denied."), "“board.md” was not saved: Permission denied.");
}

TEST(AcceptList, SplitsMediaTypesAndExtensions) {
  struct Case {
    std::string accept;
    AcceptList expected;
  };
  for (const Case& c : std::vector<Case>{
           {".md,.markdown,.txt,text/plain,text/markdown",
            {{"text/plain", "text/markdown"}, {".md", ".markdown", ".txt"}}},
           {".json,application/json", {{"application/json"}, {".json"}}},
           {" .MD , Text/Plain ,,.md, image/* ", {{"text/plain", "image/*"}, {".md"}}},
           {"", {}},
           {"audio, ., /, text/, /plain, a/b/c, .*, .m?d, .tar.gz", {{}, {".tar.gz"}}},
       }) {
    EXPECT_EQ(parse_accept_list(c.accept), c.expected) << c.accept;
  }
}

TEST(AcceptList, ExtensionsMatchInAnyLetterCase) {
  // Each letter becomes a bracket pair because glob patterns are case-sensitive; dots and digits
  // stand for themselves.
  EXPECT_EQ(extension_pattern(".md"), "*.[mM][dD]");
  EXPECT_EQ(extension_pattern(".tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
  EXPECT_EQ(extension_pattern(".mp3"), "*.[mM][pP]3");
}

TEST(FileChooserArgument, EscapesPercentSoThePageGetsTheExactPath) {
  EXPECT_EQ(file_chooser_argument("/home/ada/100% notes.md"), "/home/ada/100%25 notes.md");
  // Left as it is, %41 would be decoded to the letter A and name another file. Written as %2541 it
  // decodes back to %41. Spaces are left alone.
  EXPECT_EQ(file_chooser_argument("/home/ada/%41.md"), "/home/ada/%2541.md");
  EXPECT_EQ(file_chooser_argument("/plain/path.md"), "/plain/path.md");
}

}  // namespace
}  // namespace kivo::shell
