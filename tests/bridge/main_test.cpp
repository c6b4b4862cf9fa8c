// The built kivo-daily-bridge as a separate process, reached over HTTP on loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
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

// The tests on this fixture talk to a running bridge through HTTP, a raw socket or process
// signals. Each test has a process of its own, so one that is stopped or overloaded cannot disturb
// the next.
class BridgeTest : public ::testing::Test {
 protected:
  // Both checks run before each test body: a build without the bridge is reported as skipped,
  // while a bridge that printed no address is a failure showing its output.
  void SetUp() override {
    if (!BridgeProcess::built()) GTEST_SKIP() << "built without the bridge";
    ASSERT_GT(bridge.port(), 0) << "no URL line: " << bridge.output();
  }

  // Makes the temporary folder the active Workspace and gives back its resolved path, for tests
  // that look at the files directly.
  fs::path activate() {
    auto reply = bridge.post("/bridge/activate", Json{{"path", workspace.path().string()}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json()["ok"], true) << reply.body;
    return fs::canonical(workspace.path());
  }

  kivo::test::TempDir home;
  kivo::test::TempDir workspace;
  // Declared last because it takes its folders from home; members are built in the order they are
  // declared and destroyed in reverse.
  BridgeProcess bridge{home.path(), home / "config"};
};

TEST_F(BridgeTest, CommandsRoundTripOverHttp) {
  // Asking before activation pins down the reply when no Workspace is active: an ordinary 200 with
  // ok set to false.
  auto before = bridge.invoke("read_daily_note", Json{{"date", "2024-03-05"}});
  EXPECT_EQ(before.status, 200);
  EXPECT_EQ(before.body, R"({"ok":false,"error":"No Workspace is active."})");

  activate();
  auto saved = bridge.invoke("save_daily_note", Json{{"date", "2024-03-05"}, {"content", "hello"}, {"force", false}});
  ASSERT_EQ(saved.status, 200);
  const Json value = saved.json()["value"];
  EXPECT_EQ(value["relativePath"], "Daily/2024/03/2024-03-05.md");
  EXPECT_EQ(saved.json().begin().key(), "ok");

  auto read = bridge.invoke("read_daily_note", Json{{"date", "2024-03-05"}});
  EXPECT_EQ(read.json()["value"]["content"], "hello");
  // Reading gives the same revision as the save returned, so a client can use either one as the
  // expected revision of its next save.
  EXPECT_EQ(read.json()["value"]["revision"], value["revision"]);

  auto board = bridge.invoke("save_board_tasks", Json{{"tasks", Json::array()}});
  EXPECT_EQ(board.body, R"({"ok":true,"value":null})");

  // With force off, a save whose expected revision does not match the stored note is turned down,
  // and the content x is not written over it.
  auto coded = bridge.invoke("save_daily_note", Json{{"date", "2024-03-05"},
                                                     {"content", "x"},
                                                     {"expectedRevision", std::string(64, '0')},
                                                     {"force", false}});
  EXPECT_EQ(coded.body, R"({"ok":false,"error":"EXTERNAL_CHANGE|This file changed outside Kivo Daily."})");
}

TEST_F(BridgeTest, UnknownCommandIs404AndRunsNothing) {
  const fs::path root = activate();
  // One name has the wrong case and the other does not exist at all; both must end in 404 with an
  // error envelope.
  for (const char* name : {"Save_daily_note", "no_such_command"}) {
    auto reply = bridge.invoke(name, Json{{"date", "2024-03-05"}, {"content", "x"}, {"force", true}});
    EXPECT_EQ(reply.status, 404) << name;
    EXPECT_EQ(reply.json()["ok"], false);
    EXPECT_TRUE(reply.json()["error"].is_string());
  }
  // A save for this date would have created Daily/2024, so its absence shows that nothing ran.
  EXPECT_FALSE(fs::exists(root / "Daily" / "2024"));
}

TEST_F(BridgeTest, MissingOrWrongTokenIs403AndRunsNothing) {
  const std::string wrong = "X-Kivo-Token: " + std::string(bridge.token().size(), 'a');
  const std::string body = Json{{"path", workspace.path().string()}}.dump();
  // Each route is tried with no token header and with a wrong one of the right length.
  for (const auto& headers : {std::vector<std::string>{}, std::vector<std::string>{wrong}}) {
    EXPECT_EQ(bridge.request("POST", "/bridge/activate", body, headers).status, 403);
    EXPECT_EQ(bridge.request("POST", "/invoke/read_daily_note", R"({"date":"2024-03-05"})", headers).status, 403);
    EXPECT_EQ(bridge.request("GET", "/bridge/opened", "", headers).status, 403);
    EXPECT_EQ(bridge.request("GET", "/events?token=" + std::string(bridge.token().size(), 'b'), "", headers).status,
              403);
  }
  EXPECT_FALSE(fs::exists(workspace / ".kivo-daily"));  // activate never ran
  // With the right token the list is empty, which also shows that the bridge still answers after
  // the refusals.
  EXPECT_EQ(bridge.request("GET", "/bridge/opened?token=" + bridge.token()).body, R"({"ok":true,"value":[]})");
}

// A raw loopback connection to the bridge; -1 when it cannot be made. Non-blocking when asked.
int open_connection(int port, bool non_blocking = false) {
  // The close-on-exec flag keeps the socket from being inherited by any program started later. The
  // caller owns the descriptor that is returned and has to close it.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (non_blocking ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A non-blocking connect usually returns at once with EINPROGRESS, which means the handshake is
  // under way and not that it failed. The caller then has to poll for the outcome.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `head` (a request head without its body) and answers the status of the reply that comes
// back within the deadline, or 0.
int status_before_body(int port, const std::string& head) {
  const int fd = open_connection(port);
  if (fd < 0) return 0;
  // MSG_NOSIGNAL turns a connection closed by the bridge into an error result; without it SIGPIPE
  // would end the whole test program. A send that takes only part of the head counts as failed.
  if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) {
    ::close(fd);
    return 0;
  }
  std::string reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The first line is all that is needed, so reading stops at its line end. Waiting in steps of
  // 100 ms lets the loop look at the deadline again even when nothing arrives.
  while (reply.find("\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // Zero means the bridge closed the connection and a negative value is an error; either way,
    // what has arrived so far is judged below.
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // "HTTP/1.1 " is 9 characters long, so the status takes positions 9 to 11 and at least 12 are
  // needed. "HTTP/1.1 403 Forbidden" gives 403.
  if (!reply.starts_with("HTTP/1.1 ") || reply.size() < 12) return 0;
  return std::stoi(reply.substr(9, 3));
}

TEST_F(BridgeTest, TokenAndBodySizeAreCheckedFromTheHeadersBeforeAnyBodyIsRead) {
  // Each head announces a body that never comes: only an answer from the headers alone can arrive.
  const std::string token = "X-Kivo-Token: " + bridge.token() + "\r\n";
  struct Case {
    std::string headers;
    int status;
  };
  // The rows fix the order of the checks. The same length of 314572800 bytes gives 403 with a
  // missing or wrong token and 413 with the right one, so the token is judged before the size. A
  // chunked body announces no length at all and is refused with 411.
  const std::vector<Case> cases = {
      {"Content-Length: 314572800\r\n", 403},
      {"X-Kivo-Token: wrong\r\nContent-Length: 314572800\r\n", 403},
      {token + "Content-Length: 314572800\r\n", 413},
      {token + "Transfer-Encoding: chunked\r\n", 411},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    // The last line break adds the empty line that ends the headers. Without it the bridge would
    // be right to wait for more, and no status would come back.
    const std::string head = "POST /invoke/list_workspace_files HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Content-Type: application/json\r\n" + c.headers + "\r\n";
    EXPECT_EQ(status_before_body(bridge.port(), head), c.status);
  }
  // A body at the limit's side of the line is still served.
  EXPECT_EQ(bridge.invoke("list_workspace_files").status, 200);
}

TEST_F(BridgeTest, DeeplyNestedArgumentsAreRefusedAndTheBridgeLivesOn) {
  // The body is put together as text because writing out a Json value nested this deeply would
  // itself recurse once per level. The brackets balance, so depth is the only ground for refusing
  // it, and at about 120 KB it stays under the size limit.
  const std::string deep = "{\"date\":" + std::string(60000, '[') + std::string(60000, ']') + ",\"x\":1}";
  auto reply = bridge.request("POST", "/invoke/read_daily_note", deep, {"X-Kivo-Token: " + bridge.token()});
  EXPECT_EQ(reply.status, 400);
  EXPECT_NE(reply.body.find("nested too deeply"), std::string::npos) << reply.body;
  // A second request to the same process shows that the first did not bring it down, as a stack
  // overflow would have.
  EXPECT_EQ(bridge.invoke("list_workspace_files").status, 200);
}

TEST_F(BridgeTest, TwoHundredClientsConnectingAtOnceAreAllQueued) {
  // While the bridge is stopped nothing is accepted, so every connection waits in the listen queue;
  // a short queue leaves the rest unanswered (or reset).
  constexpr int kClients = 200;
  // The kernel completes handshakes for a stopped process until its listen queue is full, so the
  // number connected measures the queue's length. Linux also caps that length at
  // net.core.somaxconn; a system set below this test's number would fail it whatever the bridge
  // asks for.
  ASSERT_EQ(::kill(bridge.pid(), SIGSTOP), 0);
  std::vector<int> clients;
  // The sockets are non-blocking, as a blocking connect would hang at the first client that finds
  // no room. A socket that could not be made stays in the list as -1 and is passed over later.
  for (int i = 0; i < kClients; ++i) clients.push_back(open_connection(bridge.port(), true));
  int connected = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // Remembers which clients have been counted, because a connected socket stays writable and would
  // be counted again on each round.
  std::vector<bool> done(kClients, false);
  while (connected < kClients && std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < kClients; ++i) {
      if (done[i] || clients[i] < 0) continue;
      pollfd ready{clients[i], POLLOUT, 0};
      // A socket becomes writable when the handshake is done, but a refused one can report
      // writable together with an error or hang-up. Those are left out of the count.
      if (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT) && !(ready.revents & (POLLERR | POLLHUP))) {
        done[i] = true;
        ++connected;
      }
    }
    if (connected < kClients) {
      // poll ignores a negative descriptor, so this is a plain pause of 20 ms between rounds.
      pollfd idle{-1, 0, 0};
      ::poll(&idle, 1, 20);
    }
  }
  // The bridge is resumed and the sockets are closed before the count is checked, so a failing
  // count leaves no stopped process behind.
  ASSERT_EQ(::kill(bridge.pid(), SIGCONT), 0);
  for (int fd : clients) {
    if (fd >= 0) ::close(fd);
  }
  EXPECT_EQ(connected, kClients);
  // The clients have hung up without sending anything, and the bridge still has to get through
  // them and serve a normal request.
  EXPECT_EQ(bridge.invoke("list_workspace_files").status, 200);
}

TEST_F(BridgeTest, EventsStreamReportsOutsideChangesAndNotOwnSaves) {
  const fs::path root = activate();
  // Listening begins after activation and before the first write, so none of the writes below can
  // be missed for want of a listener.
  EventStream events(bridge);
  ASSERT_NE(events.raw().find("text/event-stream"), std::string::npos) << events.raw();

  auto saved = bridge.invoke("save_daily_note", Json{{"date", "2024-03-05"}, {"content", "mine"}, {"force", false}});
  ASSERT_EQ(saved.json()["ok"], true) << saved.body;
  for (int i = 0; i < 2; ++i) {
    // Copies never replace the note: each call writes a new file with the next free name, and
    // those files are reported like outside changes.
    auto copy = bridge.invoke("save_daily_copy", Json{{"date", "2024-03-05"}, {"content", "copy"}});
    ASSERT_EQ(copy.json()["ok"], true) << copy.body;
  }
  std::ofstream(root / "outside.md") << "theirs";
  // This wait is fatal because the checks below mean little if no change is reported at all. The
  // outside file is written last, so its event suggests that the earlier writes have been dealt
  // with too.
  ASSERT_TRUE(events.wait_for("outside.md")) << events.raw();
  EXPECT_TRUE(events.wait_for("Daily/2024/03/2024-03-05 (copy).md")) << events.raw();
  EXPECT_TRUE(events.wait_for("Daily/2024/03/2024-03-05 (copy 2).md")) << events.raw();
  for (const auto& event : events.events()) {
    EXPECT_NE(event["relativePath"], "Daily/2024/03/2024-03-05.md") << events.raw();
    // Compares the first two keys of each event in the order they were sent: kind, then
    // relativePath.
    EXPECT_EQ(std::vector<std::string>({event.begin().key(), std::next(event.begin()).key()}),
              (std::vector<std::string>{"kind", "relativePath"}));
  }
}

TEST_F(BridgeTest, PickAndOpenedControls) {
  EXPECT_EQ(bridge.post("/bridge/pick", Json{{"path", "/tmp/chosen"}}).body, R"({"ok":true,"value":null})");
  // A null path is accepted like a string, while the next line leaves the key out altogether and
  // is refused.
  EXPECT_EQ(bridge.post("/bridge/pick", Json{{"path", nullptr}}).status, 200);
  EXPECT_EQ(bridge.post("/bridge/pick", Json{{"folder", "/x"}}).status, 400);
  EXPECT_EQ(bridge.post("/bridge/activate", Json{{"path", 3}}).status, 400);
  // Neither of the two nested folders exists yet, and both have to be made for the activation to
  // succeed.
  auto missing = bridge.post("/bridge/activate", Json{{"path", (workspace / "missing" / "deeper").string()}});
  EXPECT_EQ(missing.status, 200);
  EXPECT_EQ(missing.json()["ok"], true) << "initialize creates the folder: " << missing.body;
}

TEST_F(BridgeTest, EndsCleanlyOnTerminate) {
  activate();
  // The bridge has a streaming client at the moment it is told to stop, and must still end with
  // status 0.
  EventStream events(bridge);
  EXPECT_EQ(bridge.stop(), 0);
}

// The page is split into files loaded on demand (the board, the settings panel, a worker): each one
// the interface build wrote is served from the embedded table with exactly its bytes.
TEST(BridgeServing, EveryBuiltInterfaceFileFromTheEmbeddedTable) {
  if (!BridgeProcess::built()) GTEST_SKIP() << "built without the bridge";
  const fs::path built = fs::path(KIVO_BINARY_DIR) / "ui-dist";
  // The interface is an optional part of the build, so without its output there is nothing to
  // compare and the test is skipped.
  if (!fs::exists(built / "index.html")) GTEST_SKIP() << "built without the interface";
  kivo::test::TempDir home;
  // No --ui folder is given, so the files come from the table inside the program and not from
  // disk.
  BridgeProcess bridge(home.path(), home / "config", {});
  ASSERT_GT(bridge.port(), 0) << bridge.output();
  int scripts = 0;
  for (const auto& entry : fs::recursive_directory_iterator(built)) {
    if (!entry.is_regular_file()) continue;
    // The path within the build folder, with forward slashes, doubles as the address to ask for.
    const std::string relative = fs::relative(entry.path(), built).generic_string();
    if (relative == "index.html") continue;  // served with the shell script added (above)
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration. The file was opened in binary mode, so the bytes are compared unaltered.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto answer = bridge.request("GET", "/" + relative);
    EXPECT_EQ(answer.status, 200) << relative;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole files; the message
    // gives their sizes instead.
    EXPECT_TRUE(answer.body == bytes) << relative << " differs from the built file (" << answer.body.size()
                                      << " bytes against " << bytes.size() << ")";
    if (entry.path().extension() == ".js") {
      ++scripts;
      EXPECT_TRUE(answer.has_header("Content-Type: text/javascript")) << relative << ": " << answer.head;
    }
  }
  // The lower bound also keeps the loop from passing on a folder that holds few or no scripts.
  EXPECT_GE(scripts, 3) << "the page, the board and the settings panel are separate scripts";
}

TEST(BridgeServing, InterfaceFilesWithShellScriptAndIndexFallback) {
  if (!BridgeProcess::built()) GTEST_SKIP() << "built without the bridge";
  kivo::test::TempDir home;
  // A small interface written by the test takes the place of the built one, so the expected bodies
  // are known exactly.
  kivo::test::TempDir ui;
  ui.write("index.html", "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>app</body></html>");
  ui.write("assets/app.js", "console.log('app');");
  kivo::test::TempDir secret;
  secret.write("secret.txt", "do not serve");
  BridgeProcess bridge(home.path(), home / "config", {"--ui", ui.path().string()});
  ASSERT_GT(bridge.port(), 0) << bridge.output();

  // The index is not served as written: the shell script tag is inserted straight after the
  // opening head tag, ahead of the meta tag.
  auto index = bridge.request("GET", "/");
  EXPECT_EQ(index.status, 200);
  EXPECT_NE(index.body.find("<head><script src=\"/kivo-bridge-shell.js\"></script><meta"), std::string::npos)
      << index.body;
  EXPECT_EQ(index.body.find(bridge.token()), std::string::npos) << "the token never goes into a served file";
  EXPECT_TRUE(index.has_header("Content-Security-Policy: default-src 'self'")) << index.head;

  auto script = bridge.request("GET", "/assets/app.js");
  EXPECT_EQ(script.body, "console.log('app');");
  EXPECT_TRUE(script.has_header("Content-Type: text/javascript")) << script.head;

  // An address with no file behind it gets the index page.
  auto route = bridge.request("GET", "/documents/today");
  EXPECT_NE(route.body.find("<body>app</body>"), std::string::npos) << route.body;
  // Paths that climb out of the folder never reach a file outside it.
  const std::string climb = fs::relative(secret / "secret.txt", "/").string();
  // Both spellings lead to a file that really exists in another folder, so a server that followed
  // them would return its text.
  for (const std::string& target : {"/../../../../../../" + climb, "/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/" + climb}) {
    auto answer = bridge.request("GET", target);
    EXPECT_EQ(answer.body.find("do not serve"), std::string::npos) << target;
  }

  auto shell = bridge.request("GET", "/kivo-bridge-shell.js");
  EXPECT_EQ(shell.status, 200);
  EXPECT_NE(shell.body.find("__KIVO_SHELL__"), std::string::npos);
  // The shell script is readable without a token, so the token must not appear in it either.
  EXPECT_EQ(shell.body.find(bridge.token()), std::string::npos);
}

}  // namespace
