// Documents in a real Workspace folder: listings, read, save, rename, delete and copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "support/test_platform.hpp"
#include "testing/fault_file_system.hpp"
#include "support/temp_dir.hpp"
#include "workspace/documents.hpp"
#include "workspace/text.hpp"
#include "workspace/workspace.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Runs document operations against a real folder tree on disk and compares whole answers, error
// texts and the files left behind. The fixture initializes a workspace under a temporary folder,
// and tests arrange files and links directly on disk before calling the repository, so the
// repository meets them as outside changes. The later tests send the same operations through the
// command table, where a service must first be given the root. Most refusals are followed by a
// look at the disk, since a refused operation must also leave the notes as they were.
const std::string kFileExists = "FILE_EXISTS|A note already exists at this path. It was not overwritten.";
// Where a message has a bar, a fixed code stands before it and the readable text after it. The
// tests compare the full string, so changing either half breaks them.
const std::string kExternalChange = "EXTERNAL_CHANGE|This file changed outside Kivo Daily.";
const std::string kNameTaken = "A note with this name already exists.";
const std::string kInternal = "Internal Kivo Daily files cannot be opened as notes.";
const std::string kUnsupported = "Only .md, .markdown, and .txt files are supported.";

// The workspace is temp/ws and the foreign folder is temp/outside, its sibling. A link from one to
// the other therefore really leaves the root while both stay inside the same temporary folder.
class Documents : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = WorkspaceRepository::initialize(temp / "ws");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test dereferences an
    // empty repo.
    ASSERT_TRUE(made) << made.error().message;
    // The root comes from the repository rather than from temp, so expected absolute paths are
    // built from the same form the repository uses.
    root = made->root();
    repo.emplace(*made);
    outside = temp.mkdir("outside");
  }
  // Writes past the repository, with no revision check and no name check. That is how tests plant
  // reserved names, internal files and edits made elsewhere. Several tests rely on missing parent
  // folders being created here.
  fs::path write(const std::string& relative, std::string_view bytes) const {
    return temp.write(fs::path("ws") / relative, bytes);
  }
  std::string read(const std::string& relative) const { return temp.read(fs::path("ws") / relative); }
  // A failed listing is recorded as a test failure and then returned as an empty vector. EXPECT is
  // used because the ASSERT macros return without a value and cannot stand in a function that
  // returns one.
  std::vector<std::string> listed() const {
    auto entries = repo->list_files();
    EXPECT_TRUE(entries) << entries.error().message;
    std::vector<std::string> paths;
    if (entries) {
      for (const auto& entry : *entries) paths.push_back(entry.relative_path);
    }
    return paths;
  }
  std::vector<std::string> recovery() const { return temp.list("ws/.kivo-daily/recovery"); }

  // Declared first so that it is destroyed last: members go in reverse order, and the repository
  // is gone before the folder it points to.
  TempDir temp;
  fs::path root;
  fs::path outside;
  std::optional<WorkspaceRepository> repo;
};

// Of the thirteen files written, eight are listed. Byte order puts '.' (0x2E) before capitals
// (from 0x41) and those before small letters (from 0x61), so B.md precedes a.txt. The test needs a
// case-sensitive file system, because b.md and B.md must be two files.
TEST_F(Documents, ListingIsInByteOrderWithHiddenFoldersAndWithoutTheInternalOne) {
  write("b.md", "bb");
  write("B.md", "B");
  write("a.txt", "a");
  write("A.markdown", "A");
  write("Notes/x.MD", "x");
  write(".hidden/h.md", "h");
  write("Daily/2026/01/2026-01-01.md", "day");
  write("Templates/t.md", "t");
  // On a case-sensitive disk this is a second folder beside the real internal one. It must be left
  // out as well, so the internal name is matched without regard to case.
  write(".KIVO-DAILY/y.md", "internal in other case");
  write(".kivo-daily/z.md", "internal");
  write("image.png", "png");
  write("README", "no extension");
  write("Notes/.md", "no stem, no extension");
  EXPECT_EQ(listed(), (std::vector<std::string>{".hidden/h.md", "A.markdown", "B.md",
                                                "Daily/2026/01/2026-01-01.md", "Notes/x.MD",
                                                "Templates/t.md", "a.txt", "b.md"}));
  auto entries = repo->list_files();
  ASSERT_TRUE(entries);
  // Index 4 is Notes/x.MD in the order checked above. The name keeps its capitals while the
  // extension is answered in lower case.
  const auto& x = (*entries)[4];
  EXPECT_EQ(x.name, "x.MD");
  EXPECT_EQ(x.extension, "md");
  EXPECT_EQ(x.size, 1u);
  ASSERT_TRUE(x.modified_at_ms.has_value());
  // The expected time is read from the file itself and put through the same millisecond
  // conversion, so the check does not depend on the clock.
  EXPECT_EQ(x.modified_at_ms, system_time_ms(*file_system().stat(root / "Notes/x.MD")));

  auto folders = repo->list_directories();
  ASSERT_TRUE(folders) << folders.error().message;
  // Areas holds no file and is still listed: folders are reported for themselves, not because a
  // document lies in them. Areas is there because initialization creates it.
  EXPECT_EQ(*folders, (std::vector<std::string>{".hidden", "Areas", "Daily", "Daily/2026", "Daily/2026/01",
                                                "Notes", "Templates"}));
  auto supported = repo->list_supported_files();
  ASSERT_TRUE(supported);
  EXPECT_EQ(*supported, listed());
}

