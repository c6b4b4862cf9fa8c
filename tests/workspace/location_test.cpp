// The start-up decision, activation and the configuration file, over real folders.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "testing/fault_file_system.hpp"
#include "support/temp_dir.hpp"
#include "support/test_platform.hpp"
#include "workspace/location.hpp"
#include "workspace/workspace.hpp"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestPlatform;

// Stands alone when the file could not be read. When the file was read but made no sense, the
// answer adds a sentence with the name it was kept under.
const std::string kConfigError =
    "Kivo Daily could not read its saved Workspace location. Choose the Workspace again; no "
    "Workspace data was changed.";
// This wording is the message of a successful status at start. The same overlap during activation
// is an error instead, with a code before the bar, as in kOverlaps.
const std::string kRememberedOverlaps =
    "The remembered Workspace contains the running Kivo Daily application or development "
    "repository. Choose a separate Workspace folder.";
const std::string kRememberedMissing =
    "The remembered Workspace is missing or unavailable. Choose it again or return to the default "
    "Workspace.";
const std::string kOverlaps =
    "WORKSPACE_OVERLAPS_APPLICATION|The selected Workspace contains the running Kivo Daily "
    "application or development repository. Choose a separate folder so application files can "
    "never be mistaken for notes.";
const std::string kNotEmpty =
    "This folder is not empty. Confirm before creating the Kivo Daily Workspace structure.";

// Every path below `folder`, for "nothing was created" checks.
std::set<std::string> tree(const fs::path& folder) {
  std::set<std::string> paths;
  // A missing folder gives an empty set, since the iterator below would throw on it. Only names
  // are collected: a changed content does not show, so tests that care about content read the file
  // as well.
  if (!fs::exists(folder)) return paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    paths.insert(fs::relative(entry.path(), folder).string());
  }
  return paths;
}

std::string config_text(const fs::path& root) {
  // The exact bytes expected on disk, line ends included. The path is inserted without JSON
  // escaping, which holds for paths free of quotes, backslashes and control characters.
  return "{\n  \"version\": 1,\n  \"lastWorkspacePath\": \"" + root.string() + "\"\n}\n";
}

// Gives each test its own home, configuration folder and executable below one temporary folder,
// and a service with no live Workspace. Tests change the platform's fields to play a missing home,
// an unknown executable and so on.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    platform.home = temp.mkdir("home");
    // Only the path is set; the folder itself is not created, so a first start has to make it.
    platform.config = temp / "config/app.kivodaily.desktop";
    platform.executable = temp.write("opt/kivo/bin/kivo-daily", "");
  }

  fs::path default_path() const { return temp / "home/Documents/Kivo Daily"; }
  fs::path config_file() const { return *platform.config / "workspace.json"; }
  void write_config(std::string_view text) const {
    fs::create_directories(*platform.config);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the code under test reads the file.
    std::ofstream(config_file(), std::ios::binary) << text;
  }
  std::string read_config() const { return temp.read(fs::relative(config_file(), temp.path())); }
  std::vector<std::string> config_folder() const {
    return temp.list(fs::relative(*platform.config, temp.path()));
  }
  // Answers the root's path or the error text as one string, so a single comparison covers both a
  // live Workspace and none.
  std::string live_root() const {
    auto root = service.root();
    return root ? root->string() : root.error().message;
  }
  fs::path workspace(const std::string& name) const {
    auto made = WorkspaceRepository::initialize(temp / name);
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failure the caller gets an empty path and the test goes on.
    EXPECT_TRUE(made) << name;
    return made ? made->root() : fs::path();
  }

  TempDir temp;
  TestPlatform platform;
  WorkspaceService service;
};

// With no configuration and no default folder, the start creates the Workspace without asking,
// writes the configuration and makes the Workspace live. The configuration folder must end up with
// workspace.json alone, so no temporary or backup file may stay behind.
TEST_F(Startup, FirstStartOnACleanHomeCreatesTheDefaultWorkspace) {
  auto status = bootstrap_workspace(service, platform);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->state, "ready");
  EXPECT_EQ(status->path, default_path().string());
  EXPECT_EQ(status->default_path, default_path().string());
  EXPECT_TRUE(status->is_default);
  EXPECT_EQ(status->message, std::nullopt);
  EXPECT_TRUE(WorkspaceRepository::is_valid(default_path()));
  EXPECT_EQ(read_config(), config_text(default_path()));
  EXPECT_EQ(config_folder(), std::vector<std::string>{"workspace.json"});
  EXPECT_EQ(live_root(), default_path().string());
}

