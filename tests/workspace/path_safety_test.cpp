/*
 * Exercises the path rules of a workspace, from purely textual checks on names, through targets
 * that lead across real symbolic links, to the probing and classification of whole folders. Most
 * tests walk a table and compare the entire error message, so a change of wording fails here as
 * well as a change of behaviour. Tests that touch the disk work inside a TempDir. Those that need
 * a system call to fail install a FaultFileSystem first, hold the returned handle in a local, and
 * only then call the function under test.
 */
#include "workspace/path_safety.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/fault_file_system.hpp"
#include "support/temp_dir.hpp"
#include "workspace/workspace.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Folds success and failure into one string, so a table needs a single column for the outcome and
// a failing row prints the message it actually got.
std::string message_of(const Status& status) { return status ? std::string("ok") : status.error().message; }

// ---- validate_relative_path ------------------------------------------------------------------

struct NameCase {
  std::string name;
  std::string expected;  // "ok" or the whole message
};

// Every name is tried alone, as the last component, as the first folder and as a folder in the
// middle of a path.
std::vector<std::pair<std::string, std::string>> positions(const std::string& name) {
  // Each pair holds the path to try and the component that the error has to name. "CON" gives CON,
  // Notes/CON, CON/a.md and a/CON/b.md, and the message must cite just CON for all four.
  return {{name, name}, {"Notes/" + name, name}, {name + "/a.md", name}, {"a/" + name + "/b.md", name}};
}

TEST(ValidateRelativePath, ReservedDeviceNamesAreRefusedInEveryPosition) {
  // Letter case is ignored, and what counts is the text before the first dot with trailing spaces
  // dropped: "nul.tar.gz" reduces to nul, "CON .md" to CON and "Aux . md" to Aux. An extension
  // therefore never rescues a reserved name.
  const std::vector<std::string> refused = {"con.md",  "Con.txt", "AUX",  "nul.tar.gz", "CON .md",
                                            "com1.md", "LPT9",    "CLOCK$.md", "CON", "prn.",
                                            "lpt1.txt.md", "Aux . md"};
  for (const auto& name : refused) {
    for (const auto& [path, component] : positions(name)) {
      // The component is quoted as it was typed, such as "Con.txt", not in a folded or shortened
      // form.
      EXPECT_EQ(message_of(validate_relative_path(path)), "Reserved file name is not allowed: " + component)
          << path;
    }
  }
}

TEST(ValidateRelativePath, NamesThatOnlyResembleDeviceNamesAreAccepted) {
  // These near misses bound the rule. COM0 and COM10 lie outside the single digits 1 to 9, LPT has
  // no digit, and a leading space belongs to the name. In ".con" nothing stands before the first
  // dot, and in "a.con" the device name is merely the extension.
  const std::vector<std::string> accepted = {"COM0.md",     "COM10.md",  "LPT.md",   "console.md",
                                             "prn_notes.md", " CON.md",  "CONX",     "auxiliary.txt",
                                             ".con",        "...md",     "CLOCK.md", "a.con"};
  for (const auto& name : accepted) {
    for (const auto& [path, component] : positions(name)) {
      EXPECT_EQ(message_of(validate_relative_path(path)), "ok") << path;
    }
  }
}

