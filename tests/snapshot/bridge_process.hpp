/*
 * Starts programs with their output on a pipe and builds the bridge client on top of that.
 * BridgeProcess launches the binary, reads its output until the address line is complete, and
 * splits that line into a base address and a token. Each later call writes its JSON to a file, has
 * curl send it with the token, and parses what curl printed. Failures in starting or running a
 * program are thrown as exceptions, and the bridge is ended and waited for when its object goes
 * away.
 */
#pragma once
// The test bridge as a separate process, and HTTP calls to it through curl (no shell involved:
// every argument is passed as it is).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace kivo::test {

// Starts `argv` with stdout on a pipe; `env` entries ("NAME=value") replace or add variables.
inline pid_t spawn_with_pipe(const std::vector<std::string>& argv, const std::vector<std::string>& env, int& out_fd) {
  int fds[2];
  // Both ends close by themselves in the started program. Only the copy made by dup2 below stays
  // open there, as its standard output.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<std::string> environment = env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // Comparing with the "=" included keeps "HOME" from matching an entry for "HOMEDIR".
    for (const auto& own : env) replaced = replaced || own.rfind(name + "=", 0) == 0;
    if (!replaced) environment.push_back(entry);
  }
  std::vector<char*> args, envp;
  // These pointers lead into the strings of argv and environment, so neither vector may change
  // before the spawn.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
  // The parent then closes its own write end; while that stayed open, reading would never reach
  // the end of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  // From here the caller owns both: it must close the descriptor and wait for the process.
  out_fd = fds[0];
  return pid;
}

// Runs a program to its end and answers its standard output.
inline std::string run_capture(const std::vector<std::string>& argv) {
  int fd = -1;
  pid_t pid = spawn_with_pipe(argv, {}, fd);
  std::string out;
  char buffer[65536];
  // Reads to the end before waiting, since a program blocked on a full pipe would never exit.
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
  return out;
}

class BridgeProcess {
 public:
  // Starts the bridge with HOME and XDG_CONFIG_HOME inside `scratch` and waits (bounded) for the
  // line that announces its address.
  BridgeProcess(const std::filesystem::path& binary, const std::filesystem::path& scratch) : scratch_(scratch) {
    std::filesystem::create_directories(scratch / "home");
    std::filesystem::create_directories(scratch / "config");
    pid_ = spawn_with_pipe({binary.string(), "--port", "0"},
                           {"HOME=" + (scratch / "home").string(), "XDG_CONFIG_HOME=" + (scratch / "config").string()},
                           out_fd_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string seen;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_fd_, POLLIN, 0};
      // The 200 ms limit brings the loop back to check the deadline while the bridge is silent.
      if (::poll(&p, 1, 200) <= 0) continue;
      char buffer[512];
      ssize_t n = ::read(out_fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      seen.append(buffer, static_cast<std::size_t>(n));
      auto at = seen.find("KIVO_BRIDGE_URL=");
      // The line may arrive in pieces, so it counts only once its newline is there.
      auto end = at == std::string::npos ? std::string::npos : seen.find('\n', at);
      if (end != std::string::npos) {
        // 16 is the length of "KIVO_BRIDGE_URL=" and 8 that of "/?token=". "BASE/?token=abc" thus
        // gives "BASE" and "abc".
        std::string url = seen.substr(at + 16, end - at - 16);
        auto token_at = url.find("/?token=");
        base_ = url.substr(0, token_at);
        token_ = url.substr(token_at + 8);
        return;
      }
    }
    // No destructor runs for an object whose constructor throws, so the process and the pipe are
    // released here.
    stop();
    throw std::runtime_error("the bridge did not announce its address: " + seen);
  }

  ~BridgeProcess() { stop(); }

  // POSTs `body` to `path` and answers the parsed reply envelope.
  nlohmann::ordered_json post(const std::string& path, const nlohmann::ordered_json& body) {
    auto file = scratch_ / ("request-" + std::to_string(++requests_) + ".json");
    std::ofstream(file, std::ios::binary) << body.dump();
    // curl runs without --fail, so an HTTP error status still exits with 0 and its body is parsed
    // as the reply. A failed connection or a timeout makes run_capture throw.
    std::string reply = run_capture({"curl", "--silent", "--show-error", "--max-time", "120", "-X", "POST", "-H",
                                     "X-Kivo-Token: " + token_, "-H", "Content-Type: application/json",
                                     "--data-binary", "@" + file.string(), base_ + path});
    std::filesystem::remove(file);
    return nlohmann::ordered_json::parse(reply);
  }
  nlohmann::ordered_json invoke(const std::string& command, const nlohmann::ordered_json& args) {
    return post("/invoke/" + command, args);
  }

 private:
  void stop() {
    // The check is essential: kill with -1 would signal every process the user may signal.
    // Resetting both fields makes a second call do nothing.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (out_fd_ >= 0) ::close(out_fd_);
    out_fd_ = -1;
  }

  std::filesystem::path scratch_;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string base_, token_;
  int requests_ = 0;
};

}  // namespace kivo::test