// A default folder with content of its own is not taken over unasked. The question is a successful
// status, not an error, and until it is answered there is no Workspace, no configuration and no
// live root.
TEST_F(Startup, NonEmptyDefaultFolderAsksAndCreatesNothing) {
  temp.write("home/Documents/Kivo Daily/notes.txt", "mine");
  const auto before = tree(temp.path());
  auto status = bootstrap_workspace(service, platform);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->state, "needs-confirmation");
  EXPECT_EQ(status->path, default_path().string());
  EXPECT_TRUE(status->is_default);
  EXPECT_EQ(status->message,
            "Documents/Kivo Daily already exists and is not initialized. Confirm before Kivo Daily "
            "creates its internal folders.");
  EXPECT_EQ(tree(temp.path()), before);
  EXPECT_EQ(live_root(), "No Workspace is active.");

  // The last argument is the user's consent. Without it the same folder would lead to the question
  // again; with it the internal folders are added beside notes.txt.
  auto confirmed = return_to_default_workspace(service, platform, true);
  ASSERT_TRUE(confirmed) << confirmed.error().message;
  EXPECT_EQ(confirmed->state, "ready");
  EXPECT_EQ(temp.read("home/Documents/Kivo Daily/notes.txt"), "mine");
  EXPECT_TRUE(WorkspaceRepository::is_valid(default_path()));
}

// The folder has content, but it is already a Workspace, so the question about non-empty folders
// does not arise.
TEST_F(Startup, ValidDefaultWorkspaceOpensWithoutAQuestion) {
  workspace("home/Documents/Kivo Daily");
  temp.write("home/Documents/Kivo Daily/Notes/a.md", "a");
  auto status = bootstrap_workspace(service, platform);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->state, "ready");
  EXPECT_TRUE(status->is_default);
  EXPECT_EQ(temp.read("home/Documents/Kivo Daily/Notes/a.md"), "a");
}

TEST_F(Startup, DefaultFolderHoldingARepositoryOrTheApplicationIsMissing) {
  const std::string occupied =
      "The development repository occupies Documents/Kivo Daily, so it cannot also be initialized "
      "as user storage. Choose a separate QA Workspace or move the repository before testing the "
      "default Workspace.";
  // The .git folder alone marks the default folder as a development repository. The result is the
  // state "missing", not an offer to confirm, so consent cannot turn a repository into a
  // Workspace.
  temp.mkdir("home/Documents/Kivo Daily/.git");
  auto repository = bootstrap_workspace(service, platform);
  ASSERT_TRUE(repository);
  EXPECT_EQ(repository->state, "missing");
  EXPECT_EQ(repository->path, default_path().string());
  EXPECT_EQ(repository->message, occupied);
  EXPECT_FALSE(temp.exists("home/Documents/Kivo Daily/.kivo-daily"));

  // The .git folder must go first, or it would decide the answer again and the test for the
  // application inside the folder would prove nothing.
  fs::remove_all(default_path());
  platform.executable = temp.write("home/Documents/Kivo Daily/bin/kivo-daily", "");
  auto application = bootstrap_workspace(service, platform);
  ASSERT_TRUE(application);
  EXPECT_EQ(application->state, "missing");
  EXPECT_EQ(application->message, occupied);
  EXPECT_FALSE(fs::exists(config_file()));

  // Unknown executable: the application test is skipped.
  platform.executable.reset();
  auto unknown = bootstrap_workspace(service, platform);
  ASSERT_TRUE(unknown);
  // bin/kivo-daily still lies in the folder. With no known executable it is just a file, so the
  // folder counts as non-empty and the answer is the question instead of "missing".
  EXPECT_EQ(unknown->state, "needs-confirmation");
}

