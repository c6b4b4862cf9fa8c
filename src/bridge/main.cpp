// kivo-daily-bridge: the back end behind a loopback HTTP server, for tests only.
//
//   kivo-daily-bridge [--port N] [--ui DIR]
//
// Binds 127.0.0.1 only (port 0 = any free port), makes a random token and prints
// "KIVO_BRIDGE_URL=http://127.0.0.1:PORT/?token=TOKEN" once it is ready.
//
//   POST /invoke/<command>   body: argument object; header X-Kivo-Token
//                            200 {"ok":true,"value":...} | 200 {"ok":false,"error":"..."}
//                            404 {"ok":false,"error":"..."} for an unknown command
//   GET  /events?token=T     text/event-stream; "event: workspace-file-change" + "data: <payload>"
//   POST /bridge/activate    {"path": "/abs"}: initialize that folder and make it the live Workspace
//   POST /bridge/pick        {"path": "/abs" | null}: what the next folder picker answers
//   GET  /bridge/opened      {"ok":true,"value":[...]}: what the opener was asked to open
//   GET  anything else       the interface files; unknown paths answer index.html
//
// Every route except the interface files needs the token (header X-Kivo-Token, or ?token= for
// GET requests); without it the answer is 403 and nothing runs. Commands run on the main loop, one
// at a time, exactly as in the window. The page's shell object is described in shell_script.hpp.
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glib-unix.h>
#include <libsoup/soup.h>

#include "bridge/bridge_platform.hpp"
#include "bridge/shell_script.hpp"
#include "commands/command_table.hpp"
#include "embedded/ui_files.hpp"
#include "platform/main_loop.hpp"
#include "workspace/records_json.hpp"
#include "workspace/workspace.hpp"

namespace kivo::bridge {
namespace {

constexpr std::string_view kJsonType = "application/json; charset=utf-8";
// The largest request body read. The interface's own payloads stay far below it (backups are
// limited to 10 MB); a bigger body is refused from its headers, before any of it is read.
constexpr goffset kMaxBodyBytes = 64 * 1024 * 1024;
// The listen queue: many test clients connect at once, and a short queue resets connections that
// arrive while the main loop is busy with a command.
constexpr int kListenBacklog = 4096;

struct Options {
  unsigned port = 0;
  std::optional<std::filesystem::path> ui_dir;
};

class Bridge {
 public:
  Bridge(std::string token, std::optional<std::filesystem::path> ui_dir)
      : token_(std::move(token)),
        ui_dir_(std::move(ui_dir)),
        platform_([this](std::string payload) { broadcast(payload); }) {}

  ~Bridge() {
    for (SoupServerMessage* client : clients_) g_object_unref(client);
  }

  // Runs as soon as a request's headers are read, before its body: a request without the token, or
  // with a body over the limit (or of unknown length), is answered here and its body never read.
  void screen(SoupServerMessage* message, const char* raw_path, GHashTable* query) {
    const std::string_view path = raw_path == nullptr ? "/" : raw_path;
    if (!needs_token(path)) return;
    if (!authorised(message, query)) {
      refuse_before_body(message, SOUP_STATUS_FORBIDDEN, "The bridge token is missing or wrong.");
      return;
    }
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
    const SoupEncoding encoding = soup_message_headers_get_encoding(headers);
    if (encoding == SOUP_ENCODING_CHUNKED || encoding == SOUP_ENCODING_EOF) {
      refuse_before_body(message, SOUP_STATUS_LENGTH_REQUIRED, "Send the request body with a Content-Length.");
      return;
    }
    if (encoding == SOUP_ENCODING_CONTENT_LENGTH && soup_message_headers_get_content_length(headers) > kMaxBodyBytes) {
      refuse_before_body(message, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE,
                         "The request body is larger than the bridge accepts (64 MiB).");
    }
  }

