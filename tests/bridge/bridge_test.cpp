// The built kivo-daily-bridge as a separate process, reached over HTTP on loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct HttpResponse {
  int status = 0;
  std::string head;
  std::string body;

  Json json() const { return Json::parse(body); }
  bool has_header(const std::string& line) const { return head.find(line) != std::string::npos; }
};

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void send_all(int fd, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Reads what is available within `wait`; false when the peer closed.
bool read_some(int fd, std::string& into, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
  char buffer[8192];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  into.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// One request with "Connection: close"; the whole answer (bodies here are never chunked).
HttpResponse request(int port, const std::string& method, const std::string& target,
                     const std::vector<std::string>& headers = {}, const std::string& body = "") {
  HttpResponse response;
  const int fd = connect_to(port);
  if (fd < 0) return response;
  std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  for (const auto& header : headers) text += header + "\r\n";
  if (method == "POST") text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  text += "\r\n" + body;
  send_all(fd, text);
  std::string raw;
  const auto deadline = Clock::now() + 20s;
  while (Clock::now() < deadline && read_some(fd, raw, 200ms)) {
  }
  ::close(fd);
  const auto split = raw.find("\r\n\r\n");
  if (split == std::string::npos) return response;
  response.head = raw.substr(0, split);
  response.body = raw.substr(split + 4);
  std::sscanf(response.head.c_str(), "HTTP/1.1 %d", &response.status);
  return response;
}

// A running bridge process with HOME and XDG_CONFIG_HOME in a temp folder.
class BridgeProcess {
 public:
  explicit BridgeProcess(const fs::path& home, std::vector<std::string> extra = {}) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> args = {KIVO_BINARY_DIR "/kivo-daily-bridge"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                                         "PATH=/usr/bin:/bin"};
    std::vector<char*> env;
    for (auto& entry : env_text) env.push_back(entry.data());
    env.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
      pid_ = -1;
      ::close(out[0]);
      return;
    }
    std::string line;
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline && line.find('\n') == std::string::npos) {
      if (!read_some(out[0], line, 200ms)) break;
    }
    stdout_fd_ = out[0];
    std::smatch match;
    if (std::regex_search(line, match, std::regex(R"(^KIVO_BRIDGE_URL=http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+)\n)"))) {
      port = std::stoi(match[1]);
      token = match[2];
    }
    url_line = line;
  }

  ~BridgeProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stdout_fd_ >= 0) ::close(stdout_fd_);
  }

  // Asks the bridge to end and answers its exit status (-1 when it had to be killed).
  int terminate() {
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + 20s;
    int status = 0;
    while (Clock::now() < deadline) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ::poll(nullptr, 0, 20);
    }
    return -1;
  }

  HttpResponse invoke(const std::string& command, const Json& args) const {
    return request(port, "POST", "/invoke/" + command, {"X-Kivo-Token: " + token}, args.dump());
  }
  HttpResponse control(const std::string& path, const Json& body) const {
    return request(port, "POST", path, {"X-Kivo-Token: " + token}, body.dump());
  }

  int port = 0;
  std::string token;
  std::string url_line;

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
};

