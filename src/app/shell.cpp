#include "app/shell.hpp"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <webkit2/webkit2.h>

#include "app/download_logic.hpp"
#include "app/downloads.hpp"
#include "app/test_controls.hpp"
#include "commands/json_replies.hpp"
#include "embedded/ui_files.hpp"
#include "platform/host_platform.hpp"
#include "platform/main_loop.hpp"
#include "workspace/location.hpp"
#include "workspace/workspace.hpp"

namespace kivo::shell {

namespace {

constexpr const char* kWorkspaceChangeEvent = "workspace-file-change";

// A reply this large (the start-up load of a large Workspace: 1 MB for 13,650 files) leaves
// megabytes of freed heap behind: its tree (several times its text), its text and the copies made
// for the page.
constexpr std::size_t kLargeReply = 256u << 10;

// Gives the freed heap back to the system once the main loop is idle (one pending trim at a time).
void trim_when_idle() {
  static guint pending = 0;
  if (pending != 0) return;
  pending = g_idle_add_full(
      G_PRIORITY_LOW,
      +[](gpointer) -> gboolean {
        pending = 0;
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

// One held reply of the command channel. It is answered exactly once; a reply dropped without an
// answer (a command that never called back) still settles the page's promise.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(context != nullptr ? JSC_CONTEXT(g_object_ref(context)) : nullptr) {}
  ~PendingReply() {
    if (!answered_) answer(envelope_error("The shell dropped the request."));
    webkit_script_message_reply_unref(reply_);
    if (context_ != nullptr) g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const std::string& envelope) {
    if (answered_) return;
    answered_ = true;
    if (context_ == nullptr) {
      webkit_script_message_reply_return_error_message(reply_, "The page is gone.");
      return;
    }
    JSCValue* value = jsc_value_new_string(context_, envelope.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    if (envelope.size() >= kLargeReply) trim_when_idle();
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool answered_ = false;
};

// Answers on the main loop (at once when already there): replies and their JavaScript values may
// only be touched there. The reply is moved along, so no reference to it stays on another thread.
void answer_on_main_loop(std::shared_ptr<PendingReply> pending, std::string envelope) {
  if (g_main_context_is_owner(g_main_context_default())) return pending->answer(envelope);
  post_to_main_loop([pending = std::move(pending), envelope = std::move(envelope)] { pending->answer(envelope); });
}

}  // namespace

// ---- The platform the commands see -------------------------------------------------------------

// Home, configuration folder and executable as every host finds them; the picker, the opener and
// the events go through the window.
class DesktopPlatform final : public HostPlatform {
 public:
  explicit DesktopPlatform(Shell::Impl& shell) : shell_(shell) {}

  Status open_with_default_handler(const std::string& path_or_uri) override;
  void pick_folder(const std::string& title,
                   std::function<void(std::optional<std::string>)> done) override;
  void emit_workspace_change(const WorkspaceChangeEvent& event) override;
  void run_on_main_thread(std::function<void()> work) override { post_to_main_loop(std::move(work)); }

 private:
  Shell::Impl& shell_;
};

struct Shell::Impl {
  Impl() : platform(*this) {}

  // Declared before the service: the service's watcher sends its events to the platform, so the
  // service (and its watcher thread) must end first.
  DesktopPlatform platform;
  std::unique_ptr<DialogComponent> dialogs;
  std::unique_ptr<OpenerComponent> opener;
  std::unique_ptr<PageTransfers> transfers;  // downloads and file inputs, through `dialogs`
  std::unique_ptr<WorkspaceService> service;
  const CommandTable* table = nullptr;
  std::optional<StaticContext> context;
  std::optional<CommandContext> command_context;

  GtkApplication* application = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebContext* web_context = nullptr;
  WebKitUserContentManager* content_manager = nullptr;
  std::vector<WebKitWebView*> views;
  GSettings* interface_settings = nullptr;  // GNOME's text scaling, when its schema is installed
  std::vector<std::string> queued_events;  // waiting for the page to finish loading
  bool page_loaded = false;
  bool first_message_seen = false;
  int crashes_since_load = 0;
  std::optional<std::string> start_error;

  // The page's first commands, run while its process starts (see take_early_answer). While they
  // run, the page's commands wait in `waiting`, in order.
  std::thread early_thread;
  bool early_running = false;
  EarlyAnswers early;
  std::vector<std::function<void()>> waiting;
  std::size_t commands_handled = 0;
  std::atomic<std::uint64_t> changes_heard{0};
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);  // gone with the shell

  // Closing the window (see on_delete_event): the page saves its edits first.
  bool close_allowed = false;   // the page or the user agreed: the next close request closes
  bool close_checking = false;  // waiting for the page's answer
  unsigned close_refusals = 0;  // close requests the page refused so far
  unsigned close_round = 0;     // tells a late answer from the current one
  guint close_timeout = 0;

  TestControls* test() const { return context ? context->test_controls : nullptr; }
  void trace(std::string_view label) const {
    if (TestControls* controls = test()) controls->trace(label);
  }

  void activate();
  Status build_view();
  void build_window();
  void serve(WebKitURISchemeRequest* request);
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void run_command(std::string name, Json args, std::shared_ptr<PendingReply> pending);
  void start_early();
  void finish_early();
  void deliver_event(std::string script);
  bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void on_load_changed(WebKitLoadEvent event);
  void set_icon();
  void follow_text_scaling();
  void apply_text_scaling();
  bool on_delete_event();
  void page_answered_close(unsigned round, std::optional<bool> ready);
  void close_now();
  void send_input_mark();
  void enable_spell_checking();
  Json spell_checking_state() const;
  void type_then_close(const std::string& text, const std::string& close);
};

Status DesktopPlatform::open_with_default_handler(const std::string& path_or_uri) {
  if (!shell_.opener) return fail(ErrorKind::Other, "No opener is registered.");
  return shell_.opener->open(path_or_uri);
}

void DesktopPlatform::pick_folder(const std::string& title,
                                  std::function<void(std::optional<std::string>)> done) {
  if (!shell_.dialogs) {
    done(std::nullopt);
    return;
  }
  shell_.dialogs->pick_folder(title, std::move(done));
}

void DesktopPlatform::emit_workspace_change(const WorkspaceChangeEvent& event) {
  shell_.changes_heard.fetch_add(1);
  // Called on the watcher's thread: build the script here, touch the pages on the main loop.
  post_to_main_loop([shell = &shell_, script = event_script(kWorkspaceChangeEvent, reply_json(event))]() mutable {
    shell->deliver_event(std::move(script));
  });
}

// ---- Events -------------------------------------------------------------------------------------

void Shell::Impl::deliver_event(std::string script) {
  if (!page_loaded) {
    queued_events.push_back(std::move(script));
    return;
  }
  for (WebKitWebView* view : views) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

void Shell::Impl::on_load_changed(WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_STARTED) {
    page_loaded = false;
  } else if (event == WEBKIT_LOAD_FINISHED) {
    page_loaded = true;
    crashes_since_load = 0;
    trace("load-finished");
    std::vector<std::string> waiting;
    waiting.swap(queued_events);
    for (auto& script : waiting) deliver_event(std::move(script));
  }
}

// ---- The private scheme -------------------------------------------------------------------------

void Shell::Impl::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "/";

  int status = 200;
  std::string content_type;
  std::string body;
  bool found = false;
  if (!is_application_uri(uri != nullptr ? uri : "")) {
    status = 404;
  } else if (method != nullptr && g_strcmp0(method, "GET") != 0 && g_strcmp0(method, "HEAD") != 0) {
    status = 405;
  } else if (auto file = load_ui_file(context ? context->options.ui_dir : std::nullopt, path)) {
    body = std::move(file->bytes);
    content_type = std::move(file->content_type);
    found = true;
  }
  if (status == 200 && !found) status = 404;
  if (status != 200) {
    content_type = "text/plain; charset=utf-8";
    body = status == 405 ? "Only GET and HEAD are served here.\n"
                         : "This part of Kivo Daily is missing from the program.\n";
  }

  auto* held = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(held->data(), held->size(),
                                             +[](gpointer data) { delete static_cast<std::string*>(data); }, held);
  gsize length = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(kContentSecurityPolicy).c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  // After the headers: setting them afterwards would drop the content type.
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// ---- The command channel ------------------------------------------------------------------------

void Shell::Impl::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  if (!first_message_seen) {
    first_message_seen = true;
    trace("first-message");
  }
  // Only the application's own page may talk to the back end.
  const char* page = views.empty() ? nullptr : webkit_web_view_get_uri(views.front());
  if (page == nullptr || !is_application_uri(page)) {
    pending->answer(envelope_error("The command channel is only open to the application's page."));
    return;
  }
  if (!jsc_value_is_string(value)) {
    pending->answer(envelope_error("The shell received a malformed request."));
    return;
  }
  char* raw = jsc_value_to_string(value);
  std::string text = raw != nullptr ? raw : "";
  g_free(raw);
  auto request = parse_channel_request(text);
  if (!request) {
    pending->answer(envelope_error(request.error().message));
    return;
  }
  if (request->kind == "command") {
    run_command(std::move(request->name), std::move(request->args), std::move(pending));
  } else if (request->kind == "alert") {
    dialogs->alert(request->message);
    pending->answer(envelope_ok(nullptr));
  } else if (request->kind == "confirm") {
    dialogs->confirm(request->message, [pending](bool accepted) { pending->answer(envelope_ok(accepted)); });
  } else if (request->kind == "choose-file") {
    transfers->choose_for_page(request->message, [pending](Reply result) {
      pending->answer(result ? envelope_ok(*result) : envelope_error(result.error()));
    });
  } else if (request->kind == "test" && test() != nullptr && request->name == "request_close") {
    // What the window manager's close button does; answered before the page is asked.
    pending->answer(envelope_ok(nullptr));
    if (window != nullptr) gtk_window_close(window);
  } else if (request->kind == "test" && test() != nullptr && request->name == "spell_checking") {
    pending->answer(envelope_ok(spell_checking_state()));
  } else if (request->kind == "test" && test() != nullptr && request->name == "type_then_close") {
    // Key presses and then a close request, queued at once as the display delivers a fast typist's
    // input; answered before any of them is handled.
    const Json& args = request->args;
    std::string text = args.contains("text") && args["text"].is_string() ? args["text"].get<std::string>() : "";
    std::string close = args.contains("close") && args["close"].is_string() ? args["close"].get<std::string>() : "";
    pending->answer(envelope_ok(nullptr));
    type_then_close(text, close);
  } else if (request->kind == "test" && test() != nullptr) {
    Reply result = test()->handle(request->name, request->args);
    pending->answer(result ? envelope_ok(*result) : envelope_error(result.error()));
  } else {
    pending->answer(envelope_error("The shell does not know the request kind " + request->kind + "."));
  }
}

void Shell::Impl::run_command(std::string name, Json args, std::shared_ptr<PendingReply> pending) {
  if (early_running) {
    waiting.push_back([this, name = std::move(name), args = std::move(args), pending = std::move(pending)]() mutable {
      run_command(std::move(name), std::move(args), std::move(pending));
    });
    return;
  }
  // Runs here, on the main thread, before the next message is read: commands are answered one
  // at a time in arrival order. The folder picker and the content search answer later, the
  // search from its own thread.
  TestControls* controls = test();
  bool traced = controls != nullptr && controls->tracing();
  if (traced) trace("request " + name);
  auto made = take_early_answer(early, name, args, commands_handled++, changes_heard.load());
  if (made) {
    if (traced) trace("reply " + name);
    if (traced) trace("made at start: " + name);
    pending->answer(*made);
    return;
  }
  table->invoke_async(name, args, *command_context, [this, pending, name, traced](Reply result) mutable {
    if (traced) trace("reply " + name);
    std::string envelope = result ? envelope_ok(*result) : envelope_error(result.error());
    result = Json(nullptr);  // a large reply's tree is gone before the page's copy is made
    answer_on_main_loop(std::move(pending), std::move(envelope));
  });
}

// The Workspace's status and the start-up load, made on a thread of their own while the page's
// process starts and the page loads; the page's commands wait until both are there. Nothing else
// touches the Workspace meanwhile: the page has not asked for anything yet. Only a start that finds
// the configuration of an earlier one: the first start makes no folder before the page asks.
void Shell::Impl::start_early() {
  auto config = config_file_path(platform);
  if (!config || !file_system().lstat(*config)) return;
  early_running = true;
  trace("early-answers-started");
  early_thread = std::thread([this] {
    EarlyAnswers made;
    bool ready = false;
    table->invoke_async(std::string(kEarlyStatusCommand), Json::object(), *command_context, [&](Reply result) {
      ready = result && result->is_object() && result->value("state", std::string()) == "ready";
      made.status = result ? envelope_ok(*result) : envelope_error(result.error());
    });
    if (ready) {
      made.changes_before_load = changes_heard.load();
      table->invoke_async(std::string(kEarlyLoadCommand), Json::object(), *command_context, [&](Reply result) {
        made.load = result ? envelope_ok(*result) : envelope_error(result.error());
      });
    }
    post_to_main_loop([this, alive = std::weak_ptr<bool>(alive), made = std::move(made)]() mutable {
      if (alive.expired()) return;  // the window ended before the main loop came to this
      early = std::move(made);
      finish_early();
    });
  });
}

void Shell::Impl::finish_early() {
  if (early_thread.joinable()) early_thread.join();
  early_running = false;
  trace("early-answers-made");
  std::vector<std::function<void()>> queued;
  queued.swap(waiting);
  for (auto& run : queued) run();
}

// ---- Navigation ---------------------------------------------------------------------------------

namespace {

NavigationFacts facts_of(WebKitNavigationAction* action, bool new_window) {
  NavigationFacts facts;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  facts.uri = uri != nullptr ? uri : "";
  facts.new_window = new_window;
  facts.link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  facts.mouse_button = webkit_navigation_action_get_mouse_button(action);
  guint modifiers = webkit_navigation_action_get_modifiers(action);
  facts.ctrl = (modifiers & GDK_CONTROL_MASK) != 0;
  facts.shift = (modifiers & GDK_SHIFT_MASK) != 0;
  facts.meta = (modifiers & (GDK_META_MASK | GDK_SUPER_MASK | GDK_MOD4_MASK)) != 0;
  facts.alt = (modifiers & GDK_MOD1_MASK) != 0;
  return facts;
}

}  // namespace

bool Shell::Impl::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return false;  // responses: WebKit's own handling (show, or download what it cannot show)
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  NavigationFacts facts = facts_of(action, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
  switch (decide_navigation(facts)) {
    case NavigationDecision::Allow:
      webkit_policy_decision_use(decision);
      break;
    case NavigationDecision::OpenExternally:
      if (auto opened = opener->open(facts.uri); !opened) {
        std::cerr << "kivo-daily: " << opened.error().message << "\n";
      }
      webkit_policy_decision_ignore(decision);
      break;
    case NavigationDecision::Refuse:
      if (TestControls* controls = test()) controls->record_refused(facts.uri);
      webkit_policy_decision_ignore(decision);
      break;
  }
  return true;
}

// ---- Window -------------------------------------------------------------------------------------

void Shell::Impl::set_icon() {
  for (const char* path : {"/apple-touch-icon.png", "/favicon.png"}) {
    const EmbeddedFile* file = find_embedded_file(path);
    if (file == nullptr || file->path != path) continue;
    auto bytes = decompress_embedded(*file);
    if (!bytes) continue;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr) &&
              gdk_pixbuf_loader_close(loader, nullptr);
    if (GdkPixbuf* icon = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) {
      gtk_window_set_icon(window, icon);
      g_object_unref(loader);
      return;
    }
    g_object_unref(loader);
  }
  gtk_window_set_icon_name(window, std::string(kApplicationId).c_str());
}

// The web context and the page's view, loading the page at once: the web process starts and the
// page loads while the window is still being made and realized.
Status Shell::Impl::build_view() {
  auto data_dir = user_folder("XDG_DATA_HOME", ".local/share");
  if (!data_dir) return std::unexpected(data_dir.error());
  auto cache_dir = user_folder("XDG_CACHE_HOME", ".cache");
  if (!cache_dir) return std::unexpected(cache_dir.error());

  // The page's own storage (IndexedDB, localStorage) persists here across restarts.
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir->c_str(), "base-cache-directory", cache_dir->c_str(), nullptr);
  web_context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  trace("web-context-made");