// A configuration that can be read but not understood is renamed, never deleted or overwritten,
// and the message names where it went. The start goes no further: it neither opens the default
// Workspace nor creates it.
TEST_F(Startup, MalformedConfigurationIsMovedAsideAndNamed) {
  // Each text breaks one rule: valid JSON, an object at the top, a supported version given as a
  // number, an absolute non-empty path, no key twice, and for the older format the exact format
  // name, schema version 1 and a path present. The doubled "version" has equal values, so it is
  // refused for the repetition itself.
  const std::vector<std::string> malformed = {
      "not json",
      "",
      "[]",
      R"({"version": 2, "lastWorkspacePath": "/tmp"})",
      R"({"version": "1", "lastWorkspacePath": "/tmp"})",
      R"({"version": 1, "lastWorkspacePath": "relative/folder"})",
      R"({"version": 1, "lastWorkspacePath": ""})",
      R"({"version": 1, "version": 1, "lastWorkspacePath": "/tmp"})",
      R"({"format": "kivo-daily-app-configuration", "schemaVersion": 1, "workspacePath": "/tmp"})",
      R"({"format": "kivo-daily-app-config", "schemaVersion": 2, "workspacePath": "/tmp"})",
      R"({"format": "kivo-daily-app-config", "schemaVersion": 1})",
  };
  for (const auto& text : malformed) {
    write_config(text);
    auto status = bootstrap_workspace(service, platform);
    ASSERT_TRUE(status) << text;
    EXPECT_EQ(status->state, "config-error") << text;
    EXPECT_EQ(status->path, std::nullopt);
    EXPECT_EQ(status->default_path, default_path().string());
    EXPECT_FALSE(status->is_default);
    EXPECT_FALSE(fs::exists(config_file())) << text;
    auto names = config_folder();
    ASSERT_EQ(names.size(), 1u) << text;
    EXPECT_TRUE(names[0].starts_with("workspace.json.corrupt-")) << names[0];
    const fs::path kept = *platform.config / names[0];
    EXPECT_EQ(status->message, kConfigError + " The unreadable file was preserved as " + kept.string() + ".");
    EXPECT_EQ(temp.read(fs::relative(kept, temp.path())), text);
    // The next round expects exactly one name in the folder, and the start after the loop must
    // find no configuration at all.
    fs::remove(kept);
  }
  EXPECT_EQ(live_root(), "No Workspace is active.");
  // The next start finds no configuration and takes the default folder.
  auto next = bootstrap_workspace(service, platform);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->state, "ready");
  EXPECT_TRUE(next->is_default);
}

// A read that fails says nothing about the content, which here is a valid configuration. The file
// therefore keeps its name, unlike a malformed one, and the message has no sentence about a
// preserved copy.
TEST_F(Startup, UnreadableConfigurationIsLeftInPlace) {
  write_config(config_text(workspace("ws")));
  auto faults = std::make_shared<FaultFileSystem>();
  auto installed = faults->install();
  faults->fail(FsOp::ReadFile, EIO).on(config_file());
  auto status = bootstrap_workspace(service, platform);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->state, "config-error");
  EXPECT_EQ(status->message, kConfigError);
  EXPECT_EQ(config_folder(), std::vector<std::string>{"workspace.json"});
}

// The older format names its version and path with other keys. The start accepts it, opens the
// Workspace and rewrites the file; the unknown key "extra" is tolerated on reading and gone after
// the rewrite.
TEST_F(Startup, OlderFormatOpensAndIsRewrittenInTheCurrentFormat) {
  const auto ws = workspace("ws");
  write_config(R"({"format": "kivo-daily-app-config", "schemaVersion": 1, "workspacePath": ")" +
               ws.string() + R"(", "extra": true})");
  auto status = bootstrap_workspace(service, platform);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->state, "ready");
  EXPECT_EQ(status->path, ws.string());
  EXPECT_FALSE(status->is_default);
  EXPECT_EQ(read_config(), config_text(ws));
  EXPECT_EQ(config_folder(), std::vector<std::string>{"workspace.json"});
  EXPECT_EQ(live_root(), ws.string());
}

// The configuration names the link, but the status and the rewritten file name the real folder, so
// the remembered path no longer depends on the link. The unknown key does not make the file
// malformed.
TEST_F(Startup, RememberedWorkspaceThroughALinkIsOpenedResolved) {
  const auto ws = workspace("real-ws");
  fs::create_symlink(ws, temp / "ws-link");
  write_config(R"({"version": 1, "lastWorkspacePath": ")" + (temp / "ws-link").string() +
               R"(", "unknownKey": [1, 2]})");
  auto status = bootstrap_workspace(service, platform);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->state, "ready");
  EXPECT_EQ(status->path, ws.string());
  EXPECT_EQ(read_config(), config_text(ws));
}

