/*
 * Runs the bridge as a child process and speaks HTTP to it over plain loopback sockets. The
 * constructor reads the child's stdout through a pipe and takes port and token from its first
 * line; each request and each event subscription then opens a connection of its own with them.
 * Reads wait in short slices under an overall deadline, so a silent bridge cannot hold a test
 * forever. A failed start or connection shows as port 0, status 0 or false. stop() also runs from
 * the destructor and resets what it released, so calling it twice is harmless.
 */
#include "support/bridge_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <regex>
#include <string_view>

namespace kivo::test {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Large snapshots go through one request; a hung bridge still fails the test in bounded time.
constexpr auto kRequestDeadline = 120s;
constexpr auto kStartDeadline = 30s;
// The time the bridge has to end after SIGTERM before it is killed.
constexpr auto kStopDeadline = 20s;

// Answers a connected descriptor that the caller must close, or -1. A bridge that never came up
// has port 0, and the connect then fails. SOCK_CLOEXEC keeps the socket out of bridges spawned
// later, whose inherited copy would hold the connection open after it is closed here.
int connect_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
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

// send may take only part of the bytes, so the rest is sent in further rounds. MSG_NOSIGNAL turns
// a closed peer into an error instead of a SIGPIPE that would end the test program. Errors are not
// reported; the caller notices them by the missing reply.
void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Appends what arrives within `wait`; false once the peer closed (or the read failed).
bool read_some(int fd, std::string& into, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  // A timeout and an interrupted poll both count as "still open"; the callers loop and check their
  // own deadline.
  if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
  char buffer[16384];
  ssize_t n;
  do {
    n = ::read(fd, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  into.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// Never below 1 ms: a deadline 5 ms in the past would give -5, and poll waits without limit on a
// negative timeout.
std::chrono::milliseconds until(Clock::time_point deadline) {
  return std::max(1ms, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

}  // namespace

fs::path BridgeProcess::binary() { return fs::path(KIVO_BINARY_DIR) / "kivo-daily-bridge"; }

BridgeProcess::BridgeProcess(const fs::path& home, const fs::path& config, const std::vector<std::string>& extra) {
  std::error_code ignored;
  fs::create_directories(home, ignored);
  int out[2];
  // Both ends close on exec; the child keeps only the copy that dup2 puts on its stdout, which
  // does not inherit the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) return;

  std::vector<std::string> args = {binary().string(), "--port", "0"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<std::string> environment = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + config.string()};
  // The inherited HOME and XDG_CONFIG_HOME are dropped, so that each name occurs once and the
  // values given above are the ones found.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    if (!text.starts_with("HOME=") && !text.starts_with("XDG_CONFIG_HOME=")) environment.emplace_back(text);
  }
  // These arrays point into the strings of args and environment, so neither vector may change from
  // here until the spawn. Both end with the null pointer that posix_spawn expects.
  std::vector<char*> argv, envp;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  // The parent's write end is closed next. Left open, it would keep the pipe from ever reporting
  // its end, and a bridge that died early would be noticed only at the deadline.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    pid_ = -1;
    ::close(out[0]);
    output_ = "cannot start " + args[0];
    return;
  }
  stdout_fd_ = out[0];

  const auto deadline = Clock::now() + kStartDeadline;
  // One read may bring only part of the line, so output is collected until a newline, the end of
  // the pipe or the deadline.
  while (output_.find('\n') == std::string::npos && Clock::now() < deadline) {
    if (!read_some(stdout_fd_, output_, std::min(until(deadline), std::chrono::milliseconds(200ms)))) break;
  }
  const auto line_end = output_.find('\n');
  // port_ stays 0, so ready() is false, but the child may still be running; pid_ is kept for
  // stop() to end it.
  if (line_end == std::string::npos) return;
  static const std::regex kUrlLine(R"(KIVO_BRIDGE_URL=http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
  std::smatch match;
  const std::string first_line = output_.substr(0, line_end);
  // The whole line must match: one ending in ":41234/?token=ab12" gives port 41234 and token
  // "ab12", while any extra text leaves both unset.
  if (std::regex_match(first_line, match, kUrlLine)) {
    port_ = std::stoi(match[1]);
    token_ = match[2];
  }
}

BridgeProcess::~BridgeProcess() { stop(); }

std::string BridgeProcess::url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

HttpResponse BridgeProcess::invoke(const std::string& command, const Json& args) const {
  return post("/invoke/" + command, args);
}

HttpResponse BridgeProcess::post(const std::string& path, const Json& body) const {
  return request("POST", path, body.dump(), {"X-Kivo-Token: " + token_});
}

HttpResponse BridgeProcess::request(const std::string& method, const std::string& target, const std::string& body,
                                    const std::vector<std::string>& headers) const {
  HttpResponse response;
  const int fd = connect_loopback(port_);
  if (fd < 0) return response;
  // "Connection: close" is what ends the read loop below: without it the bridge could keep the
  // connection open until the deadline.
  std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  for (const auto& header : headers) text += header + "\r\n";
  if (method == "POST") {
    text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  text += "\r\n" + body;
  send_all(fd, text);

  // Replies other than the event stream carry their length and end with the connection.
  std::string raw;
  const auto deadline = Clock::now() + kRequestDeadline;
  while (Clock::now() < deadline && read_some(fd, raw, std::min(until(deadline), std::chrono::milliseconds(200ms)))) {
  }
  ::close(fd);
  const auto split = raw.find("\r\n\r\n");
  // Without the blank line the head is incomplete, and the response stays empty with status 0.
  if (split == std::string::npos) return response;
  response.head = raw.substr(0, split);
  response.body = raw.substr(split + 4);
  std::sscanf(response.head.c_str(), "HTTP/1.1 %d", &response.status);
  return response;
}

int BridgeProcess::stop() {
  int result = -1;
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + kStopDeadline;
    int status = 0;
    pid_t reaped = 0;
    // waitpid answers 0 while the child still runs; the poll without descriptors is just a 10 ms
    // sleep between tries.
    while ((reaped = ::waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
      ::poll(nullptr, 0, 10);
    }
    if (reaped == pid_) {
      result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else if (reaped == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    // Once reaped, the process number may be given to another process, so it must not be signalled
    // again.
    pid_ = -1;
  }
  // Closed only after the child has ended, since a bridge still printing to a pipe without a
  // reader would get SIGPIPE.
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
  stdout_fd_ = -1;
  return result;
}

EventStream::EventStream(const BridgeProcess& bridge) : fd_(connect_loopback(bridge.port())) {
  // The stream stays unusable but valid: wait_until answers false at once unless its predicate
  // already holds.
  if (fd_ < 0) return;
  send_all(fd_, "GET /events?token=" + bridge.token() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  wait_until([](const std::string& raw) { return raw.find(": connected") != std::string::npos; });
}

EventStream::~EventStream() {
  if (fd_ >= 0) ::close(fd_);
}

bool EventStream::wait_until(const std::function<bool(const std::string&)>& predicate,
                             std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  // The predicate is tried before the deadline is checked, so bytes already received count even
  // when no time is left.
  while (!predicate(raw_)) {
    if (fd_ < 0 || Clock::now() >= end) return false;
    if (!read_some(fd_, raw_, std::min(until(end), std::chrono::milliseconds(100ms)))) return predicate(raw_);
  }
  return true;
}

bool EventStream::wait_for(const std::string& relative_path) {
  // Parses everything received so far on each round, so an event that arrived before the call is
  // found too.
  return wait_until([&](const std::string&) {
    for (const auto& event : events()) {
      if (event["relativePath"] == relative_path) return true;
    }
    return false;
  });
}

std::vector<Json> EventStream::events() const {
  // Every frame is sent whole in one chunk, so its lines stand together in the raw bytes.
  static constexpr std::string_view kFrame = "event: workspace-file-change\ndata: ";
  std::vector<Json> found;
  for (auto at = raw_.find(kFrame); at != std::string::npos; at = raw_.find(kFrame, at)) {
    at += kFrame.size();
    const auto end = raw_.find('\n', at);
    // The payload line has not fully arrived. Nothing is lost, because raw_ keeps all bytes and
    // the next call scans them from the start.
    if (end == std::string::npos) break;
    found.push_back(Json::parse(raw_.substr(at, end - at)));
  }
  return found;
}

}  // namespace kivo::test