  std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(
      web_context, scheme.c_str(),
      +[](WebKitURISchemeRequest* request, gpointer data) { static_cast<Impl*>(data)->serve(request); },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  // Newer WebKit skips the handler for top-level loads of a scheme that is not CORS-enabled.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  transfers = std::make_unique<PageTransfers>(*dialogs, test());
  transfers->watch_downloads(web_context);

  bool automation = context->options.automation;
  if (automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, std::string(kProductName).c_str());
                       webkit_application_info_set_version(info, 1, 0, 0);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                                          auto* impl = static_cast<Impl*>(self);
                                          return impl->views.empty() ? nullptr : impl->views.front();
                                        }),
                                        data);
                     }),
                     this);
  }

  content_manager = webkit_user_content_manager_new();
  std::string channel(kChannelName);
  g_signal_connect(content_manager, ("script-message-with-reply-received::" + channel).c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) -> gboolean {
                     static_cast<Impl*>(data)->on_message(value, reply);
                     return TRUE;
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager, channel.c_str(), nullptr);
  std::string environment(page_environment_script());
  if (environment.empty()) {
    std::cerr << "kivo-daily: built without the interface, so the page gets no shell object\n";
  }
  WebKitUserScript* script = webkit_user_script_new(environment.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_manager, script);
  webkit_user_script_unref(script);
  std::string file_inputs(file_input_script());
  script = webkit_user_script_new(file_inputs.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_manager, script);
  webkit_user_script_unref(script);
  if (TestControls* controls = test(); controls != nullptr && controls->tracing()) {
    std::string probe(ready_probe_script());
    script = webkit_user_script_new(probe.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager, script);
    webkit_user_script_unref(script);
  }

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                            "user-content-manager", content_manager,
                                            "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  views.push_back(view);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, automation ? TRUE : FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // One page of text, lists and a calendar: drawn without the GPU compositor, the web process
  // needs about 90 MiB less (no OpenGL driver and layer buffers) and starts sooner.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The page plays no media and draws no 3D: the web process need not set up either.
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_mediasource(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_encrypted_media(settings, FALSE);
  if (automation) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) -> gboolean {
                     return static_cast<Impl*>(data)->decide_policy(decision, type) ? TRUE : FALSE;
                   }),
                   this);
  transfers->watch_file_inputs(view);
  g_signal_connect(view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer data) -> GtkWidget* {
                     // window.open(): never a second window; a web address the user asked for
                     // opens in the system's handler.
                     auto* impl = static_cast<Impl*>(data);
                     NavigationFacts facts = facts_of(action, true);
                     if (is_external_link(facts.uri) && webkit_navigation_action_is_user_gesture(action)) {
                       if (auto opened = impl->opener->open(facts.uri); !opened) {
                         std::cerr << "kivo-daily: " << opened.error().message << "\n";
                       }
                     }
                     return nullptr;
                   }),
                   this);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* self, WebKitWebProcessTerminationReason reason, gpointer data) {
                     // Everything the page had saved is on disk: show it again rather than a blank
                     // window, unless it keeps ending before it has loaded.
                     auto* impl = static_cast<Impl*>(data);
                     std::cerr << "kivo-daily: the page's process ended (reason " << static_cast<int>(reason) << ")\n";
                     if (++impl->crashes_since_load <= 3) webkit_web_view_load_uri(self, std::string(kStartUri).c_str());
                   }),
                   this);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     static_cast<Impl*>(data)->on_load_changed(event);
                   }),
                   this);
  trace("page-load-started");
  webkit_web_view_load_uri(view, std::string(kStartUri).c_str());
  return {};
}