// A new workspace has four starter folders but no supported document. Once they are removed the
// internal folder is all that remains, and it must not show up in the folder listing.
TEST_F(Documents, EmptyWorkspaceListsNothing) {
  EXPECT_TRUE(listed().empty());
  fs::remove_all(root / "Areas");
  fs::remove_all(root / "Notes");
  fs::remove_all(root / "Daily");
  fs::remove_all(root / "Templates");
  auto folders = repo->list_directories();
  ASSERT_TRUE(folders);
  EXPECT_TRUE(folders->empty());
}

// Each link here tries a different way to leave the root, repeat a folder or recurse without end.
// Only two documents may come out, and no linked folder may appear in the folder listing.
TEST_F(Documents, LinkedFoldersAreWalkedOnceAndLinksOutsideAreSkipped) {
  write("Notes/a.md", "a");
  temp.write("outside/o.md", "o");
  temp.write("outside/secret.md", "s");
  fs::create_symlink(outside, root / "outlink");
  fs::create_symlink(outside / "secret.md", root / "secret.md");
  fs::create_symlink(root / "Notes", root / "inlink");
  // This link points at the folder that contains it, and Areas/up points at the root. Without a
  // record of folders already visited, the walk would descend through them again and again.
  fs::create_symlink(root / "Notes", root / "Notes/loop");
  fs::create_symlink(root, root / "Areas/up");
  // Only folders are reduced to one visit. A link to a file inside the workspace is a document
  // under its own name, so a.md is listed twice: as Notes/a.md and as alias.md.
  fs::create_symlink(root / "Notes/a.md", root / "alias.md");
  write(".kivo-daily/cache/cached.md", "internal");
  // The link's own name looks harmless, so the internal folder has to be recognised by where the
  // link leads.
  fs::create_symlink(root / ".kivo-daily", root / "Areas/internal");
  EXPECT_EQ(listed(), (std::vector<std::string>{"Notes/a.md", "alias.md"}));
  auto folders = repo->list_directories();
  ASSERT_TRUE(folders) << folders.error().message;
  EXPECT_EQ(*folders, (std::vector<std::string>{"Areas", "Daily", "Notes", "Templates"}));
}

TEST_F(Documents, LinkToAFolderInsideListsTheRealPathOnce) {
  write("Areas/deep/inner/n.md", "n");
  // The link lies nearer the root than the folder it names, so a walk that kept whichever entry it
  // met first could answer shortcut/n.md.
  fs::create_symlink(root / "Areas/deep/inner", root / "shortcut");
  // The real folder is walked, so the file appears once, under its real path.
  EXPECT_EQ(listed(), (std::vector<std::string>{"Areas/deep/inner/n.md"}));
}

// A link leading outside is skipped, but one leading nowhere makes the whole listing fail with the
// system's text. The folder listing fails too, although the link would never have been an entry in
// it.
TEST_F(Documents, BrokenLinkFailsBothListings) {
  write("Notes/a.md", "a");
  fs::create_symlink(root / "Notes/gone.md", root / "Notes/dangling.md");
  auto files = repo->list_files();
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().message, "No such file or directory (os error 2)");
  auto folders = repo->list_directories();
  ASSERT_FALSE(folders);
  EXPECT_EQ(folders.error().message, "No such file or directory (os error 2)");
}