  // The server reads a request's whole body before it answers, whatever status an early handler
  // sets. A refused request's connection is therefore taken over: the answer is written at once
  // and the connection closed, so nothing of the body is ever read.
  static void refuse_before_body(SoupServerMessage* message, unsigned status, std::string text) {
    GIOStream* stream = soup_server_message_steal_connection(message);
    if (stream == nullptr) {
      respond(message, status, error_envelope(std::move(text)));
      return;
    }
    const std::string body = error_envelope(std::move(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
    const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + soup_status_get_phrase(status) +
                               "\r\nContent-Type: " + std::string(kJsonType) +
                               "\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)g_output_stream_write_all(g_io_stream_get_output_stream(stream), answer.data(), answer.size(), nullptr,
                                    nullptr, nullptr);
    (void)g_io_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
  }

  static bool needs_token(std::string_view path) {
    return path.starts_with("/invoke/") || path == "/events" || path.starts_with("/bridge/");
  }

  void handle(SoupServerMessage* message, const char* raw_path, GHashTable* query) {
    const std::string_view path = raw_path == nullptr ? "/" : raw_path;
    const std::string_view method = soup_server_message_get_method(message);

    if (needs_token(path)) {
      if (!authorised(message, query)) {
        respond(message, SOUP_STATUS_FORBIDDEN, error_envelope("The bridge token is missing or wrong."));
        return;
      }
      if (path.starts_with("/invoke/") && method == "POST") return invoke(message, path.substr(8));
      if (path == "/events" && method == "GET") return subscribe(message);
      if (path == "/bridge/activate" && method == "POST") return activate(message);
      if (path == "/bridge/pick" && method == "POST") return pick(message);
      if (path == "/bridge/opened" && method == "GET") {
        Json value = Json::array();
        for (const auto& opened : platform_.opened()) value.push_back(opened);
        return respond(message, SOUP_STATUS_OK, Json{{"ok", true}, {"value", std::move(value)}});
      }
      respond(message, SOUP_STATUS_METHOD_NOT_ALLOWED, error_envelope("Method not allowed."));
      return;
    }
    if (method != "GET" && method != "HEAD") {
      respond(message, SOUP_STATUS_METHOD_NOT_ALLOWED, error_envelope("Method not allowed."));
      return;
    }
    serve_file(message, path);
  }

 private:
  static Json error_envelope(std::string text) { return Json{{"ok", false}, {"error", std::move(text)}}; }

  static void respond(SoupServerMessage* message, unsigned status, const Json& body) {
    const std::string text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    soup_server_message_set_status(message, status, nullptr);
    soup_message_headers_replace(soup_server_message_get_response_headers(message), "Cache-Control", "no-store");
    soup_server_message_set_response(message, kJsonType.data(), SOUP_MEMORY_COPY, text.data(), text.size());
  }

  bool authorised(SoupServerMessage* message, GHashTable* query) const {
    const char* given =
        soup_message_headers_get_one(soup_server_message_get_request_headers(message), "X-Kivo-Token");
    if (given == nullptr && query != nullptr &&
        std::string_view(soup_server_message_get_method(message)) == "GET") {
      given = static_cast<const char*>(g_hash_table_lookup(query, "token"));
    }
    if (given == nullptr || std::strlen(given) != token_.size()) return false;
    return CRYPTO_memcmp(given, token_.data(), token_.size()) == 0;
  }

  // The request body as a JSON value; an empty body is an empty object.
  static std::optional<Json> body_json(SoupServerMessage* message, std::string& error) {
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    GBytes* bytes = soup_message_body_flatten(body);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data == nullptr ? "" : data, size);
    g_bytes_unref(bytes);
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return Json::object();
    auto parsed = parse_json_strict(text);
    if (!parsed) {
      error = parsed.error().message;
      return std::nullopt;
    }
    return std::move(*parsed);
  }