void Shell::Impl::build_window() {
  WebKitWebView* view = views.front();
  window = GTK_WINDOW(gtk_application_window_new(application));
  gtk_widget_set_name(GTK_WIDGET(window), "main");
  gtk_window_set_role(window, "main");
  gtk_window_set_title(window, std::string(kProductName).c_str());
  gtk_window_set_default_size(window, 1280, 820);
  gtk_widget_set_size_request(GTK_WIDGET(view), 900, 600);
  set_icon();
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  follow_text_scaling();
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     return static_cast<Impl*>(data)->on_delete_event() ? TRUE : FALSE;
                   }),
                   this);
  // Quitting goes the same way as closing the window.
  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  g_signal_connect(quit, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                     auto* impl = static_cast<Impl*>(data);
                     if (impl->window != nullptr) gtk_window_close(impl->window);
                   }),
                   this);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(quit));
  g_object_unref(quit);
  const char* quit_keys[] = {"<Primary>q", nullptr};
  gtk_application_set_accels_for_action(application, "app.quit", quit_keys);
  gtk_widget_show_all(GTK_WIDGET(window));
  trace("window-shown");
  // Loading the dictionaries takes a while: the window is asked on screen first and the web process
  // is already starting; the languages still reach it before the page has loaded (that needs this
  // main loop to serve the page's files).
  gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(window)));
  enable_spell_checking();
  trace("spell-checking-set");
}

