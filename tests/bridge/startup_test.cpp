// The start-up decision and a document round trip against the real kivo-daily-bridge process,
// with HOME and XDG_CONFIG_HOME in a temp folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "support/bridge_process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using kivo::test::BridgeProcess;

// Gives each test its own temp folder, under which the bridge finds both its home and its
// configuration, so no state passes from one test to the next.
class BridgeStartup : public ::testing::Test {
 protected:
  // A skip raised in SetUp keeps gtest from running the test body, so no test tries to start a
  // missing program.
  void SetUp() override {
    if (!BridgeProcess::built()) {
      GTEST_SKIP() << "kivo-daily-bridge was not built (configure with -DKIVO_BUILD_BRIDGE=ON)";
    }
  }
  // Holds only for a bridge started with temp / "home" as its home, as both tests do.
  fs::path default_path() const { return temp / "home/Documents/Kivo Daily"; }
  kivo::test::TempDir temp;
};

TEST_F(BridgeStartup, FirstStartThenADocumentRoundTrip) {
  // No configuration exists yet, so the start has to settle on the default folder.
  BridgeProcess bridge(temp / "home", temp / "config");
  ASSERT_TRUE(bridge.ready()) << bridge.output();

  const Json status = bridge.invoke("bootstrap_workspace").json();
  ASSERT_EQ(status["ok"], true) << status.dump();
  // Comparing the dumped text pins key order and rules out extra keys. The path is pasted in raw,
  // which works as long as it has no character that JSON escapes, such as a quote.
  EXPECT_EQ(status["value"].dump(), R"({"state":"ready","path":")" + default_path().string() +
                                        R"(","defaultPath":")" + default_path().string() +
                                        R"(","isDefault":true,"message":null})");
  bool config_written = false;
  for (const auto& entry : fs::recursive_directory_iterator(temp / "config")) {
    config_written = config_written || entry.path().filename() == "workspace.json";
  }
  EXPECT_TRUE(config_written);

  // Sends no expectedRevision, since there is no earlier version of the file to name.
  const Json created =
      bridge.invoke("save_workspace_file", {{"relativePath", "Notes/Plan.md"}, {"content", "first"}, {"force", false}})
          .json();
  ASSERT_EQ(created["ok"], true) << created.dump();
  const Json read = bridge.invoke("read_workspace_file", {{"relativePath", "Notes/Plan.md"}}).json();
  ASSERT_EQ(read["ok"], true) << read.dump();
  EXPECT_EQ(read["value"]["content"], "first");
  // Saving and reading must report the same revision, so a client can base its next save on either
  // reply.
  EXPECT_EQ(read["value"]["revision"], created["value"]["revision"]);

  // The revision just read still matches the disk, so the save goes through without force.
  const Json updated = bridge.invoke("save_workspace_file", {{"relativePath", "Notes/Plan.md"},
                                                             {"content", "second"},
                                                             {"expectedRevision", read["value"]["revision"]},
                                                             {"force", false}}).json();
  ASSERT_EQ(updated["ok"], true) << updated.dump();
  EXPECT_EQ(temp.read("home/Documents/Kivo Daily/Notes/Plan.md"), "second");

  // Sends the revision of "first" again while the disk now holds "second", so the save is refused.
  // The part before the bar is the code, the rest the readable text.
  const Json stale = bridge.invoke("save_workspace_file", {{"relativePath", "Notes/Plan.md"},
                                                           {"content", "third"},
                                                           {"expectedRevision", read["value"]["revision"]},
                                                           {"force", false}}).json();
  EXPECT_EQ(stale.dump(), R"({"ok":false,"error":"EXTERNAL_CHANGE|This file changed outside Kivo Daily."})");

  const Json listed = bridge.invoke("list_workspace_files").json();
  ASSERT_EQ(listed["ok"], true);
  // Two successful saves went to one path and the third was refused, so exactly one file is
  // listed.
  ASSERT_EQ(listed["value"].size(), 1u);
  EXPECT_EQ(listed["value"][0]["relativePath"], "Notes/Plan.md");

  const Json escape = bridge.invoke("read_workspace_file", {{"relativePath", "../../etc/passwd.md"}}).json();
  EXPECT_EQ(escape["error"], "Parent traversal and path prefixes are not allowed.");
}

TEST_F(BridgeStartup, UnreadableConfigurationIsReportedAndKept) {
  // The configuration folder is named by the application id under XDG_CONFIG_HOME.
  const fs::path config_folder = temp / "config/app.kivodaily.desktop";
  // Has to be written before the bridge starts, so that the first bootstrap meets JSON that does
  // not parse.
  temp.write("config/app.kivodaily.desktop/workspace.json", "{broken");

  BridgeProcess bridge(temp / "home", temp / "config");
  ASSERT_TRUE(bridge.ready()) << bridge.output();
  const Json status = bridge.invoke("bootstrap_workspace").json();
  ASSERT_EQ(status["ok"], true) << status.dump();
  // The command itself succeeds: a broken configuration is reported as a state with a message, not
  // as a failed call.
  EXPECT_EQ(status["value"]["state"], "config-error");
  EXPECT_EQ(status["value"]["path"], nullptr);
  const std::string message = status["value"]["message"];
  EXPECT_TRUE(message.starts_with("Kivo Daily could not read its saved Workspace location.")) << message;
  // Looks for the full path up to "corrupt-" because the rest of the name is not fixed here.
  EXPECT_NE(message.find((config_folder / "workspace.json.corrupt-").string()), std::string::npos) << message;
  // The broken file gave up its name, so the workspace.json found at the end of the test must have
  // been written afterwards.
  EXPECT_FALSE(fs::exists(config_folder / "workspace.json"));

  // Nothing is live until a Workspace is chosen.
  const Json files = bridge.invoke("list_workspace_files").json();
  EXPECT_EQ(files["error"], "No Workspace is active.");

  // The picker answers what the test control set; activation of a non-empty folder asks first.
  temp.write("chosen/notes.txt", "mine");
  ASSERT_EQ(bridge.post("/bridge/pick", {{"path", (temp / "chosen").string()}}).json()["ok"], true);
  const Json chosen = bridge.invoke("choose_workspace_folder").json();
  ASSERT_EQ(chosen["ok"], true) << chosen.dump();
  EXPECT_EQ(chosen["value"], (temp / "chosen").string());
  // The folder already holds notes.txt, so the first call only asks. The same path with
  // allowNonEmpty set then activates it, and the existing file must keep its content.
  const Json asked = bridge.invoke("activate_workspace", {{"path", chosen["value"]}, {"allowNonEmpty", false}}).json();
  EXPECT_EQ(asked["value"]["state"], "needs-confirmation");
  const Json activated =
      bridge.invoke("activate_workspace", {{"path", chosen["value"]}, {"allowNonEmpty", true}}).json();
  EXPECT_EQ(activated["value"]["state"], "ready");
  EXPECT_EQ(temp.read("chosen/notes.txt"), "mine");
  EXPECT_TRUE(fs::exists(config_folder / "workspace.json"));
}

}  // namespace