TEST(ValidateRelativePath, TraversalAbsoluteAndHarmlessSeparators) {
  // A leading "." is refused and so is ".." in any of the tried positions, but an inner ".", a
  // doubled slash and a trailing slash pass because they lead nowhere else. "..a.md" is an
  // ordinary name. The empty path passes too, so a caller that needs a real name has to test for
  // emptiness itself.
  const std::vector<NameCase> cases = {
      {"Notes/../secret.md", "Parent traversal and path prefixes are not allowed."},
      {"./a.md", "Parent traversal and path prefixes are not allowed."},
      {"../a.md", "Parent traversal and path prefixes are not allowed."},
      {"..", "Parent traversal and path prefixes are not allowed."},
      {".", "Parent traversal and path prefixes are not allowed."},
      {"a/b/..", "Parent traversal and path prefixes are not allowed."},
      {"/a.md", "Absolute paths are not allowed."},
      {"//a.md", "Absolute paths are not allowed."},
      {"/", "Absolute paths are not allowed."},
      {"Notes//a.md", "ok"},
      {"Notes/./a.md", "ok"},
      {"Notes/a.md/", "ok"},
      {"Notes/.hidden/a.md", "ok"},
      {"..a.md", "ok"},
      {"", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(validate_relative_path(c.name)), c.expected) << c.name;
}

TEST(InternalPath, OnlyTheFirstComponentCountsInAnyLetterCase) {
  // On a file system that ignores letter case, ".Kivo-Daily" opens the same folder as
  // ".kivo-daily", so an exact comparison would let internal files be reached under another
  // spelling.
  EXPECT_TRUE(is_internal_workspace_path(".kivo-daily/board.json"));
  EXPECT_TRUE(is_internal_workspace_path(".Kivo-Daily/board.json"));
  EXPECT_TRUE(is_internal_workspace_path(".KIVO-DAILY"));
  EXPECT_TRUE(is_internal_workspace_path(".kivo-daily//x"));
  // The folder name must be the first component and must match in full: ".kivo-daily2" is longer
  // and ".kivo-dail" shorter. A leading slash makes the root the first component, so the absolute
  // form does not match either.
  EXPECT_FALSE(is_internal_workspace_path("Notes/.kivo-daily/a.md"));
  EXPECT_FALSE(is_internal_workspace_path(".kivo-daily2/a.md"));
  EXPECT_FALSE(is_internal_workspace_path(".kivo-dail"));
  EXPECT_FALSE(is_internal_workspace_path(""));
  EXPECT_FALSE(is_internal_workspace_path("/.kivo-daily/a.md"));
  // This check also looks past the first component, so it catches the nested folder that
  // is_internal_workspace_path lets through. The leading dot is still required.
  EXPECT_TRUE(contains_internal_component("Notes/.KIVO-DAILY/a.md"));
  EXPECT_FALSE(contains_internal_component("Notes/kivo-daily/a.md"));
}

// ---- validate_target with real links ---------------------------------------------------------

class ValidateTarget : public ::testing::Test {
 protected:
  // Lays out a workspace "ws" beside a folder "outside", then adds links that leave the workspace,
  // stay in it, point at nothing, or point at themselves. The folders and files come first because
  // the tests resolve the links against them.
  void SetUp() override {
    root = temp.mkdir("ws");
    outside = temp.mkdir("outside");
    temp.write("ws/Notes/a.md", "a");
    temp.write("outside/secret.md", "secret");
    fs::create_symlink(outside, root / "out");
    fs::create_symlink(root / "Notes", root / "in");
    fs::create_symlink(outside / "secret.md", root / "secret.md");
    // Creating a symbolic link does not require its target to exist, which is what makes both this
    // dangling link and the self-referring loop possible.
    fs::create_symlink(outside / "missing.md", root / "broken.md");
    fs::create_symlink(root / "loop", root / "loop");
  }
  // GoogleTest builds a new fixture object for each test, so the links and files made by one test
  // are not seen by the next.
  TempDir temp;
  fs::path root;
  fs::path outside;
};

TEST_F(ValidateTarget, LinksAndNamesTable) {
  // The two texts separate two kinds of refusal. The first is for targets that do not begin with
  // the root's components; the second is for targets that do, but end up elsewhere once links are
  // followed.
  const std::string escapes = "Path escapes the active Workspace.";
  const std::string resolves_outside = "Path resolves outside the active Workspace.";
  // Targets need not exist, so the existing part of the path decides: "out/new/deeper/b.md" is
  // refused because "out" already leads outside, while "New/Sub/a.md" hangs off the root itself.
  // "ws2" shares the letters of "ws" but is a different component. The row with ".." does begin
  // with the root's components, and is stopped by the name rule.
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {root / "Notes/a.md", "ok"},
      {root / "Notes/new.md", "ok"},
      {root / "New/Sub/a.md", "ok"},
      {root / "in/a.md", "ok"},
      {root / "in/new/b.md", "ok"},
      {root, "ok"},
      {root / "out/secret.md", resolves_outside},
      {root / "out/new.md", resolves_outside},
      {root / "out/new/deeper/b.md", resolves_outside},
      {root / "secret.md", resolves_outside},
      {temp.path() / "ws2/a.md", escapes},
      {outside / "secret.md", escapes},
      {fs::path("ws/Notes/a.md"), escapes},
      {root / "../outside/secret.md", "Parent traversal and path prefixes are not allowed."},
      {root / "Notes/CON/a.md", "Reserved file name is not allowed: CON"},
  };
  for (const auto& [target, expected] : cases) {
    EXPECT_EQ(message_of(WorkspaceRepository::validate_target(root, target)), expected) << target;
  }
}