  void invoke(SoupServerMessage* message, std::string_view name) {
    const CommandTable& table = command_table();
    if (!table.contains(name)) {
      respond(message, SOUP_STATUS_NOT_FOUND, error_envelope(unknown_command_text(name)));
      return;
    }
    std::string error;
    auto args = body_json(message, error);
    if (!args) {
      respond(message, SOUP_STATUS_BAD_REQUEST, error_envelope("The request body is not JSON: " + error));
      return;
    }
    CommandContext context{service_, platform_};
    // Paused until the reply arrives, which for a task may be after this handler returns.
    g_object_ref(message);
    soup_server_message_pause(message);
    table.invoke_async(name, *args, context, [message](Reply reply) {
      Json envelope = reply ? Json{{"ok", true}, {"value", std::move(*reply)}} : error_envelope(std::move(reply.error()));
      // A task may answer from a worker thread; the server is only touched on the main loop.
      post_to_main_loop([message, envelope = std::move(envelope)] {
        respond(message, SOUP_STATUS_OK, envelope);
        soup_server_message_unpause(message);
        g_object_unref(message);
      });
    });
  }

  void activate(SoupServerMessage* message) {
    std::string error;
    auto body = body_json(message, error);
    if (!body || !body->is_object() || !body->contains("path") || !(*body)["path"].is_string()) {
      respond(message, SOUP_STATUS_BAD_REQUEST, error_envelope("Send {\"path\": \"/absolute/folder\"}."));
      return;
    }
    auto repository = WorkspaceRepository::initialize((*body)["path"].get<std::string>());
    if (!repository) return respond(message, SOUP_STATUS_OK, error_envelope(repository.error().message));
    if (auto live = service_.set_root(repository->root(), platform_); !live) {
      return respond(message, SOUP_STATUS_OK, error_envelope(live.error().message));
    }
    respond(message, SOUP_STATUS_OK, Json{{"ok", true}, {"value", repository->root().string()}});
  }

  void pick(SoupServerMessage* message) {
    std::string error;
    auto body = body_json(message, error);
    if (!body || !body->is_object() || !body->contains("path") ||
        !((*body)["path"].is_string() || (*body)["path"].is_null())) {
      respond(message, SOUP_STATUS_BAD_REQUEST, error_envelope("Send {\"path\": \"/absolute/folder\"} or {\"path\": null}."));
      return;
    }
    const Json& path = (*body)["path"];
    platform_.set_next_pick(path.is_null() ? std::nullopt : std::optional<std::string>(path.get<std::string>()));
    respond(message, SOUP_STATUS_OK, Json{{"ok", true}, {"value", nullptr}});
  }

  void subscribe(SoupServerMessage* message) {
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_replace(headers, "Content-Type", "text/event-stream; charset=utf-8");
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
    SoupMessageBody* body = soup_server_message_get_response_body(message);
    soup_message_body_set_accumulate(body, FALSE);
    static constexpr std::string_view kHello = ": connected\n\n";
    soup_message_body_append(body, SOUP_MEMORY_STATIC, kHello.data(), kHello.size());
    g_object_ref(message);
    clients_.push_back(message);
    g_signal_connect(message, "finished", G_CALLBACK(+[](SoupServerMessage* gone, gpointer self) {
                       static_cast<Bridge*>(self)->forget_client(gone);
                     }),
                     this);
  }

  void forget_client(SoupServerMessage* message) {
    auto found = std::find(clients_.begin(), clients_.end(), message);
    if (found == clients_.end()) return;
    clients_.erase(found);
    g_object_unref(message);
  }

  void broadcast(const std::string& payload) {
    const std::string frame = "event: workspace-file-change\ndata: " + payload + "\n\n";
    for (SoupServerMessage* client : std::vector<SoupServerMessage*>(clients_)) {
      soup_message_body_append(soup_server_message_get_response_body(client), SOUP_MEMORY_COPY, frame.data(),
                               frame.size());
      soup_server_message_unpause(client);
    }
  }