// A remembered folder that cannot be opened is reported and nothing else happens: there is no fall
// back to the default Workspace, and the configuration keeps its text, so the next start finds the
// same remembered path.
TEST_F(Startup, RememberedFolderDecisions) {
  struct Case {
    std::string name;
    // Run inside the loop, so each case builds its folder just before its own start. The returned
    // path is the one the configuration will name.
    std::function<fs::path()> arrange;
    std::string state;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing", [&] { return temp / "unplugged/Volume/ws"; }, "missing", kRememberedMissing},
      {"a file", [&] { return temp.write("file.md", "x"); }, "missing", kRememberedMissing},
      {"repository",
       [&] {
         auto ws = workspace("repo");
         temp.mkdir("repo/.git");
         return ws;
       },
       "missing", kRememberedOverlaps},
      {"holds the application", [&] { return temp / "opt"; }, "missing", kRememberedOverlaps},
      {"not a Workspace", [&] { return temp.mkdir("plain"); }, "needs-confirmation",
       "The remembered folder is not an initialized Kivo Daily Workspace."},
  };
  for (const auto& c : cases) {
    const fs::path remembered = c.arrange();
    const std::string text = R"({"version": 1, "lastWorkspacePath": ")" + remembered.string() + "\"}";
    write_config(text);
    // Taken after the arrangement and the configuration write, so any difference later comes from
    // the start itself.
    const auto before = tree(temp.path());
    auto status = bootstrap_workspace(service, platform);
    ASSERT_TRUE(status) << c.name << ": " << status.error().message;
    EXPECT_EQ(status->state, c.state) << c.name;
    EXPECT_EQ(status->path, remembered.string()) << c.name;
    EXPECT_EQ(status->default_path, default_path().string()) << c.name;
    EXPECT_EQ(status->message, c.message) << c.name;
    EXPECT_EQ(read_config(), text) << c.name;
    EXPECT_EQ(tree(temp.path()), before) << c.name;
    EXPECT_EQ(live_root(), "No Workspace is active.") << c.name;
  }
}

// The configuration folder is needed in every case, as the start cannot look for a remembered
// Workspace without it. The home folder is needed only to name the default Workspace, so its
// absence is fatal only when nothing is remembered.
TEST_F(Startup, PlatformFailures) {
  platform.config.reset();
  auto no_config = bootstrap_workspace(service, platform);
  ASSERT_FALSE(no_config);
  EXPECT_EQ(no_config.error().message, "The configuration folder cannot be named.");

  platform.config = temp / "config/app.kivodaily.desktop";
  platform.home.reset();
  auto no_home = bootstrap_workspace(service, platform);
  ASSERT_FALSE(no_home);
  EXPECT_EQ(no_home.error().message, "No home folder could be found.");

  // With a remembered Workspace the start goes on with an empty default path.
  const auto ws = workspace("ws");
  write_config(config_text(ws));
  auto remembered = bootstrap_workspace(service, platform);
  ASSERT_TRUE(remembered) << remembered.error().message;
  EXPECT_EQ(remembered->state, "ready");
  // An empty text stands for the unknown default path, and no Workspace counts as the default
  // then.
  EXPECT_EQ(remembered->default_path, "");
  EXPECT_FALSE(remembered->is_default);
}

// At start the Workspace becomes live before the configuration is written, so a failed write gives
// an error while the Workspace stays usable. Activation goes the other way round: there the
// configuration comes first.
TEST_F(Startup, ConfigurationWriteFailureAtStartKeepsTheOldFileButTheWorkspaceIsLive) {
  const auto ws = workspace("ws");
  // The one-line layout and the extra key make this text differ from what a rewrite would produce,
  // so the comparison below can tell whether the old file survived.
  const std::string old_text = R"({"version": 1, "lastWorkspacePath": ")" + ws.string() + R"(", "x": 1})";
  write_config(old_text);
  auto faults = std::make_shared<FaultFileSystem>();
  auto installed = faults->install();
  // The fault hits the rename onto workspace.json, the step that would replace the old file.
  // Everything written before it went to other names.
  faults->fail(FsOp::Rename, ENOSPC).on(config_file());
  auto status = bootstrap_workspace(service, platform);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "No space left on device (os error 28)");
  EXPECT_EQ(read_config(), old_text);
  EXPECT_EQ(live_root(), ws.string());
}