// ---- Closing ------------------------------------------------------------------------------------

// A close request first asks the page to save everything (its flush registry). The window closes
// only when the page answers that nothing unsaved remains; otherwise it stays open and the page
// shows why. From the second refused request on, and when the page does not answer within the
// bound, the user is asked whether to discard the unsaved changes.
bool Shell::Impl::on_delete_event() {
  if (close_allowed || views.empty()) return false;
  if (close_checking) return true;
  close_checking = true;
  unsigned round = ++close_round;
  close_timeout = g_timeout_add(kCloseWaitMs, +[](gpointer data) -> gboolean {
    auto* impl = static_cast<Impl*>(data);
    impl->close_timeout = 0;
    impl->page_answered_close(impl->close_round, std::nullopt);
    return G_SOURCE_REMOVE;
  }, this);
  struct Asked {
    Impl* impl;
    unsigned round;
  };
  std::string body(close_check_script());
  // The question goes to the page at once; the mark goes behind every key press still on its way,
  // and the page answers only once the mark has arrived.
  webkit_web_view_call_async_javascript_function(
      views.front(), body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // A page that cannot be asked (it has not loaded, or its process ended) holds nothing to save.
        bool ready = error != nullptr || (value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value));
        if (error != nullptr) g_error_free(error);
        if (value != nullptr) g_object_unref(value);
        asked->impl->page_answered_close(asked->round, ready);
      },
      new Asked{this, round});
  send_input_mark();
  return true;
}

