// The start-up decision and a document round trip against the real kivo-daily-bridge process,
// with HOME and XDG_CONFIG_HOME in a temp folder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"

// Has to stay outside the unnamed namespace, where it would declare a different variable from the
// C library's.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const fs::path kBridge = fs::path(KIVO_BINARY_DIR) / "kivo-daily-bridge";

// Reads from `fd` until the peer closes or the deadline passes.
std::string read_until_closed(int fd, Clock::time_point deadline) {
  std::string data;
  char buffer[8192];
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The deadline can pass between the loop test and the subtraction. A negative timeout would
    // make poll wait without limit, hence the minimum of 1 ms.
    if (::poll(&p, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // Zero means the peer closed and a negative value is an error. Both end the read and keep what
    // has arrived, so a caller cannot tell them from a timeout.
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

// Owns one bridge child and the read end of its standard output. The constructor returns only once
// the child has printed its address, has closed its output or has run out of time, so check
// ready() before posting. Each post uses a connection of its own.
class BridgeProcess {
 public:
  explicit BridgeProcess(const fs::path& home) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The child gets no copy of the read end, so the test holds the only one.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env_text = {"HOME=" + (home / "home").string(),
                                         "XDG_CONFIG_HOME=" + (home / "config").string()};
    // The parent's own HOME and XDG_CONFIG_HOME are left out. Otherwise the child would receive
    // each name twice, and which value wins would depend on how it looks them up.
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      if (!entry.starts_with("HOME=") && !entry.starts_with("XDG_CONFIG_HOME=")) env_text.push_back(entry);
    }
    std::vector<char*> env;
    // Pointers are taken only after `env_text` is complete, because a later push_back could move
    // the strings and leave them dangling.
    for (auto& entry : env_text) env.push_back(entry.data());
    env.push_back(nullptr);
    std::string program = kBridge.string();
    std::string port_flag = "--port";
    // Port 0 leaves the choice to the system, so parallel runs do not collide. The real port is
    // learned from the printed line.
    std::string port = "0";
    char* argv[] = {program.data(), port_flag.data(), port.data(), nullptr};
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // posix_spawn returns the error number and may leave the pid unspecified, so it is reset to
    // keep stop() from signalling an unrelated process.
    if (spawned != 0) {
      ::close(out[0]);
      pid_ = -1;
      return;
    }
    out_ = out[0];
    // Wait, with a deadline, for the line that names the address.
    std::string seen;
    const auto deadline = Clock::now() + 20s;
    char c;
    while (Clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      // Short waits bring the loop back to its deadline check even when the child prints nothing.
      if (::poll(&p, 1, 100) <= 0) continue;
      // End of file means the child closed its output, usually by exiting, so waiting longer is
      // pointless. This is seen only because the parent closed its own copy of the write end.
      if (::read(out_, &c, 1) != 1) break;
      seen.push_back(c);
      std::smatch match;
      if (c == '\n' && std::regex_search(seen, match, std::regex(R"(KIVO_BRIDGE_URL=http://127\.0\.0\.1:(\d+)/\?token=(\S+)\n)"))) {
        port_ = std::stoi(match[1]);
        token_ = match[2];
        break;
      }
    }
  }
  ~BridgeProcess() { stop(); }

  bool ready() const { return port_ > 0; }

  // Asks the child to end, gives it 10 seconds, then kills it. Both ways reap it, so no zombie
  // remains. A second call, such as the destructor's after an explicit stop, returns at once.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = Clock::now() + 10s;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      // With no descriptors to watch, poll is just a 20 ms sleep between checks.
      pollfd none{-1, 0, 0};
      ::poll(&none, 0, 20);
    }
    pid_ = -1;
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }

  // POST /<target> with a JSON body; answers the reply's JSON body.
  Json post(const std::string& target, const Json& body) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      // Null stands for no connection or a reply without a header end. A body that is not JSON
      // gives a discarded value instead of an exception.
      return Json();
    }
    const std::string payload = body.dump();
    // Connection: close is what marks the end of the reply, since the reader collects bytes until
    // the peer closes. On a connection kept open, each call would last the full 30 seconds.
    const std::string request = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Kivo-Token: " + token_ +
                                "\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(payload.size()) + "\r\nConnection: close\r\n\r\n" + payload;
    for (std::size_t sent = 0; sent < request.size();) {
      // send may take only part of the request, so the loop continues from `sent`. MSG_NOSIGNAL
      // turns a closed peer into an error return instead of a signal that would end the test
      // program.
      const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    const std::string answer = read_until_closed(fd, Clock::now() + 30s);
    ::close(fd);
    // The body starts after the blank line: in `HTTP/1.1 200 OK\r\n\r\n{}` the split is at 15 and
    // the body at 19. The HTTP status is not examined, so tests judge by the reply's "ok" field.
    const auto split = answer.find("\r\n\r\n");
    if (split == std::string::npos) return Json();
    return Json::parse(answer.substr(split + 4), nullptr, false);
  }

  Json invoke(const std::string& command, const Json& args = Json::object()) const {
    return post("/invoke/" + command, args);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  // Stays 0 until the address line has been parsed, which is what ready() tests.
  int port_ = 0;
  std::string token_;
};

class BridgeStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so a build without the bridge reports
    // skips, not failures.
    if (!fs::exists(kBridge)) GTEST_SKIP() << "kivo-daily-bridge was not built (configure with -DKIVO_BUILD_BRIDGE=ON)";
    temp.mkdir("home");
  }
  // Has to agree with the HOME that BridgeProcess sets, which is the "home" folder under the temp
  // path.
  fs::path default_path() const { return temp / "home/Documents/Kivo Daily"; }
  kivo::test::TempDir temp;
};