// ---- activation -------------------------------------------------------------------------------

TEST_F(Startup, ActivationRefusalsComeInOrderAndCreateNothing) {
  const auto previous = workspace("previous");
  // A Workspace is live beforehand, so a refusal that dropped or replaced it would show in
  // live_root. Making it live this way writes no configuration, which is why the file must still
  // be absent at the end of each round.
  ASSERT_TRUE(service.set_root(previous, platform));
  temp.write("a-file.md", "x");
  temp.write("repo/.git/HEAD", "ref");
  temp.write("repo/notes.md", "x");
  temp.write("busy/notes.md", "x");
  temp.write("hidden-only/.directory", "x");

  struct Case {
    std::string name;
    std::string path;
    // The three flags are, in order, the consent to use a non-empty folder, whether a home folder
    // is known, and whether the write test is made to fail.
    bool allow_non_empty;
    bool home;
    bool unwritable;
    std::string error;   // empty when a status is expected
    std::string state;
  };
  const std::vector<Case> cases = {
      {"relative", "relative/ws", true, true, false, "Workspace path must be absolute.", ""},
      {"relative wins over no home", "relative/ws", true, false, false, "Workspace path must be absolute.", ""},
      {"file", (temp / "a-file.md").string(), true, true, false, "Workspace path is not a folder.", ""},
      {"repository", (temp / "repo").string(), true, true, false, kOverlaps, ""},
      {"repository wins over no home", (temp / "repo").string(), true, false, true, kOverlaps, ""},
      {"application folder", (temp / "opt/kivo/bin").string(), true, true, false, kOverlaps, ""},
      {"ancestor of the application", (temp / "opt").string(), true, true, false, kOverlaps, ""},
      {"missing folder, no home", (temp / "new/ws").string(), true, false, false,
       "No home folder could be found.", ""},
      {"no home wins over confirmation", (temp / "busy").string(), false, false, false,
       "No home folder could be found.", ""},
      {"non-empty", (temp / "busy").string(), false, true, false, "", "needs-confirmation"},
      {"hidden entry only", (temp / "hidden-only").string(), false, true, false, "", "needs-confirmation"},
      {"confirmation wins over write test", (temp / "busy").string(), false, true, true, "",
       "needs-confirmation"},
      {"not writable", (temp / "busy").string(), true, true, true,
       "The selected Workspace is not writable. No Workspace was activated: Permission denied (os "
       "error 13)",
       ""},
  };
  for (const auto& c : cases) {
    if (c.home) {
      platform.home = temp / "home";
    } else {
      platform.home.reset();
    }
    auto faults = std::make_shared<FaultFileSystem>();
    auto installed = faults->install();
    // The failure is injected at the creation of the probe file instead of set through permission
    // bits, which would not stop a test running as root.
    if (c.unwritable) faults->fail(FsOp::CreateExclusive, EACCES).on_name_containing(".kivo-daily-write-test-");
    const auto before = tree(temp.path());
    auto status = activate_workspace(service, platform, c.path, c.allow_non_empty);
    if (!c.error.empty()) {
      ASSERT_FALSE(status) << c.name;
      EXPECT_EQ(status.error().message, c.error) << c.name;
    } else {
      ASSERT_TRUE(status) << c.name << ": " << status.error().message;
      EXPECT_EQ(status->state, c.state) << c.name;
      EXPECT_EQ(status->path, c.path) << c.name;
      EXPECT_EQ(status->message, kNotEmpty) << c.name;
    }
    // Also shows that nothing is left by the checks themselves: no probe file, no internal folder,
    // and for "new/ws" no ancestor folder.
    EXPECT_EQ(tree(temp.path()), before) << c.name;
    EXPECT_EQ(live_root(), previous.string()) << c.name;
    EXPECT_FALSE(fs::exists(config_file())) << c.name;
  }
}

// A folder that does not exist has nothing to protect, so it needs no consent although the flag is
// false. The folders a, a/b and a/b/c are created on the way.
TEST_F(Startup, ActivatingAMissingFolderCreatesItsAncestors) {
  const auto wanted = temp / "a/b/c/ws";
  auto status = activate_workspace(service, platform, wanted.string(), false);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->state, "ready");
  EXPECT_EQ(status->path, wanted.string());
  EXPECT_FALSE(status->is_default);
  EXPECT_TRUE(WorkspaceRepository::is_valid(wanted));
  EXPECT_EQ(read_config(), config_text(wanted));
  EXPECT_EQ(live_root(), wanted.string());
}