TEST_F(ValidateTarget, BrokenLinksAndLoopsAreRefusedWithTheSystemText) {
  // The link itself exists but its target does not. Treating that as a new file would be wrong,
  // since a write through the link would create a file outside the workspace. Code 2 is ENOENT,
  // and 40 further down is ELOOP on Linux.
  auto broken = WorkspaceRepository::validate_target(root, root / "broken.md");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().message.find("(os error 2)"), std::string::npos) << broken.error().message;
  auto loop = WorkspaceRepository::validate_target(root, root / "loop/a.md");
  ASSERT_FALSE(loop);
  EXPECT_NE(loop.error().message.find("(os error 40)"), std::string::npos) << loop.error().message;
  // Validation must only look: the link's missing target must not have been created along the way.
  EXPECT_FALSE(fs::exists(outside / "missing.md"));
}

// ---- folder tests ----------------------------------------------------------------------------

TEST(PathsEqual, ResolvesWherePossibleAndComparesComponents) {
  TempDir temp;
  const auto real = temp.mkdir("real");
  fs::create_symlink(real, temp / "link");
  // Existing paths are resolved before they are compared, so a link equals the folder it points
  // to, with or without a trailing slash.
  EXPECT_TRUE(paths_equal(real, temp / "link"));
  EXPECT_TRUE(paths_equal(temp / "link/", real));
  // A missing path cannot be resolved fully, so its components decide. "missing//x" and
  // "missing/./x" are the same sequence, whereas X and x differ because letter case is kept.
  EXPECT_TRUE(paths_equal(temp / "missing/x", temp / "missing/x"));
  EXPECT_TRUE(paths_equal(temp / "missing//x", temp / "missing/./x"));
  EXPECT_FALSE(paths_equal(temp / "missing/X", temp / "missing/x"));
  EXPECT_FALSE(paths_equal(real, temp.path()));
}

TEST(PathContainsApplication, ComparesWholeComponentsAfterResolving) {
  TempDir temp;
  const auto exe = temp.write("apps/kivo/bin/kivo-daily", "");
  fs::create_symlink(temp / "apps", temp / "apps-link");
  EXPECT_TRUE(path_contains_application(temp / "apps/kivo", exe));
  EXPECT_TRUE(path_contains_application(temp / "apps/kivo/bin", exe));
  EXPECT_TRUE(path_contains_application(temp.path(), exe));
  // The executable was created under "apps", so it is found below "apps-link" only if the link is
  // resolved first.
  EXPECT_TRUE(path_contains_application(temp / "apps-link", exe));
  // "apps/kiv" is a text prefix of "apps/kivo", and "bin/kivo" of "bin/kivo-daily". A plain string
  // prefix test would accept both, which is why whole components are compared.
  EXPECT_FALSE(path_contains_application(temp / "apps/kiv", exe));
  EXPECT_FALSE(path_contains_application(temp / "apps/kivo/bin/kivo", exe));
  EXPECT_FALSE(path_contains_application(temp / "other", exe));
}