// A /events subscription, read as raw bytes.
class EventStream {
 public:
  EventStream(int port, const std::string& token) {
    fd_ = connect_to(port);
    send_all(fd_, "GET /events?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // Wait for the stream's opening comment: the subscription is live from then on.
    wait_until([](const std::string& raw) { return raw.find(": connected") != std::string::npos; });
  }
  ~EventStream() { ::close(fd_); }

  template <typename Predicate>
  bool wait_until(Predicate predicate, std::chrono::milliseconds deadline = 10s) {
    const auto until = Clock::now() + deadline;
    while (!predicate(raw_)) {
      if (Clock::now() >= until) return false;
      if (!read_some(fd_, raw_, 100ms)) return predicate(raw_);
    }
    return true;
  }

  // The payloads of the workspace-file-change events seen so far.
  std::vector<Json> events() const {
    std::vector<Json> found;
    std::size_t at = 0;
    while ((at = raw_.find("event: workspace-file-change\ndata: ", at)) != std::string::npos) {
      at += std::strlen("event: workspace-file-change\ndata: ");
      const auto end = raw_.find('\n', at);
      if (end == std::string::npos) break;
      found.push_back(Json::parse(raw_.substr(at, end - at)));
    }
    return found;
  }

  bool wait_for(const std::string& relative_path) {
    return wait_until([&](const std::string&) {
      for (const auto& event : events()) {
        if (event["relativePath"] == relative_path) return true;
      }
      return false;
    });
  }

  const std::string& raw() const { return raw_; }

 private:
  int fd_ = -1;
  std::string raw_;
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(KIVO_BINARY_DIR "/kivo-daily-bridge")) GTEST_SKIP() << "built without the bridge";
    ASSERT_GT(bridge.port, 0) << "no URL line: " << bridge.url_line;
  }

  fs::path activate() {
    auto reply = bridge.control("/bridge/activate", Json{{"path", workspace.path().string()}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json()["ok"], true) << reply.body;
    return fs::canonical(workspace.path());
  }

  kivo::test::TempDir home;
  kivo::test::TempDir workspace;
  BridgeProcess bridge{home.path()};
};

TEST_F(BridgeTest, CommandsRoundTripOverHttp) {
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
  EXPECT_EQ(read.json()["value"]["revision"], value["revision"]);

  auto board = bridge.invoke("save_board_tasks", Json{{"tasks", Json::array()}});
  EXPECT_EQ(board.body, R"({"ok":true,"value":null})");

  auto coded = bridge.invoke("save_daily_note", Json{{"date", "2024-03-05"},
                                                     {"content", "x"},
                                                     {"expectedRevision", std::string(64, '0')},
                                                     {"force", false}});
  EXPECT_EQ(coded.body, R"({"ok":false,"error":"EXTERNAL_CHANGE|This file changed outside Kivo Daily."})");
}

TEST_F(BridgeTest, UnknownCommandIs404AndRunsNothing) {
  const fs::path root = activate();
  for (const char* name : {"Save_daily_note", "no_such_command"}) {
    auto reply = bridge.invoke(name, Json{{"date", "2024-03-05"}, {"content", "x"}, {"force", true}});
    EXPECT_EQ(reply.status, 404) << name;
    EXPECT_EQ(reply.json()["ok"], false);
    EXPECT_TRUE(reply.json()["error"].is_string());
  }
  EXPECT_FALSE(fs::exists(root / "Daily" / "2024"));
}

TEST_F(BridgeTest, MissingOrWrongTokenIs403AndRunsNothing) {
  const std::string wrong = "X-Kivo-Token: " + std::string(bridge.token.size(), 'a');
  const std::string body = Json{{"path", workspace.path().string()}}.dump();
  for (const auto& headers : {std::vector<std::string>{}, std::vector<std::string>{wrong}}) {
    EXPECT_EQ(request(bridge.port, "POST", "/bridge/activate", headers, body).status, 403);
    EXPECT_EQ(request(bridge.port, "POST", "/invoke/read_daily_note", headers, R"({"date":"2024-03-05"})").status, 403);
    EXPECT_EQ(request(bridge.port, "GET", "/bridge/opened", headers).status, 403);
    EXPECT_EQ(request(bridge.port, "GET", "/events?token=" + std::string(bridge.token.size(), 'b'), headers).status,
              403);
  }
  EXPECT_FALSE(fs::exists(workspace / ".kivo-daily"));  // activate never ran
  EXPECT_EQ(request(bridge.port, "GET", "/bridge/opened?token=" + bridge.token).body, R"({"ok":true,"value":[]})");
}