// With consent the folder becomes a Workspace around the files it already holds. This is the
// "busy" case of the refusals with the flag set and the write test passing.
TEST_F(Startup, ConfirmedNonEmptyFolderKeepsItsFiles) {
  temp.write("busy/notes.md", "keep me");
  auto status = activate_workspace(service, platform, (temp / "busy").string(), true);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->state, "ready");
  EXPECT_EQ(temp.read("busy/notes.md"), "keep me");
  EXPECT_EQ(read_config(), config_text(temp / "busy"));
}

// The folder is not empty and the flag is false, yet no question comes, because it is already a
// Workspace. The link is resolved before the comparison with the default path, so the status names
// the real folder and reports it as the default.
TEST_F(Startup, ValidWorkspaceNeedsNoConfirmationAndLinkToDefaultIsDefault) {
  workspace("home/Documents/Kivo Daily");
  temp.write("home/Documents/Kivo Daily/a.md", "a");
  fs::create_symlink(default_path(), temp / "shortcut");
  auto status = activate_workspace(service, platform, (temp / "shortcut").string(), false);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->state, "ready");
  EXPECT_EQ(status->path, default_path().string());
  EXPECT_TRUE(status->is_default);
}

// The fault stops the temporary file of the configuration from being created. The live root is
// still the previous one afterwards, so the switch must come after the write. In the other order,
// the session would work in a folder the next start does not know.
TEST_F(Startup, ConfigurationIsWrittenBeforeTheLiveRootChanges) {
  const auto previous = workspace("previous");
  ASSERT_TRUE(service.set_root(previous, platform));
  auto faults = std::make_shared<FaultFileSystem>();
  auto installed = faults->install();
  faults->fail(FsOp::CreateExclusive, EDQUOT).on_name_containing(".workspace.json.kivo-tmp-");
  auto status = activate_workspace(service, platform, (temp / "next").string(), false);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "Disk quota exceeded (os error 122)");
  EXPECT_EQ(live_root(), previous.string());
  EXPECT_FALSE(fs::exists(config_file()));
}

// The counterpart of the previous test: the configuration is written and then the switch fails.
// The write is not undone, so the file names the new folder while the session stays in the
// previous one.
TEST_F(Startup, FailedLiveSwitchLeavesTheConfigurationNamingTheNewFolder) {
  const auto previous = workspace("previous");
  ASSERT_TRUE(service.set_root(previous, platform));
  // A dry run on a twin folder tells how often the new root is resolved: the live switch is the
  // last resolution but one (the answer's isDefault test resolves it once more).
  std::size_t resolutions = 0;
  {
    auto recorder = std::make_shared<FaultFileSystem>();
    auto installed = recorder->install();
    ASSERT_TRUE(activate_workspace(service, platform, (temp / "twin").string(), false));
    for (const auto& call : recorder->calls()) {
      // Paths are compared exactly, so resolutions of other folders, such as the previous
      // Workspace or the default one, are not counted.
      if (call.op == FsOp::Canonicalize && call.path == temp / "twin") ++resolutions;
    }
    // The dry run made the twin live. The previous root must be back before the real run, or the
    // last check would compare with the wrong folder.
    ASSERT_TRUE(service.set_root(previous, platform));
  }
  // Keeps the subtraction below meaningful: the count is unsigned, so 0 minus 1 would wrap to a
  // huge number and the fault would never be reached.
  ASSERT_GE(resolutions, 3u);
  auto faults = std::make_shared<FaultFileSystem>();
  auto installed = faults->install();
  // If the dry run counted 5 resolutions, the 4th one here fails: the earlier three pass, the
  // configuration is written, and the live switch gets the error. A change in how often activation
  // resolves the root moves both runs alike, as long as the switch stays last but one.
  faults->fail(FsOp::Canonicalize, EIO).on(temp / "next").nth(resolutions - 1);
  auto status = activate_workspace(service, platform, (temp / "next").string(), false);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "Input/output error (os error 5)");
  EXPECT_EQ(read_config(), config_text(temp / "next"));
  EXPECT_EQ(live_root(), previous.string());
}