TEST(DevelopmentRepository, MarkersTable) {
  struct Case {
    std::string name;
    std::vector<std::string> folders;
    std::vector<std::string> files;
    bool expected;
  };
  // A ".git" entry is enough alone, as a folder or as the file that a worktree has. Without it,
  // package.json and a folder src/app are needed together; dropping either one, or making src/app
  // a file, gives false.
  const std::vector<Case> cases = {
      {"git folder", {".git"}, {}, true},
      {"git file (worktree)", {}, {".git"}, true},
      {"package, src and shell project", {"src/app"}, {"package.json"}, true},
      {"package and src only", {"src"}, {"package.json"}, false},
      {"shell project without package", {"src/app"}, {}, false},
      {"shell project as a file", {"src"}, {"package.json", "src/app"}, false},
      {"plain notes", {"Notes"}, {"a.md"}, false},
      {"empty", {}, {}, false},
  };
  for (const auto& c : cases) {
    // Each row gets its own folder, otherwise a marker from an earlier row would still be there
    // and turn a later false into true.
    TempDir temp;
    for (const auto& folder : c.folders) temp.mkdir(folder);
    for (const auto& file : c.files) temp.write(file, "");
    EXPECT_EQ(looks_like_development_repository(temp.path()), c.expected) << c.name;
  }
}

TEST(DevelopmentRepository, LinkedGitCountsAndBrokenLinkDoesNot) {
  TempDir temp;
  const auto target = temp.mkdir("elsewhere/gitdir");
  const auto a = temp.mkdir("a");
  const auto b = temp.mkdir("b");
  // A link to an existing folder is followed and counts as the marker. The second link points
  // nowhere, so it is treated as if no ".git" were present.
  fs::create_symlink(target, a / ".git");
  fs::create_symlink(temp / "nowhere", b / ".git");
  EXPECT_TRUE(looks_like_development_repository(a));
  EXPECT_FALSE(looks_like_development_repository(b));
}

// A copy of this program's own source tree, without its history, is still a source repository.
TEST(DevelopmentRepository, CopyOfThisSourceTreeWithoutGitIsRecognised) {
  // The test lists this folder at run time, so the source tree has to be present and readable
  // where the test runs, not just where it was built.
  const fs::path source = KIVO_SOURCE_DIR;
  TempDir copy;
  for (const auto& top : fs::directory_iterator(source)) {
    const auto name = top.path().filename();
    if (name == ".git" || name.string().starts_with("build")) continue;
    if (top.is_directory()) {
      copy.mkdir(name);
    } else {
      // Files are created empty, so recognition has to work from names and kinds of entries alone,
      // without reading package.json.
      copy.write(name, "");
    }
  }
  // The marker src/app lies one level below the top, so the folders inside src have to be copied
  // as well.
  for (const auto& inner : fs::directory_iterator(source / "src")) {
    if (inner.is_directory()) copy.mkdir(fs::path("src") / inner.path().filename());
  }
  // With a ".git" in the copy the last check would pass without testing the other markers.
  ASSERT_FALSE(copy.exists(".git"));
  EXPECT_TRUE(looks_like_development_repository(copy.path()));
}

TEST(IsNonEmpty, EveryEntryCounts) {
  TempDir temp;
  temp.mkdir("empty");
  temp.write("hidden/.DS_Store", "");
  temp.mkdir("nested/inner");
  temp.write("file.md", "x");
  // In boolean context the result tells success from failure, as the next test uses it. Comparing
  // with false instead requires both a successful answer and the value false.
  EXPECT_EQ(is_non_empty(temp / "empty"), false);
  EXPECT_EQ(is_non_empty(temp / "hidden"), true);
  EXPECT_EQ(is_non_empty(temp / "nested"), true);
  // A missing folder and a plain file both answer false rather than an error, so callers that care
  // have to check for existence and kind separately.
  EXPECT_EQ(is_non_empty(temp / "missing"), false);
  EXPECT_EQ(is_non_empty(temp / "file.md"), false);
}