namespace {

// A key event for the page's view as the display would deliver it: keyboard device, the key's
// hardware code where the keyboard has one.
GdkEvent* key_event(GdkWindow* target, GdkEventType type, guint keyval, GdkModifierType state) {
  GdkEvent* event = gdk_event_new(type);
  event->key.window = GDK_WINDOW(g_object_ref(target));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.state = state;
  event->key.keyval = keyval;
  GdkDisplay* display = gdk_window_get_display(target);
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0)
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  if (GdkSeat* seat = gdk_display_get_default_seat(display); seat != nullptr)
    gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
  return event;
}

}  // namespace

void Shell::Impl::send_input_mark() {
  GtkWidget* widget = GTK_WIDGET(views.front());
  GdkWindow* target = gtk_widget_get_window(widget);
  if (target == nullptr) return;
  auto state = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = key_event(target, type, kInputMarkKeyval, state);
    // Straight to the view (not the window's shortcuts): it joins the view's queue of key presses.
    gtk_widget_event(widget, event);
    gdk_event_free(event);
  }
}

void Shell::Impl::type_then_close(const std::string& text, const std::string& close) {
  if (window == nullptr) return;
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(window));
  if (target == nullptr) return;
  const gchar* at = text.c_str();
  while (*at != '\0') {
    gunichar character = g_utf8_get_char(at);
    at = g_utf8_next_char(at);
    guint keyval = character == ' ' ? GDK_KEY_space : gdk_unicode_to_keyval(character);
    auto state = static_cast<GdkModifierType>(g_unichar_isupper(character) ? GDK_SHIFT_MASK : 0);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* event = key_event(target, type, keyval, state);
      gdk_event_put(event);
      gdk_event_free(event);
    }
  }
  if (close == "ctrl-q") {
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* event = key_event(target, type, GDK_KEY_q, GDK_CONTROL_MASK);
      gdk_event_put(event);
      gdk_event_free(event);
    }
  } else if (close == "window-manager") {
    // What the window manager's close button sends: a delete event for the window.
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(target));
    event->any.send_event = TRUE;
    gdk_event_put(event);
    gdk_event_free(event);
  }
}