// ---- the configuration file -------------------------------------------------------------------

TEST_F(Startup, PersistConfigReplacesThroughTempAndBackup) {
  const auto first = workspace("first");
  const auto second = workspace("second");
  ASSERT_TRUE(persist_config(platform, first));
  EXPECT_EQ(read_config(), config_text(first));

  // No fault is set, so this object serves only to record the calls that pass through it.
  auto faults = std::make_shared<FaultFileSystem>();
  auto installed = faults->install();
  ASSERT_TRUE(persist_config(platform, second));
  EXPECT_EQ(read_config(), config_text(second));
  EXPECT_EQ(config_folder(), std::vector<std::string>{"workspace.json"});
  // Temporary file synchronised, old file copied, renamed over, folder synchronised.
  std::vector<FsOp> order;
  for (const auto& call : faults->calls()) {
    // Other operations are left out, so the test fixes the order of these five kinds and nothing
    // else. Synchronising before the rename keeps the new name from pointing at data that never
    // reached the disk; synchronising the folder makes the rename itself last. The backup is
    // removed only after both.
    if (call.op == FsOp::Sync || call.op == FsOp::CopyFile || call.op == FsOp::Rename ||
        call.op == FsOp::SyncDirectory || call.op == FsOp::RemoveFile) {
      order.push_back(call.op);
    }
  }
  EXPECT_EQ(order, (std::vector<FsOp>{FsOp::Sync, FsOp::CopyFile, FsOp::Rename, FsOp::SyncDirectory,
                                      FsOp::RemoveFile}));
}

// Whatever step fails, workspace.json must still hold the complete old text, and the files made so
// far stay in the folder. Up to the backup copy that is the temporary file alone; when the rename
// fails, the finished backup is there as well.
TEST_F(Startup, PersistConfigFailuresLeaveTheOldFileWhole) {
  const auto first = workspace("first");
  const auto second = workspace("second");
  struct Case {
    std::string name;
    std::function<void(FaultFileSystem&)> arrange;
    std::vector<std::string> prefixes;  // names left in the folder besides workspace.json
  };
  const std::vector<Case> cases = {
      {"write", [](FaultFileSystem& f) { f.fail(FsOp::Write, ENOSPC); }, {".workspace.json.kivo-tmp-"}},
      {"short then zero write",
       [](FaultFileSystem& f) {
         // After partial writes comes a write that takes nothing. It must end in a failure: a loop
         // that just tried again would never finish, and one that stopped quietly would put a cut
         // file in place.
         f.short_writes(5);
         f.zero_write();
       },
       {".workspace.json.kivo-tmp-"}},
      {"sync", [](FaultFileSystem& f) { f.fail(FsOp::Sync, EIO); }, {".workspace.json.kivo-tmp-"}},
      {"backup copy", [](FaultFileSystem& f) { f.fail(FsOp::CopyFile, ENOSPC); }, {".workspace.json.kivo-tmp-"}},
      {"rename", [](FaultFileSystem& f) { f.fail(FsOp::Rename, EIO); },
       {".workspace.json.kivo-tmp-", "workspace.json.backup-"}},
  };
  for (const auto& c : cases) {
    // Clears what the previous case left, so the names counted below belong to this case only.
    fs::remove_all(*platform.config);
    // The old configuration is written before the faults are installed, so the failure can only
    // hit the replacement.
    ASSERT_TRUE(persist_config(platform, first));
    auto faults = std::make_shared<FaultFileSystem>();
    auto installed = faults->install();
    c.arrange(*faults);
    EXPECT_FALSE(persist_config(platform, second)) << c.name;
    EXPECT_EQ(read_config(), config_text(first)) << c.name;
    auto names = config_folder();
    // The sizes must match and each prefix must be found, so an unexpected extra file fails the
    // test just as a missing one does.
    std::erase(names, "workspace.json");
    ASSERT_EQ(names.size(), c.prefixes.size()) << c.name;
    for (const auto& prefix : c.prefixes) {
      EXPECT_TRUE(std::ranges::any_of(names, [&](const std::string& n) { return n.starts_with(prefix); }))
          << c.name << " " << prefix;
    }
  }
}