// Starting below the root changes which real folders count as covered. Archive is in the workspace
// but not below Daily, so its note is reached through the link and listed as Daily/archive/old.md.
TEST_F(Documents, WalkBelowOneFolderKeepsTheListingRules) {
  write("Daily/2024/03/2024-03-05.md", "note");
  write("Daily/2024/03/scan.pdf", "not a document");
  write("Archive/old.md", "archived");
  write("Notes/a.md", "a");
  write(".kivo-daily/cache/cached.md", "internal");
  temp.write("outside/o.md", "o");
  fs::create_symlink(root / "Archive", root / "Daily/archive");
  fs::create_symlink(root / ".kivo-daily", root / "Daily/internal");
  fs::create_symlink(outside, root / "Daily/outlink");
  fs::create_symlink(root / "Daily", root / "Daily/2024/loop");
  fs::create_symlink(root / "Notes/gone.md", root / "Notes/dangling.md");  // not below Daily

  auto walked = walk_supported_documents(root, "Daily");
  ASSERT_TRUE(walked) << walked.error().message;
  std::vector<std::string> paths;
  for (const auto& document : *walked) {
    paths.push_back(document.relative_path);
    // The absolute path is the root joined with the raw relative path, so a document found through
    // a link keeps the link in its path instead of the resolved target.
    EXPECT_EQ(fs::path(document.absolute), root / document.raw_relative);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"Daily/2024/03/2024-03-05.md", "Daily/archive/old.md"}));

  // The same kind of broken link did no harm under Notes, which this walk never enters. Below
  // Daily it fails the walk.
  fs::create_symlink(root / "Daily/gone.md", root / "Daily/2024/dangling.md");
  auto broken = walk_supported_documents(root, "Daily");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "No such file or directory (os error 2)");
  // A start folder that does not exist is an error, not an empty result.
  EXPECT_FALSE(walk_supported_documents(root, "Missing"));
}

// Writes 30 folders of 80 notes, 2400 in all, and gives each note as many bytes as the number in
// its name. A size attached to the wrong entry would then show.
TEST_F(Documents, LargeListingReportsAMetadataFailure) {
  for (int folder = 0; folder < 30; ++folder) {
    for (int n = 0; n < 80; ++n) {
      write("F" + std::to_string(folder) + "/n" + std::to_string(n) + ".md", std::string(n, 'x'));
    }
  }
  auto entries = repo->list_files();
  ASSERT_TRUE(entries) << entries.error().message;
  ASSERT_EQ(entries->size(), 2400u);
  EXPECT_TRUE(std::is_sorted(entries->begin(), entries->end(),
                             [](const auto& a, const auto& b) { return a.relative_path < b.relative_path; }));
  for (const auto& entry : *entries) {
    // Cuts the leading "n" and the trailing ".md", four characters together. For "n37.md" that is
    // substr(1, 2), giving 37, which must be the size.
    EXPECT_EQ(entry.size, std::stoul(entry.name.substr(1, entry.name.size() - 4))) << entry.relative_path;
  }

  auto faults = std::make_shared<FaultFileSystem>();
  auto installed = faults->install();
  // One failing stat among 2400 files must fail the whole listing. Returning the other 2399
  // entries would hide the problem from the caller.
  faults->fail(FsOp::Stat, EIO).on(root / "F17/n3.md");
  auto failed = repo->list_files();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Input/output error (os error 5)");
}

// One reserved name stops the complete listing instead of being left out. The message gives the
// file name without its folder.
TEST_F(Documents, ReservedNameInTheWorkspaceFailsTheListingWithItsName) {
  write("Notes/aux.md", "a");
  auto files = repo->list_files();
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().message, "Reserved file name is not allowed: aux.md");
}