// ---- Spell checking -----------------------------------------------------------------------------

// The languages of the user's locale that have a dictionary, else English (United States).
void Shell::Impl::enable_spell_checking() {
  std::vector<std::string> names;
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) names.emplace_back(*name);
  std::vector<std::string> languages = spell_checking_languages(names);
  auto apply = [this](const std::vector<std::string>& wanted) {
    std::vector<const gchar*> list;
    for (const std::string& language : wanted) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(web_context, list.data());
    const gchar* const* loaded = webkit_web_context_get_spell_checking_languages(web_context);
    return loaded != nullptr && *loaded != nullptr;
  };
  if (languages.empty() || !apply(languages)) apply({std::string(kFallbackSpellLanguage)});
  webkit_web_context_set_spell_checking_enabled(web_context, TRUE);
}

Json Shell::Impl::spell_checking_state() const {
  Json state = Json::object();
  state["enabled"] = web_context != nullptr && webkit_web_context_get_spell_checking_enabled(web_context);
  Json languages = Json::array();
  if (web_context != nullptr) {
    const gchar* const* loaded = webkit_web_context_get_spell_checking_languages(web_context);
    for (; loaded != nullptr && *loaded != nullptr; ++loaded) languages.push_back(*loaded);
  }
  state["languages"] = languages;
  return state;
}

