// The built kivo-daily-bridge as a separate process, reached over HTTP on loopback.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/bridge_process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using kivo::test::BridgeProcess;
using kivo::test::EventStream;

// Every test gets its own bridge process and its own two folders, since the test framework builds
// a new fixture object each time. No Workspace is active until a test calls activate().
class BridgeTest : public ::testing::Test {
 protected:
  // A skip or a fatal failure in here also keeps the test body from running, so the bodies can
  // rely on a usable port.
  void SetUp() override {
    if (!BridgeProcess::built()) GTEST_SKIP() << "built without the bridge";
    ASSERT_GT(bridge.port(), 0) << "no URL line: " << bridge.output();
  }

  // The path is returned in canonical form, with symbolic links resolved. The checks are EXPECT
  // because the ASSERT macros cannot be used in a function that returns a value.
  fs::path activate() {
    auto reply = bridge.post("/bridge/activate", Json{{"path", workspace.path().string()}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json()["ok"], true) << reply.body;
    return fs::canonical(workspace.path());
  }

  // The order of these members matters: bridge is built from home, so it comes after it, and it is
  // destroyed before the folders it works in.
  kivo::test::TempDir home;
  kivo::test::TempDir workspace;
  BridgeProcess bridge{home.path(), home / "config"};
};

TEST_F(BridgeTest, CommandsRoundTripOverHttp) {
  // A command that fails still answers 200; the failure is told by ok and error in the body.
  auto before = bridge.invoke("read_daily_note", Json{{"date", "2024-03-05"}});
  EXPECT_EQ(before.status, 200);
  EXPECT_EQ(before.body, R"({"ok":false,"error":"No Workspace is active."})");

  activate();
  auto saved = bridge.invoke("save_daily_note", Json{{"date", "2024-03-05"}, {"content", "hello"}, {"force", false}});
  ASSERT_EQ(saved.status, 200);
  const Json value = saved.json()["value"];
  EXPECT_EQ(value["relativePath"], "Daily/2024/03/2024-03-05.md");
  // Json keeps the order in which keys were received, so this checks that ok is written first.
  EXPECT_EQ(saved.json().begin().key(), "ok");

  auto read = bridge.invoke("read_daily_note", Json{{"date", "2024-03-05"}});
  EXPECT_EQ(read.json()["value"]["content"], "hello");
  EXPECT_EQ(read.json()["value"]["revision"], value["revision"]);

  auto board = bridge.invoke("save_board_tasks", Json{{"tasks", Json::array()}});
  EXPECT_EQ(board.body, R"({"ok":true,"value":null})");

  // The expected revision is not the one the first save returned and force is false, so the note
  // counts as changed elsewhere. The code and the readable text share one string, divided by a
  // bar.
  auto coded = bridge.invoke("save_daily_note", Json{{"date", "2024-03-05"},
                                                     {"content", "x"},
                                                     {"expectedRevision", std::string(64, '0')},
                                                     {"force", false}});
  EXPECT_EQ(coded.body, R"({"ok":false,"error":"EXTERNAL_CHANGE|This file changed outside Kivo Daily."})");
}

TEST_F(BridgeTest, UnknownCommandIs404AndRunsNothing) {
  const fs::path root = activate();
  // The first name differs from a real command only in its capital letter, so names must match
  // exactly. The arguments would make a valid forced save, and the missing year folder at the end
  // shows that none took place.
  for (const char* name : {"Save_daily_note", "no_such_command"}) {
    auto reply = bridge.invoke(name, Json{{"date", "2024-03-05"}, {"content", "x"}, {"force", true}});
    EXPECT_EQ(reply.status, 404) << name;
    EXPECT_EQ(reply.json()["ok"], false);
    EXPECT_TRUE(reply.json()["error"].is_string());
  }
  EXPECT_FALSE(fs::exists(root / "Daily" / "2024"));
}

TEST_F(BridgeTest, MissingOrWrongTokenIs403AndRunsNothing) {
  // The wrong token has the length of the real one, so a refusal cannot be due to length.
  const std::string wrong = "X-Kivo-Token: " + std::string(bridge.token().size(), 'a');
  const std::string body = Json{{"path", workspace.path().string()}}.dump();
  for (const auto& headers : {std::vector<std::string>{}, std::vector<std::string>{wrong}}) {
    EXPECT_EQ(bridge.request("POST", "/bridge/activate", body, headers).status, 403);
    EXPECT_EQ(bridge.request("POST", "/invoke/read_daily_note", R"({"date":"2024-03-05"})", headers).status, 403);
    EXPECT_EQ(bridge.request("GET", "/bridge/opened", "", headers).status, 403);
    // The token may also come in the address, as a browser's EventSource cannot set request
    // headers.
    EXPECT_EQ(bridge.request("GET", "/events?token=" + std::string(bridge.token().size(), 'b'), "", headers).status,
              403);
  }
  EXPECT_FALSE(fs::exists(workspace / ".kivo-daily"));  // activate never ran
  // The same address answers once the token is right, so the refusals above were about the token
  // and not the route.
  EXPECT_EQ(bridge.request("GET", "/bridge/opened?token=" + bridge.token()).body, R"({"ok":true,"value":[]})");
}

TEST_F(BridgeTest, EventsStreamReportsOutsideChangesAndNotOwnSaves) {
  const fs::path root = activate();
  // The stream is opened before anything is written, so that it can hear of all the changes below.
  EventStream events(bridge);
  ASSERT_NE(events.raw().find("text/event-stream"), std::string::npos) << events.raw();

  auto saved = bridge.invoke("save_daily_note", Json{{"date", "2024-03-05"}, {"content", "mine"}, {"force", false}});
  ASSERT_EQ(saved.json()["ok"], true) << saved.body;
  // Two copies of the same date show the naming: the first is (copy), the second (copy 2). Unlike
  // the plain save, they are expected in the stream although the bridge wrote them.
  for (int i = 0; i < 2; ++i) {
    auto copy = bridge.invoke("save_daily_copy", Json{{"date", "2024-03-05"}, {"content", "copy"}});
    ASSERT_EQ(copy.json()["ok"], true) << copy.body;
  }
  // The temporary stream closes at the end of this statement, so the text is on its way to the
  // file before the wait begins.
  std::ofstream(root / "outside.md") << "theirs";
  ASSERT_TRUE(events.wait_for("outside.md")) << events.raw();
  EXPECT_TRUE(events.wait_for("Daily/2024/03/2024-03-05 (copy).md")) << events.raw();
  EXPECT_TRUE(events.wait_for("Daily/2024/03/2024-03-05 (copy 2).md")) << events.raw();
  // This runs after the later writes have been reported, which gives an event for the earlier save
  // time to show up.
  for (const auto& event : events.events()) {
    EXPECT_NE(event["relativePath"], "Daily/2024/03/2024-03-05.md") << events.raw();
    EXPECT_EQ(std::vector<std::string>({event.begin().key(), std::next(event.begin()).key()}),
              (std::vector<std::string>{"kind", "relativePath"}));
  }
}

TEST_F(BridgeTest, PickAndOpenedControls) {
  // The key path must be present and hold a string or null; a missing key or a number is a
  // malformed request and gets 400, unlike a failed command.
  EXPECT_EQ(bridge.post("/bridge/pick", Json{{"path", "/tmp/chosen"}}).body, R"({"ok":true,"value":null})");
  EXPECT_EQ(bridge.post("/bridge/pick", Json{{"path", nullptr}}).status, 200);
  EXPECT_EQ(bridge.post("/bridge/pick", Json{{"folder", "/x"}}).status, 400);
  EXPECT_EQ(bridge.post("/bridge/activate", Json{{"path", 3}}).status, 400);
  auto missing = bridge.post("/bridge/activate", Json{{"path", (workspace / "missing" / "deeper").string()}});
  EXPECT_EQ(missing.status, 200);
  EXPECT_EQ(missing.json()["ok"], true) << "initialize creates the folder: " << missing.body;
}

TEST_F(BridgeTest, EndsCleanlyOnTerminate) {
  activate();
  // An event stream is held open on purpose: ending must not wait for the client to hang up.
  EventStream events(bridge);
  EXPECT_EQ(bridge.stop(), 0);
}

// This test starts its own bridge instead of using the fixture, because it needs the extra --ui
// argument.
TEST(BridgeServing, InterfaceFilesWithShellScriptAndIndexFallback) {
  if (!BridgeProcess::built()) GTEST_SKIP() << "built without the bridge";
  kivo::test::TempDir home;
  kivo::test::TempDir ui;
  ui.write("index.html", "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>app</body></html>");
  ui.write("assets/app.js", "console.log('app');");
  kivo::test::TempDir secret;
  secret.write("secret.txt", "do not serve");
  BridgeProcess bridge(home.path(), home / "config", {"--ui", ui.path().string()});
  ASSERT_GT(bridge.port(), 0) << bridge.output();

  auto index = bridge.request("GET", "/");
  EXPECT_EQ(index.status, 200);
  // The shell script stands first in the head, so it runs before any script of the page itself.
  EXPECT_NE(index.body.find("<head><script src=\"/kivo-bridge-shell.js\"></script><meta"), std::string::npos)
      << index.body;
  EXPECT_EQ(index.body.find(bridge.token()), std::string::npos) << "the token never goes into a served file";
  EXPECT_TRUE(index.has_header("Content-Security-Policy: default-src 'self'")) << index.head;

  auto script = bridge.request("GET", "/assets/app.js");
  EXPECT_EQ(script.body, "console.log('app');");
  EXPECT_TRUE(script.has_header("Content-Type: text/javascript")) << script.head;

  // No such file exists in the folder, so the index page is served and the page can deal with the
  // route.
  auto route = bridge.request("GET", "/documents/today");
  EXPECT_NE(route.body.find("<body>app</body>"), std::string::npos) << route.body;
  // Paths that climb out of the folder never reach a file outside it.
  const std::string climb = fs::relative(secret / "secret.txt", "/").string();
  // The climb is tried with plain dots and with %2e, which decodes to a dot. The body is checked
  // and not the status, since the index page would be an acceptable answer as well.
  for (const std::string& target : {"/../../../../../../" + climb, "/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/" + climb}) {
    auto answer = bridge.request("GET", target);
    EXPECT_EQ(answer.body.find("do not serve"), std::string::npos) << target;
  }

  auto shell = bridge.request("GET", "/kivo-bridge-shell.js");
  EXPECT_EQ(shell.status, 200);
  EXPECT_NE(shell.body.find("__KIVO_SHELL__"), std::string::npos);
  EXPECT_EQ(shell.body.find(bridge.token()), std::string::npos);
}

}  // namespace