// Each path goes through read, forced save and copy and must get the same message from all three,
// so force does not get past the path rules.
TEST_F(Documents, PathRefusalsTable) {
  temp.write("outside/o.md", "o");
  fs::create_symlink(outside, root / "outlink");
  // An empty path and one ending in a slash are refused for lacking a supported extension. In
  // "outlink/new/n.md" the folder "new" does not exist, so the check has to resolve the part that
  // does exist, the link, to notice that the path leaves the workspace.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"notes/.KIVO-DAILY/x.md", kInternal},
      {".kivo-daily/board.md", kInternal},
      {"a.pdf", kUnsupported},
      {"Notes/a", kUnsupported},
      {"Notes/", kUnsupported},
      {"", kUnsupported},
      {"../x.md", "Parent traversal and path prefixes are not allowed."},
      {"Notes/../../x.md", "Parent traversal and path prefixes are not allowed."},
      {"/etc/x.md", "Absolute paths are not allowed."},
      {"Notes/con.md", "Reserved file name is not allowed: con.md"},
      {"outlink/o.md", "Path resolves outside the active Workspace."},
      {"outlink/new/n.md", "Path resolves outside the active Workspace."},
  };
  for (const auto& [relative, message] : cases) {
    auto read = repo->read_file(relative);
    ASSERT_FALSE(read) << relative;
    EXPECT_EQ(read.error().message, message) << relative;
    auto saved = repo->save_file(relative, "x", std::nullopt, true);
    ASSERT_FALSE(saved) << relative;
    EXPECT_EQ(saved.error().message, message) << relative;
    auto copy = repo->save_file_copy(relative, "x");
    ASSERT_FALSE(copy) << relative;
    EXPECT_EQ(copy.error().message, message) << relative;
  }
  // The forced saves and copies named files behind the link, so the outside folder is checked for
  // both new entries and changed content.
  EXPECT_EQ(temp.list("outside"), std::vector<std::string>{"o.md"});
  EXPECT_EQ(temp.read("outside/o.md"), "o");
}

// A NUL byte inside a name would cut the path short at the system ("x\0.md" names "x"), so no
// operation may reach the shorter name: not a read, not a forced save, not an import.
TEST_F(Documents, NameWithANulByteReachesNoOtherFile) {
  write("Notes/x", "keep");
  // The length is given because the constructor for plain C strings stops at the NUL and would
  // build "Notes/x". The count is 6 for "Notes/", 1 for x, 1 for the NUL and 3 for ".md", making
  // 11.
  const std::string relative("Notes/x\0.md", 11);
  const std::string nul_message = "file name contained an unexpected NUL byte";

  auto opened = repo->read_file(relative);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "The note file does not exist.");
  // The second revision is the hash of what Notes/x really holds. If the name were cut short, that
  // revision would match and the save would look legitimate, so both forms are tried.
  const std::vector<std::optional<std::string>> revisions = {std::nullopt, hash_bytes("keep")};
  for (const auto& revision : revisions) {
    auto saved = repo->save_file(relative, "new", revision, true);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, nul_message);
  }
  auto copy = repo->save_file_copy(relative, "new");
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().message, nul_message);
  auto removed = repo->delete_file(relative);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message, "The note does not exist.");
  auto renamed = repo->rename_file(relative, "Notes/y.md");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().message, "The source note does not exist.");

  EXPECT_EQ(read("Notes/x"), "keep");
  EXPECT_EQ(temp.list("ws/Notes"), std::vector<std::string>{"x"});
  EXPECT_TRUE(recovery().empty());
}