void Shell::Impl::page_answered_close(unsigned round, std::optional<bool> ready) {
  if (!close_checking || round != close_round) return;
  close_checking = false;
  if (close_timeout != 0) {
    g_source_remove(close_timeout);
    close_timeout = 0;
  }
  if (ready.value_or(false)) {
    close_now();
    return;
  }
  if (ready.has_value() && close_refusals++ == 0) return;
  dialogs->confirm(std::string(kDiscardQuestion), [this](bool discard) {
    if (discard) close_now();
  });
}

void Shell::Impl::close_now() {
  close_allowed = true;
  if (window != nullptr) gtk_window_close(window);
}

void Shell::Impl::activate() {
  if (window != nullptr) {
    gtk_window_present(window);
    return;
  }
  if (views.empty()) {
    if (auto built = build_view(); !built) {
      start_error = built.error().message;
      g_application_quit(G_APPLICATION(application));
      return;
    }
  }
  build_window();
}

// ---- The desktop's text size -----------------------------------------------------------------------

// The page is zoomed by GNOME's text scaling factor, read now and followed while the window runs.
// Without the schema (another desktop, or none installed) the page keeps its own size: asking
// GSettings for a schema it does not know would end the program.
void Shell::Impl::follow_text_scaling() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, std::string(kInterfaceSchema).c_str(), TRUE);
  if (schema == nullptr) return;
  const bool has_key = g_settings_schema_has_key(schema, std::string(kTextScalingKey).c_str()) != FALSE;
  g_settings_schema_unref(schema);
  if (!has_key) return;
  interface_settings = g_settings_new(std::string(kInterfaceSchema).c_str());
  const std::string signal = "changed::" + std::string(kTextScalingKey);
  g_signal_connect(interface_settings, signal.c_str(), G_CALLBACK(+[](GSettings*, gchar*, gpointer data) {
                     static_cast<Impl*>(data)->apply_text_scaling();
                   }),
                   this);
  apply_text_scaling();
}