TEST_F(BridgeStartup, FirstStartThenADocumentRoundTrip) {
  BridgeProcess bridge(temp.path());
  ASSERT_TRUE(bridge.ready());

  const Json status = bridge.invoke("bootstrap_workspace");
  ASSERT_EQ(status["ok"], true) << status.dump();
  // Compared as text, so field order counts too. This works because ordered_json keeps the order
  // in which the reply listed its keys.
  EXPECT_EQ(status["value"].dump(), R"({"state":"ready","path":")" + default_path().string() +
                                        R"(","defaultPath":")" + default_path().string() +
                                        R"(","isDefault":true,"message":null})");
  // Searches the whole tree, so this test does not depend on the name of the application's folder.
  bool config_written = false;
  for (const auto& entry : fs::recursive_directory_iterator(temp / "config")) {
    config_written = config_written || entry.path().filename() == "workspace.json";
  }
  EXPECT_TRUE(config_written);

  const Json created = bridge.invoke("save_workspace_file",
                                     {{"relativePath", "Notes/Plan.md"}, {"content", "first"}, {"force", false}});
  ASSERT_EQ(created["ok"], true) << created.dump();
  const Json read = bridge.invoke("read_workspace_file", {{"relativePath", "Notes/Plan.md"}});
  ASSERT_EQ(read["ok"], true) << read.dump();
  EXPECT_EQ(read["value"]["content"], "first");
  EXPECT_EQ(read["value"]["revision"], created["value"]["revision"]);

  const Json updated = bridge.invoke("save_workspace_file", {{"relativePath", "Notes/Plan.md"},
                                                             {"content", "second"},
                                                             {"expectedRevision", read["value"]["revision"]},
                                                             {"force", false}});
  ASSERT_EQ(updated["ok"], true) << updated.dump();
  EXPECT_EQ(temp.read("home/Documents/Kivo Daily/Notes/Plan.md"), "second");

  // Sends the revision of "first" again although the file now holds "second". With force off, the
  // save must be refused.
  const Json stale = bridge.invoke("save_workspace_file", {{"relativePath", "Notes/Plan.md"},
                                                           {"content", "third"},
                                                           {"expectedRevision", read["value"]["revision"]},
                                                           {"force", false}});
  EXPECT_EQ(stale.dump(), R"({"ok":false,"error":"EXTERNAL_CHANGE|This file changed outside Kivo Daily."})");

  const Json listed = bridge.invoke("list_workspace_files");
  ASSERT_EQ(listed["ok"], true);
  ASSERT_EQ(listed["value"].size(), 1u);
  EXPECT_EQ(listed["value"][0]["relativePath"], "Notes/Plan.md");

  // The exact message shows that the path itself was refused, not that a file was missing.
  const Json escape = bridge.invoke("read_workspace_file", {{"relativePath", "../../etc/passwd.md"}});
  EXPECT_EQ(escape["error"], "Parent traversal and path prefixes are not allowed.");
}

TEST_F(BridgeStartup, UnreadableConfigurationIsReportedAndKept) {
  // The configuration folder is named by the application id under XDG_CONFIG_HOME.
  const fs::path config_folder = temp / "config/app.kivodaily.desktop";
  // Written before the bridge starts, so its first bootstrap meets the broken file.
  temp.write("config/app.kivodaily.desktop/workspace.json", "{broken");

  BridgeProcess bridge(temp.path());
  ASSERT_TRUE(bridge.ready());
  const Json status = bridge.invoke("bootstrap_workspace");
  ASSERT_EQ(status["ok"], true) << status.dump();
  EXPECT_EQ(status["value"]["state"], "config-error");
  EXPECT_EQ(status["value"]["path"], nullptr);
  const std::string message = status["value"]["message"];
  EXPECT_TRUE(message.starts_with("Kivo Daily could not read its saved Workspace location.")) << message;
  // Only the start of the set-aside file's name is checked; what follows "corrupt-" is left open.
  EXPECT_NE(message.find((config_folder / "workspace.json.corrupt-").string()), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(config_folder / "workspace.json"));

  // Nothing is live until a Workspace is chosen.
  const Json files = bridge.invoke("list_workspace_files");
  EXPECT_EQ(files["error"], "No Workspace is active.");

  // The picker answers what the test control set; activation of a non-empty folder asks first.
  temp.write("chosen/notes.txt", "mine");
  ASSERT_EQ(bridge.post("/bridge/pick", {{"path", (temp / "chosen").string()}})["ok"], true);
  const Json chosen = bridge.invoke("choose_workspace_folder");
  ASSERT_EQ(chosen["ok"], true) << chosen.dump();
  EXPECT_EQ(chosen["value"], (temp / "chosen").string());
  // The folder already holds notes.txt, so the first call only asks. Repeating it with
  // allowNonEmpty set activates the folder and must leave that file as it was.
  const Json asked = bridge.invoke("activate_workspace", {{"path", chosen["value"]}, {"allowNonEmpty", false}});
  EXPECT_EQ(asked["value"]["state"], "needs-confirmation");
  const Json activated = bridge.invoke("activate_workspace", {{"path", chosen["value"]}, {"allowNonEmpty", true}});
  EXPECT_EQ(activated["value"]["state"], "ready");
  EXPECT_EQ(temp.read("chosen/notes.txt"), "mine");
  // This file was gone after the failed read, so its presence now shows that activation saved a
  // new configuration.
  EXPECT_TRUE(fs::exists(config_folder / "workspace.json"));
}

}  // namespace