// Follows one note through create, read, update, outside edit and forced save. The revision is the
// hash of the content, so the value returned by a save or a read can be handed straight to the
// next save.
TEST_F(Documents, RevisionRoundTrips) {
  // No revision and no force means create only. It succeeds while the path is free, making the
  // missing folders, and the identical call below is refused once the file exists.
  auto created = repo->save_file("Notes/New/Deep/plan.md", "first", std::nullopt, false);
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ(created->relative_path, "Notes/New/Deep/plan.md");
  EXPECT_EQ(created->revision, hash_bytes("first"));
  EXPECT_EQ(read("Notes/New/Deep/plan.md"), "first");

  auto again = repo->save_file("Notes/New/Deep/plan.md", "second", std::nullopt, false);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, kFileExists);

  // The doubled slash and the "." segment are removed, and the answer carries the normalized path.
  auto file = repo->read_file("Notes//New/./Deep/plan.md");
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(file->relative_path, "Notes/New/Deep/plan.md");
  EXPECT_EQ(file->content, "first");
  EXPECT_EQ(file->revision, *created->revision);
  EXPECT_EQ(file->encoding, "utf-8");
  EXPECT_TRUE(file->writable_as_utf8);
  EXPECT_TRUE(file->modified_at_ms.has_value());

  auto updated = repo->save_file("Notes/New/Deep/plan.md", "second", file->revision, false);
  ASSERT_TRUE(updated) << updated.error().message;
  EXPECT_EQ(updated->revision, hash_bytes("second"));

  write("Notes/New/Deep/plan.md", "edited elsewhere");
  // The revision passed is the hash of "second", but the disk now holds "edited elsewhere". The
  // hashes differ, so the save is refused and the outside edit survives.
  auto stale = repo->save_file("Notes/New/Deep/plan.md", "third", updated->revision, false);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message, kExternalChange);
  EXPECT_EQ(read("Notes/New/Deep/plan.md"), "edited elsewhere");

  // The same outdated revision passes once force is set. The outside edit is replaced, and the
  // answer names no recovery file.
  auto forced = repo->save_file("Notes/New/Deep/plan.md", "third", updated->revision, true);
  ASSERT_TRUE(forced) << forced.error().message;
  EXPECT_EQ(read("Notes/New/Deep/plan.md"), "third");
  EXPECT_FALSE(forced->recovery_path.has_value());
  EXPECT_FALSE(forced->deleted);
}

TEST_F(Documents, ByteOrderMarkFileIsReadOnly) {
  // A hex escape takes every hex digit that follows it. "\xBFhello" works because h is not one;
  // text starting with a letter from a to f would need a split literal.
  write("Notes/bom.md", "\xEF\xBB\xBFhello");
  auto file = repo->read_file("Notes/bom.md");
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(file->encoding, "utf-8-bom");
  EXPECT_FALSE(file->writable_as_utf8);
  EXPECT_EQ(file->content, "hello");
  // The revision is current and force is set, yet the save is refused: neither one overrides the
  // encoding rule. The mark is stripped from the content that is read but stays on disk.
  auto forced = repo->save_file("Notes/bom.md", "new", file->revision, true);
  ASSERT_FALSE(forced);
  EXPECT_EQ(forced.error().message,
            "ENCODING_CONVERSION_REQUIRED|This file uses utf-8-bom. It was not overwritten; explicit "
            "UTF-8 conversion is required.");
  EXPECT_EQ(read("Notes/bom.md"), "\xEF\xBB\xBFhello");
}

TEST_F(Documents, ReadingSomethingThatIsNoFile) {
  // A folder whose name ends in .md passes the extension check, so the read must also test the
  // file type. It gets the same answer as a missing file.
  fs::create_directories(root / "Notes/folder.md");
  for (const std::string relative : {"Notes/missing.md", "Notes/folder.md"}) {
    auto file = repo->read_file(relative);
    ASSERT_FALSE(file) << relative;
    EXPECT_EQ(file.error().message, "The note file does not exist.");
  }
}

TEST_F(Documents, RenameRefusals) {
  write("Notes/a.md", "a");
  write("Notes/B.md", "B");
  write("Notes/c.md", "c");
  // The name b.md is free on a case-sensitive disk, but B.md exists, and names differing only in
  // letter case count as taken. C.MD against c.md shows that this covers the extension too.
  const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> cases = {
      {{"Notes/a.md", "Notes/b.md"}, kNameTaken},
      {{"Notes/a.md", "Notes/B.md"}, kNameTaken},
      {{"Notes/a.md", "Notes/C.MD"}, kNameTaken},
      {{"Notes/missing.md", "Notes/d.md"}, "The source note does not exist."},
      {{"Notes/a.md", "Notes/a.pdf"}, kUnsupported},
      {{"Notes/a.md", "../a.md"}, "Parent traversal and path prefixes are not allowed."},
      {{".kivo-daily/settings.md", "Notes/s.md"}, kInternal},
  };
  for (const auto& [paths, message] : cases) {
    auto renamed = repo->rename_file(paths.first, paths.second);
    ASSERT_FALSE(renamed) << paths.first << " -> " << paths.second;
    EXPECT_EQ(renamed.error().message, message);
  }
  EXPECT_EQ(temp.list("ws/Notes"), (std::vector<std::string>{"B.md", "a.md", "c.md"}));
  EXPECT_EQ(read("Notes/a.md"), "a");
}