TEST(IsNonEmpty, ListingFailureIsReported) {
  TempDir temp;
  temp.write("folder/a.md", "");
  auto faults = std::make_shared<FaultFileSystem>();
  auto installed = faults->install();
  faults->fail(FsOp::ListDirectory, EACCES);
  // The failure has to surface as an error. Answering false would make an unreadable folder look
  // empty and ready to be initialized.
  auto answer = is_non_empty(temp / "folder");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Permission denied (os error 13)");
}

TEST(ValidateWritable, SucceedsAndLeavesNothingBehind) {
  TempDir temp;
  auto faults = std::make_shared<FaultFileSystem>();
  auto installed = faults->install();
  ASSERT_TRUE(validate_writable(temp.path()));
  EXPECT_TRUE(temp.list().empty());
  // The probe is synced once before success is reported, because some storage errors show up only
  // when data is flushed.
  EXPECT_EQ(faults->count(FsOp::Sync), 1u);
  bool probe_named = false;
  // The probe file is already removed at this point, so its name can be learned only from the
  // recorded calls.
  for (const auto& call : faults->calls()) {
    if (call.op == FsOp::CreateExclusive) {
      probe_named = call.path.filename().string().starts_with(".kivo-daily-write-test-");
    }
  }
  EXPECT_TRUE(probe_named);
}

TEST(ValidateWritable, FailuresAreReportedAndTheProbeIsRemoved) {
  struct Case {
    std::string name;
    std::function<void(FaultFileSystem&)> arrange;
    std::string message;
  };
  // The rows break the probe at successive steps: create, write, sync and close. A write that
  // returns zero sets no error number, so its message carries no "os error" code. Whatever step
  // fails, the folder must be empty afterwards.
  const std::vector<Case> cases = {
      {"create", [](FaultFileSystem& f) { f.fail(FsOp::CreateExclusive, EROFS); },
       "Read-only file system (os error 30)"},
      {"write", [](FaultFileSystem& f) { f.fail(FsOp::Write, ENOSPC); },
       "No space left on device (os error 28)"},
      {"zero write", [](FaultFileSystem& f) { f.zero_write(); }, "failed to write whole buffer"},
      {"sync", [](FaultFileSystem& f) { f.fail(FsOp::Sync, EIO); }, "Input/output error (os error 5)"},
      {"close", [](FaultFileSystem& f) { f.fail(FsOp::Close, EIO); }, "Input/output error (os error 5)"},
  };
  for (const auto& c : cases) {
    TempDir temp;
    auto faults = std::make_shared<FaultFileSystem>();
    auto installed = faults->install();
    c.arrange(*faults);
    EXPECT_EQ(message_of(validate_writable(temp.path())), c.message) << c.name;
    EXPECT_TRUE(temp.list().empty()) << c.name;
  }
}

TEST(ValidateWritable, InterruptedAndShortWritesAreCompleted) {
  TempDir temp;
  auto faults = std::make_shared<FaultFileSystem>();
  auto installed = faults->install();
  faults->fail(FsOp::Write, EINTR);
  faults->short_writes(3).always();
  EXPECT_EQ(message_of(validate_writable(temp.path())), "ok");
  // One interrupted call plus pieces of three bytes makes five calls only if at least four pieces
  // follow. Code that gave up after an interruption or a partial write would stay below that.
  EXPECT_GE(faults->count(FsOp::Write), 5u);
}

TEST(ValidateWritable, AFailedRemovalIsIgnored) {
  TempDir temp;
  auto faults = std::make_shared<FaultFileSystem>();
  auto installed = faults->install();
  // Writing has already been proven when the removal fails, so the answer stays "ok" even though
  // the probe may be left behind.
  faults->fail(FsOp::RemoveFile, EBUSY);
  EXPECT_EQ(message_of(validate_writable(temp.path())), "ok");
}

