#pragma once
// The built kivo-daily-bridge as a separate process, reached over HTTP/1.1 on loopback: start it with
// its home and configuration folders in a temp folder, call its commands and controls, read its
// event stream, stop it.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kivo::test {

// One answer of the bridge, read until the bridge closed the connection.
struct HttpResponse {
  int status = 0;    // 0 when nothing (or no complete head) came back
  std::string head;  // status line and headers, without the blank line
  std::string body;

  // The body as JSON; throws nlohmann::json::parse_error when it is not.
  nlohmann::ordered_json json() const { return nlohmann::ordered_json::parse(body); }
  // Whether `line` (e.g. "Content-Type: text/javascript") stands in the head.
  bool has_header(const std::string& line) const { return head.find(line) != std::string::npos; }
};

class BridgeProcess {
 public:
  // The program the build made; tests skip when it was configured without the bridge.
  static std::filesystem::path binary();
  static bool built() { return std::filesystem::exists(binary()); }

  // Starts the bridge on a free port with HOME=`home` (created when missing) and
  // XDG_CONFIG_HOME=`config`, the rest of the environment inherited and `extra` arguments (such as
  // {"--ui", folder}) appended, then waits (bounded) for the line that announces its address.
  // Never throws: ready() tells whether it came up, output() what it printed.
  BridgeProcess(const std::filesystem::path& home, const std::filesystem::path& config,
                const std::vector<std::string>& extra = {});
  ~BridgeProcess();
  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

  // Whether the first line the bridge printed was "KIVO_BRIDGE_URL=http://127.0.0.1:PORT/?token=HEX".
  bool ready() const { return port_ > 0; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& token() const { return token_; }
  std::string url() const;                                // the announced address with its token
  const std::string& output() const { return output_; }  // what stdout gave before the address

  // POST /invoke/<command> with the token header.
  HttpResponse invoke(const std::string& command,
                      const nlohmann::ordered_json& args = nlohmann::ordered_json::object()) const;
  // POST to a control path such as "/bridge/activate" with the token header.
  HttpResponse post(const std::string& path, const nlohmann::ordered_json& body) const;
  // Any request as given: no token is added. A POST carries `body` as application/json.
  HttpResponse request(const std::string& method, const std::string& target, const std::string& body = "",
                       const std::vector<std::string>& headers = {}) const;

  // Asks the bridge to end (SIGTERM), kills it after a bounded wait and reaps it. Answers its exit
  // status, or -1 when it ended by a signal, had to be killed or was not running.
  int stop();

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  int port_ = 0;
  std::string token_;
  std::string output_;
};

// A live GET /events subscription, read as raw bytes (head and chunk framing included).
class EventStream {
 public:
  // Subscribes and waits (bounded) for the stream's opening comment: events are delivered from then on.
  explicit EventStream(const BridgeProcess& bridge);
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // Reads until `predicate(raw())` holds; false when the deadline passed or the stream closed first.
  bool wait_until(const std::function<bool(const std::string&)>& predicate,
                  std::chrono::milliseconds deadline = std::chrono::seconds(10));
  // Waits for a "workspace-file-change" event about `relative_path`.
  bool wait_for(const std::string& relative_path);
  // The payloads of the "workspace-file-change" events seen so far, in order.
  std::vector<nlohmann::ordered_json> events() const;
  const std::string& raw() const { return raw_; }

 private:
  int fd_ = -1;
  std::string raw_;
};

}  // namespace kivo::test