TEST_F(Documents, RenameMovesUnchanged) {
  write("Notes/a.md", "content");
  const auto before = fs::last_write_time(root / "Notes/a.md");
  // Both arguments normalize to the same path. This is a success that changes nothing, not a name
  // collision with itself.
  auto same = repo->rename_file("Notes/a.md", "Notes//a.md");
  ASSERT_TRUE(same) << same.error().message;
  EXPECT_EQ(*same, "Notes/a.md");
  EXPECT_EQ(read("Notes/a.md"), "content");

  // Changing only the letter case must be allowed, so the source file itself is not counted when
  // looking for a taken name.
  auto letter_case = repo->rename_file("Notes/a.md", "Notes/A.md");
  ASSERT_TRUE(letter_case) << letter_case.error().message;
  EXPECT_EQ(*letter_case, "Notes/A.md");

  auto moved = repo->rename_file("Notes/A.md", "Archive/2026/A.md");
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(*moved, "Archive/2026/A.md");
  EXPECT_EQ(read("Archive/2026/A.md"), "content");
  // An unchanged modification time shows that the file was moved as it is, not written again at
  // the new place.
  EXPECT_EQ(fs::last_write_time(root / "Archive/2026/A.md"), before);
  EXPECT_FALSE(temp.exists("ws/Notes/A.md"));
}

TEST_F(Documents, DeleteMovesToRecoveryAndAnswersItsPath) {
  write("Notes/a.md", "keep this");
  auto removed = repo->delete_file("Notes/a.md");
  ASSERT_TRUE(removed) << removed.error().message;
  // Only the start and the end of the name are checked, because the part between them is not fixed
  // by the test. The path is relative to the workspace, so it can be given to read() directly.
  EXPECT_TRUE(removed->starts_with(".kivo-daily/recovery/a.md.deleted.")) << *removed;
  EXPECT_TRUE(removed->ends_with(".bak")) << *removed;
  EXPECT_EQ(read(*removed), "keep this");
  EXPECT_EQ(listed(), std::vector<std::string>{});

  auto again = repo->delete_file("Notes/a.md");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "The note does not exist.");
}

// The suffix goes before the extension and the first copy has no number, so the sequence is
// (copy), (copy 2), (copy 3). The original is never touched.
TEST_F(Documents, ConflictCopiesTakeTheFirstFreeName) {
  write("Notes/Plan.md", "plan");
  auto first = repo->save_file_copy("Notes/Plan.md", "mine 1");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, "Notes/Plan (copy).md");
  auto second = repo->save_file_copy("Notes/Plan.md", "mine 2");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, "Notes/Plan (copy 2).md");
  auto third = repo->save_file_copy("Notes/Plan.md", "mine 3");
  ASSERT_TRUE(third);
  EXPECT_EQ(*third, "Notes/Plan (copy 3).md");
  EXPECT_EQ(read("Notes/Plan (copy 3).md"), "mine 3");
  EXPECT_EQ(read("Notes/Plan.md"), "plan");

  // Neither the folder nor the original exists here. The copy still gets its suffix instead of
  // taking the free original name, and the folder is created.
  auto gap = repo->save_file_copy("Other/Idea.txt", "idea");
  ASSERT_TRUE(gap) << gap.error().message;
  EXPECT_EQ(*gap, "Other/Idea (copy).txt");
}

// Finds an existing numbered copy by its content. The outer result tells whether the search worked
// and the inner optional whether a copy matched, hence the double dereference below.
TEST_F(Documents, MatchingImportCopy) {
  write("Notes/Plan.md", "plan");
  auto none = repo->matching_collision_copy(root / "Notes/Plan.md", "imported", "x");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  write("Notes/Plan (imported).md", "one");
  write("Notes/Plan (imported 2).md", "two");
  auto found = repo->matching_collision_copy(root / "Notes/Plan.md", "imported", "two");
  ASSERT_TRUE(found);
  EXPECT_EQ(**found, root / "Notes/Plan (imported 2).md");
  auto absent = repo->matching_collision_copy(root / "Notes/Plan.md", "imported", "three");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  // The search for "three" passes the first two copies, whose content differs, and now meets a
  // folder under the third name. That is a failed search, unlike the free name that ended it
  // before with no match.
  fs::create_directories(root / "Notes/Plan (imported 3).md");
  EXPECT_FALSE(repo->matching_collision_copy(root / "Notes/Plan.md", "imported", "three"));
}