// ---- inspect_workspace_candidate -------------------------------------------------------------

TEST(InspectCandidate, RefusesRelativePathsAndFiles) {
  TempDir temp;
  temp.write("file.md", "x");
  auto relative = inspect_workspace_candidate("some/folder");
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().message, "Choose an absolute folder path.");
  auto file = inspect_workspace_candidate((temp / "file.md").string());
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message, "The selected path is not a folder.");
}

TEST(InspectCandidate, ClassificationTable) {
  TempDir temp;
  temp.mkdir("empty");
  temp.write("unrelated/.hidden", "");
  ASSERT_TRUE(WorkspaceRepository::initialize(temp / "workspace"));
  ASSERT_TRUE(WorkspaceRepository::initialize(temp / "repo-workspace"));
  // The marker is added after initialization, so this folder is a valid workspace and a repository
  // at once. The table expects the repository classification to win while valid_workspace stays
  // true.
  temp.mkdir("repo-workspace/.git");
  temp.write("checkout/package.json", "{}");
  temp.mkdir("checkout/src/app");

  struct Case {
    std::string folder;
    std::string classification;
    bool exists, non_empty, valid, confirm;
    std::string message;
  };
  // Confirmation is asked for only where unrelated content exists. The two repository rows do not
  // ask for it, because their message rules the folder out altogether.
  const std::vector<Case> cases = {
      {"missing", "missing-folder", false, false, false, false,
       "This folder does not exist yet. Kivo Daily can create and initialize it."},
      {"empty", "empty-folder", true, false, false, false,
       "This folder is empty and can be initialized as an Kivo Daily Workspace."},
      {"unrelated", "non-empty-unrelated", true, true, false, true,
       "This folder is not empty and is unrelated to Kivo Daily. Explicit confirmation is required "
       "before adding Kivo Daily folders; existing files will not be overwritten."},
      {"workspace", "valid-workspace", true, true, true, false,
       "Existing Kivo Daily Workspace found. Its notes and metadata will be reused without reset or "
       "migration."},
      {"repo-workspace", "development-repository", true, true, true, false,
       "This folder is a development repository and cannot be used as note storage."},
      {"checkout", "development-repository", true, true, false, false,
       "This folder is a development repository and cannot be used as note storage."},
  };
  for (const auto& c : cases) {
    const std::string path = (temp / c.folder).string();
    auto candidate = inspect_workspace_candidate(path);
    // GoogleTest evaluates the streamed text only when the assertion fails, so error() is not
    // called on a successful result.
    ASSERT_TRUE(candidate) << c.folder << ": " << candidate.error().message;
    EXPECT_EQ(candidate->path, path);
    EXPECT_EQ(candidate->classification, c.classification) << c.folder;
    EXPECT_EQ(candidate->exists, c.exists) << c.folder;
    EXPECT_EQ(candidate->non_empty, c.non_empty) << c.folder;
    EXPECT_EQ(candidate->valid_workspace, c.valid) << c.folder;
    EXPECT_EQ(candidate->requires_confirmation, c.confirm) << c.folder;
    EXPECT_EQ(candidate->message, c.message) << c.folder;
  }
  // Inspection must not change the disk: the missing folder is still missing and the empty one has
  // gained no files.
  EXPECT_FALSE(temp.exists("missing"));
  EXPECT_TRUE(temp.list("empty").empty());
}

TEST(SlashPath, ReplacesBackslashesAndInvalidBytes) {
  EXPECT_EQ(slash_path("Notes\\a.md"), "Notes/a.md");
  // The byte 0xFF cannot occur in UTF-8, so it is replaced by U+FFFD, whose encoding is EF BF BD.
  // The bytes around it are kept.
  EXPECT_EQ(slash_path(std::string("a\xff.md")), "a\xEF\xBF\xBD.md");
}

}  // namespace
}  // namespace kivo