TEST_F(BridgeTest, EventsStreamReportsOutsideChangesAndNotOwnSaves) {
  const fs::path root = activate();
  EventStream events(bridge.port, bridge.token);
  ASSERT_NE(events.raw().find("text/event-stream"), std::string::npos) << events.raw();

  auto saved = bridge.invoke("save_daily_note", Json{{"date", "2024-03-05"}, {"content", "mine"}, {"force", false}});
  ASSERT_EQ(saved.json()["ok"], true) << saved.body;
  for (int i = 0; i < 2; ++i) {
    auto copy = bridge.invoke("save_daily_copy", Json{{"date", "2024-03-05"}, {"content", "copy"}});
    ASSERT_EQ(copy.json()["ok"], true) << copy.body;
  }
  std::ofstream(root / "outside.md") << "theirs";
  ASSERT_TRUE(events.wait_for("outside.md")) << events.raw();
  EXPECT_TRUE(events.wait_for("Daily/2024/03/2024-03-05 (copy).md")) << events.raw();
  EXPECT_TRUE(events.wait_for("Daily/2024/03/2024-03-05 (copy 2).md")) << events.raw();
  for (const auto& event : events.events()) {
    EXPECT_NE(event["relativePath"], "Daily/2024/03/2024-03-05.md") << events.raw();
    EXPECT_EQ(std::vector<std::string>({event.begin().key(), std::next(event.begin()).key()}),
              (std::vector<std::string>{"kind", "relativePath"}));
  }
}

TEST_F(BridgeTest, PickAndOpenedControls) {
  EXPECT_EQ(bridge.control("/bridge/pick", Json{{"path", "/tmp/chosen"}}).body, R"({"ok":true,"value":null})");
  EXPECT_EQ(bridge.control("/bridge/pick", Json{{"path", nullptr}}).status, 200);
  EXPECT_EQ(bridge.control("/bridge/pick", Json{{"folder", "/x"}}).status, 400);
  EXPECT_EQ(bridge.control("/bridge/activate", Json{{"path", 3}}).status, 400);
  auto missing = bridge.control("/bridge/activate", Json{{"path", (workspace / "missing" / "deeper").string()}});
  EXPECT_EQ(missing.status, 200);
  EXPECT_EQ(missing.json()["ok"], true) << "initialize creates the folder: " << missing.body;
}

TEST_F(BridgeTest, EndsCleanlyOnTerminate) {
  activate();
  EventStream events(bridge.port, bridge.token);
  EXPECT_EQ(bridge.terminate(), 0);
}

TEST(BridgeServing, InterfaceFilesWithShellScriptAndIndexFallback) {
  if (!fs::exists(KIVO_BINARY_DIR "/kivo-daily-bridge")) GTEST_SKIP() << "built without the bridge";
  kivo::test::TempDir home;
  kivo::test::TempDir ui;
  ui.write("index.html", "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>app</body></html>");
  ui.write("assets/app.js", "console.log('app');");
  kivo::test::TempDir secret;
  secret.write("secret.txt", "do not serve");
  BridgeProcess bridge(home.path(), {"--ui", ui.path().string()});
  ASSERT_GT(bridge.port, 0) << bridge.url_line;

  auto index = request(bridge.port, "GET", "/");
  EXPECT_EQ(index.status, 200);
  EXPECT_NE(index.body.find("<head><script src=\"/kivo-bridge-shell.js\"></script><meta"), std::string::npos)
      << index.body;
  EXPECT_EQ(index.body.find(bridge.token), std::string::npos) << "the token never goes into a served file";
  EXPECT_TRUE(index.has_header("Content-Security-Policy: default-src 'self'")) << index.head;

  auto script = request(bridge.port, "GET", "/assets/app.js");
  EXPECT_EQ(script.body, "console.log('app');");
  EXPECT_TRUE(script.has_header("Content-Type: text/javascript")) << script.head;

  auto route = request(bridge.port, "GET", "/documents/today");
  EXPECT_NE(route.body.find("<body>app</body>"), std::string::npos) << route.body;
  // Paths that climb out of the folder never reach a file outside it.
  const std::string climb = fs::relative(secret / "secret.txt", "/").string();
  for (const std::string target : {"/../../../../../../" + climb, "/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/" + climb}) {
    auto answer = request(bridge.port, "GET", target);
    EXPECT_EQ(answer.body.find("do not serve"), std::string::npos) << target;
  }

  auto shell = request(bridge.port, "GET", "/kivo-bridge-shell.js");
  EXPECT_EQ(shell.status, 200);
  EXPECT_NE(shell.body.find("__KIVO_SHELL__"), std::string::npos);
  EXPECT_EQ(shell.body.find(bridge.token), std::string::npos);
}

}  // namespace