  void serve_file(SoupServerMessage* message, std::string_view path) {
    std::string body;
    std::string served_path;
    if (path == kShellScriptPath) {
      body = shell_script();
      served_path = std::string(kShellScriptPath);
    } else {
      auto file = load_ui_file(ui_dir_, path);
      if (!file) {
        static constexpr std::string_view kMissing = "The interface files are not available.";
        soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
        soup_server_message_set_response(message, "text/plain; charset=utf-8", SOUP_MEMORY_STATIC,
                                         kMissing.data(), kMissing.size());
        return;
      }
      served_path = std::move(file->path);
      body = served_path == "/index.html" ? inject_shell_script(file->bytes) : std::move(file->bytes);
    }
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_replace(headers, "Content-Security-Policy", std::string(kContentSecurityPolicy).c_str());
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
    soup_server_message_set_response(message, std::string(content_type_for_path(served_path)).c_str(),
                                     SOUP_MEMORY_COPY, body.data(), body.size());
  }

  std::string token_;
  std::optional<std::filesystem::path> ui_dir_;
  BridgePlatform platform_;   // declared before the service: the watcher's handler emits through it
  WorkspaceService service_;  // stopped (watcher joined) before the platform goes away
  std::vector<SoupServerMessage*> clients_;
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long port = std::strtoul(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || port > 65535) return std::nullopt;
      options.port = static_cast<unsigned>(port);
    } else if (arg == "--ui" && i + 1 < argc) {
      options.ui_dir = std::filesystem::path(argv[++i]);
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// A listening TCP socket on 127.0.0.1:port (0: any free port) with a long listen queue; the
// server's own listen call would use a queue of 10.
GSocket* listen_socket(unsigned port, GError** error) {
  GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, error);
  if (socket == nullptr) return nullptr;
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, static_cast<guint16>(port));
  g_object_unref(loopback);
  g_socket_set_listen_backlog(socket, kListenBacklog);
  const bool listening = g_socket_bind(socket, address, TRUE, error) && g_socket_listen(socket, error);
  g_object_unref(address);
  if (!listening) {
    g_object_unref(socket);
    return nullptr;
  }
  return socket;
}

std::optional<std::string> random_token() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    token += kHex[byte >> 4];
    token += kHex[byte & 0xf];
  }
  return token;
}

int run(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: kivo-daily-bridge [--port N] [--ui DIR]\n");
    return 2;
  }
  auto token = random_token();
  if (!token) {
    std::fprintf(stderr, "kivo-daily-bridge: cannot make a random token\n");
    return 1;
  }

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto bridge = std::make_unique<Bridge>(*token, options->ui_dir);
  SoupServer* server = soup_server_new("server-header", "kivo-daily-bridge", nullptr);
  soup_server_add_handler(
      server, nullptr,
      +[](SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query, gpointer data) {
        static_cast<Bridge*>(data)->handle(message, path, query);
      },
      bridge.get(), nullptr);

  soup_server_add_early_handler(
      server, nullptr,
      +[](SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query, gpointer data) {
        static_cast<Bridge*>(data)->screen(message, path, query);
      },
      bridge.get(), nullptr);

  GError* error = nullptr;
  GSocket* socket = listen_socket(options->port, &error);
  if (socket == nullptr ||
      !soup_server_listen_socket(server, socket, static_cast<SoupServerListenOptions>(0), &error)) {
    std::fprintf(stderr, "kivo-daily-bridge: %s\n", error->message);
    g_error_free(error);
    if (socket != nullptr) g_object_unref(socket);
    return 1;
  }
  g_object_unref(socket);
  unsigned port = 0;
  GSList* uris = soup_server_get_uris(server);
  if (uris != nullptr) port = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));

  auto quit = +[](gpointer data) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGINT, quit, loop);
  g_unix_signal_add(SIGTERM, quit, loop);

  std::printf("KIVO_BRIDGE_URL=http://127.0.0.1:%u/?token=%s\n", port, token->c_str());
  std::fflush(stdout);
  g_main_loop_run(loop);

  soup_server_disconnect(server);
  bridge.reset();  // stops the watcher before the server goes away
  g_object_unref(server);
  g_main_loop_unref(loop);
  return 0;
}

}  // namespace
}  // namespace kivo::bridge

int main(int argc, char** argv) { return kivo::bridge::run(argc, argv); }