// ---- through the command table -----------------------------------------------------------------

class DocumentCommands : public Documents {
 protected:
  // A new context is built for each call around the same service and platform, so an active
  // workspace set once stays active for the calls that follow.
  Reply call(const std::string& name, Json args = Json::object()) {
    CommandContext context{service, platform};
    return command_table().invoke(name, args, context);
  }
  test::TestPlatform platform;
  WorkspaceService service;
};

// The fixture has already created a workspace on disk, but the service has not been given its
// root. Commands depend on the service's active workspace, not on what exists in the folder.
TEST_F(DocumentCommands, NeedALiveWorkspace) {
  for (const std::string name : {"list_workspace_files", "list_workspace_directories", "list_supported_files"}) {
    auto answer = call(name);
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error(), "No Workspace is active.");
  }
  auto read = call("read_workspace_file", {{"relativePath", "a.md"}});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "No Workspace is active.");
}

TEST_F(DocumentCommands, RecordsInKeyOrder) {
  ASSERT_TRUE(service.set_root(root, platform));
  auto saved = call("save_workspace_file", {{"relativePath", "Notes/a.md"}, {"content", "hi"}, {"force", false}});
  ASSERT_TRUE(saved) << saved.error();
  // Comparing the dumped text fixes the key order and the spelling of the keys. A missing recovery
  // path must appear as null and not be left out.
  EXPECT_EQ(saved->dump(), R"({"relativePath":"Notes/a.md","revision":")" + hash_bytes("hi") +
                               R"(","recoveryPath":null,"deleted":false})");
  auto listed = call("list_workspace_files");
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  std::vector<std::string> keys;
  for (const auto& item : (*listed)[0].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"relativePath", "name", "extension", "size", "modifiedAtMs"}));
  EXPECT_EQ((*listed)[0]["size"], 2);

  auto read = call("read_workspace_file", {{"relativePath", "Notes/a.md"}});
  ASSERT_TRUE(read) << read.error();
  keys.clear();
  for (const auto& item : read->items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"relativePath", "content", "revision", "encoding", "writableAsUtf8",
                                            "modifiedAtMs"}));

  auto folders = call("list_workspace_directories");
  ASSERT_TRUE(folders);
  EXPECT_EQ(*folders, Json::parse(R"(["Areas","Daily","Notes","Templates"])"));
  auto supported = call("list_supported_files");
  ASSERT_TRUE(supported);
  EXPECT_EQ(*supported, Json::parse(R"(["Notes/a.md"])"));

  // Omitting expectedRevision is the same as null; omitting force is an argument failure.
  auto no_force = call("save_workspace_file", {{"relativePath", "Notes/b.md"}, {"content", "x"}});
  ASSERT_FALSE(no_force);
  EXPECT_NE(no_force.error().find("force"), std::string::npos);
  EXPECT_FALSE(temp.exists("ws/Notes/b.md"));
  auto with_null = call("save_workspace_file", {{"relativePath", "Notes/a.md"}, {"content", "x"},
                                                {"expectedRevision", nullptr}, {"force", false}});
  // Notes/a.md already exists, so a null revision without force leads to the create-only refusal,
  // just as an absent one would.
  ASSERT_FALSE(with_null);
  EXPECT_EQ(with_null.error(), kFileExists);

  auto renamed = call("rename_workspace_file", {{"from", "Notes/a.md"}, {"to", "Notes/c.md"}});
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(*renamed, Json("Notes/c.md"));
  auto copy = call("save_workspace_file_copy", {{"relativePath", "Notes/c.md"}, {"content", "other"}});
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(*copy, Json("Notes/c (copy).md"));
  // Deletes the renamed note, not its copy, so the recovery name starts with c.md.
  auto removed = call("delete_workspace_file", {{"relativePath", "Notes/c.md"}});
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_TRUE(removed->get<std::string>().starts_with(".kivo-daily/recovery/c.md.deleted."));
}

}  // namespace
}  // namespace kivo