void Shell::Impl::apply_text_scaling() {
  if (interface_settings == nullptr) return;
  const double zoom =
      page_zoom_for_text_scaling(g_settings_get_double(interface_settings, std::string(kTextScalingKey).c_str()));
  for (WebKitWebView* view : views) webkit_web_view_set_zoom_level(view, zoom);
  trace("text-scaling");
}

// ---- Assembly -----------------------------------------------------------------------------------

Shell::Shell() : impl_(std::make_unique<Impl>()) {}

Shell::~Shell() {
  if (impl_->early_thread.joinable()) impl_->early_thread.join();
  // The watcher ends before the pages and the platform it reports to.
  impl_->service.reset();
  if (impl_->interface_settings != nullptr) g_object_unref(impl_->interface_settings);
  if (impl_->content_manager != nullptr) g_object_unref(impl_->content_manager);
  if (impl_->web_context != nullptr) g_object_unref(impl_->web_context);
}

GtkWindow* Shell::window() const { return impl_->window; }

void Shell::register_dialogs(std::unique_ptr<DialogComponent> dialogs) { impl_->dialogs = std::move(dialogs); }

void Shell::register_opener(std::unique_ptr<OpenerComponent> opener) { impl_->opener = std::move(opener); }

void Shell::manage(std::unique_ptr<WorkspaceService> service) {
  if (impl_->service) {
    std::cerr << "kivo-daily: a second WorkspaceService was registered; there is only one.\n";
    std::abort();
  }
  impl_->service = std::move(service);
}

void Shell::register_command_handler(const CommandTable& table) { impl_->table = &table; }

void Shell::set_context(StaticContext context) { impl_->context = std::move(context); }

Status Shell::run() {
  Impl& impl = *impl_;
  if (!impl.dialogs || !impl.opener || !impl.service || impl.table == nullptr || !impl.context) {
    return fail(ErrorKind::Other, "the shell was started before everything was registered");
  }
  impl.command_context.emplace(CommandContext{*impl.service, impl.platform});

  g_set_prgname(std::string(kApplicationId).c_str());
  g_set_application_name(std::string(kProductName).c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return fail(ErrorKind::Other, std::string("cannot open display: ") + (display != nullptr ? display : ""));
  }
  impl.trace("display-open");
  // The test driver may start several copies at once: only then is every start its own instance.
  GApplicationFlags flags = impl.context->options.automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
  impl.application = gtk_application_new(std::string(kApplicationId).c_str(), flags);
  // The first instance starts its page before the window exists (a second start only activates
  // the first and ends; it never starts a web process).
  g_signal_connect(impl.application, "startup", G_CALLBACK(+[](GApplication* application, gpointer data) {
                     auto* self = static_cast<Impl*>(data);
                     self->trace("application-startup");
                     if (auto built = self->build_view(); !built) {
                       self->start_error = built.error().message;
                       g_application_quit(application);
                       return;
                     }
                     self->start_early();
                   }),
                   &impl);
  g_signal_connect(impl.application, "activate",
                   G_CALLBACK(+[](GApplication*, gpointer data) { static_cast<Impl*>(data)->activate(); }), &impl);
  char program[] = "kivo-daily";
  char* arguments[] = {program, nullptr};
  int status = g_application_run(G_APPLICATION(impl.application), 1, arguments);
  g_object_unref(impl.application);
  impl.application = nullptr;
  if (impl.start_error) return fail(ErrorKind::Other, *impl.start_error);
  if (status != 0) return fail(ErrorKind::Other, "the event loop ended with status " + std::to_string(status));
  return {};
}

}  // namespace kivo::shell