// A root that does not exist is refused, and no file is written that would name it.
TEST_F(Startup, PersistConfigFailsWhenTheRootIsGone) {
  EXPECT_FALSE(persist_config(platform, temp / "gone"));
  EXPECT_FALSE(fs::exists(config_file()));
}

// ---- commands ---------------------------------------------------------------------------------

class LocationCommands : public Startup {
 protected:
  Reply call(const std::string& name, Json args = Json::object()) {
    // The context is made anew for each call but refers to the fixture's service and platform, so
    // a Workspace made live by one command is live for the next.
    CommandContext context{service, platform};
    return command_table().invoke(name, args, context);
  }
  Reply call_async(const std::string& name) {
    CommandContext context{service, platform};
    std::optional<Reply> answer;
    // The callback writes into a local variable, so it must run before invoke_async returns. The
    // check below reports a test failure if it did not, and the caller then gets an error reply
    // instead of an empty optional.
    command_table().invoke_async(name, Json::object(), context, [&](Reply reply) { answer = std::move(reply); });
    EXPECT_TRUE(answer.has_value());
    return answer ? *answer : Reply(std::unexpected(std::string("no answer")));
  }
};

// The exact text and the key list fix the order of the keys as well as their names. A missing
// message is sent as null and not left out.
TEST_F(LocationCommands, StatusAndCandidateKeysInOrder) {
  auto status = call("bootstrap_workspace");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->dump(), R"({"state":"ready","path":")" + default_path().string() + R"(","defaultPath":")" +
                                default_path().string() + R"(","isDefault":true,"message":null})");
  auto candidate = call("inspect_workspace_candidate", {{"path", (temp / "nothing").string()}});
  ASSERT_TRUE(candidate) << candidate.error();
  std::vector<std::string> keys;
  for (const auto& item : candidate->items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "classification", "exists", "nonEmpty", "validWorkspace",
                                            "requiresConfirmation", "message"}));
  // The flag has no default: without allowNonEmpty the command fails, names the argument and does
  // not touch the folder.
  auto missing_flag = call("activate_workspace", {{"path", (temp / "x").string()}});
  ASSERT_FALSE(missing_flag);
  EXPECT_NE(missing_flag.error().find("allowNonEmpty"), std::string::npos);
  EXPECT_FALSE(temp.exists("x"));
}

// The four picks are used up in order: an absolute path is passed on, while a cancelled dialog, a
// relative path and an empty text all become null. Choosing only answers a path; it neither
// activates the folder nor writes the configuration.
TEST_F(LocationCommands, FolderPickerAnswersPathsOrNull) {
  EXPECT_TRUE(command_table().is_async("choose_workspace_folder"));
  platform.picks = {std::string("/chosen/folder"), std::nullopt, std::string("relative"), std::string("")};
  EXPECT_EQ(*call_async("choose_workspace_folder"), Json("/chosen/folder"));
  EXPECT_EQ(*call_async("choose_workspace_folder"), Json(nullptr));
  EXPECT_EQ(*call_async("choose_workspace_folder"), Json(nullptr));
  EXPECT_EQ(*call_async("choose_workspace_folder"), Json(nullptr));
  EXPECT_EQ(platform.picker_titles, std::vector<std::string>(4, "Choose Kivo Daily Workspace"));
  EXPECT_FALSE(fs::exists(config_file()));
  EXPECT_EQ(live_root(), "No Workspace is active.");
}

// The command takes no path and opens the live root, so it has to fail while there is none.
TEST_F(LocationCommands, OpenFolderNeedsALiveWorkspace) {
  auto none = call("open_workspace_folder");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No Workspace is active.");
  ASSERT_TRUE(call("bootstrap_workspace"));
  auto opened = call("open_workspace_folder");
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, Json(nullptr));
  // Exactly one entry, so the refused first call never reached the platform.
  EXPECT_EQ(platform.opened, std::vector<std::string>{default_path().string()});
  // The platform's own failure text must reach the caller unchanged.
  platform.open_failure = "No application can open folders.";
  auto failed = call("open_workspace_folder");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No application can open folders.");
}

// The default folder lies below the home folder, so without a home there is no path to return to
// and the command answers with the same error as a first start.
TEST_F(LocationCommands, ReturnToDefaultFailsWithoutHome) {
  platform.home.reset();
  auto answer = call("return_to_default_workspace", {{"allowNonEmpty", false}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "No home folder could be found.");
}

}  // namespace
}  // namespace kivo
