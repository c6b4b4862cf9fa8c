#pragma once
// The window's decisions that need no display: launch options, the navigation and link rule, the
// command channel's envelope, the event script and the page environment. The GTK code in this
// folder only carries what these functions decide, so they are tested without a window.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_table.hpp"
#include "platform/error.hpp"
#include "platform/host_platform.hpp"

namespace kivo::shell {

inline constexpr std::string_view kProductName = "Kivo Daily";
inline constexpr std::string_view kVersion = "1.0.0";
inline constexpr std::string_view kScheme = "kivo";
inline constexpr std::string_view kOrigin = "kivo://localhost";
inline constexpr std::string_view kStartUri = "kivo://localhost/index.html";
// The script message handler behind the page's shell object.
inline constexpr std::string_view kChannelName = "kivo";

// ---- Launch options ---------------------------------------------------------------------------
// The product takes no options. The test driver (WebKitWebDriver, through the capability
// "webkitgtk:browserOptions" args) starts it with "--automation", which turns on the test mode:
// automation is allowed, and the folder picker, the opener, alert and confirm answer from test
// controls and record what they were asked (see TestControls). Only in that mode:
//   --ui-dir DIR       serve the page from a folder instead of the embedded files;
//   --trace-file FILE  append "<CLOCK_MONOTONIC nanoseconds> <label>" lines for start-up figures.
//   --help, -h         print what the program is and its options, and exit;
//   --version          print the product name and version, and exit (neither opens a window).
enum class LaunchAction { Run, Help, Version };

struct LaunchOptions {
  LaunchAction action = LaunchAction::Run;
  bool automation = false;
  std::optional<std::filesystem::path> ui_dir;
  std::optional<std::filesystem::path> trace_file;
};

// Fails with a message naming the offending argument.
Result<LaunchOptions> parse_launch_options(const std::vector<std::string>& arguments);

// What --help and --version print.
std::string help_text();
std::string version_text();

// ---- Navigation and links ----------------------------------------------------------------------
struct NavigationFacts {
  std::string uri;
  bool new_window = false;   // a request for a new window (target "_blank")
  bool link_click = false;   // started by activating a link
  unsigned mouse_button = 0; // 0 when not started by a mouse button, 1 = primary
  bool ctrl = false;
  bool shift = false;
  bool meta = false;  // Meta or Super
  bool alt = false;
};

enum class NavigationDecision { Allow, OpenExternally, Refuse };

// The four schemes a page link may open with the system's handler: http, https, mailto, tel.
bool is_external_link(std::string_view uri);
// Whether `uri` belongs to the application's own page (the private scheme's origin).
bool is_application_uri(std::string_view uri);

// A link activated with the primary button (or the keyboard) whose target is "_blank" or that
// was clicked with Ctrl or Shift, without Meta or Alt, and that uses one of the four schemes, is
// opened externally. The window itself only ever shows the application's page, the page's own
// blob: URLs (downloads) and about:blank (which the test driver may use): every other navigation,
// and every other new window, is refused.
NavigationDecision decide_navigation(const NavigationFacts& facts);

// ---- Command channel ---------------------------------------------------------------------------
// The page posts one JSON text per call: {"kind": "command", "name": ..., "args": {...}},
// {"kind": "alert", "message": ...}, {"kind": "confirm", "message": ...},
// {"kind": "choose-file", "accept": ...} (a file input's chooser; the accept text lands in
// `message`), or in test mode
// {"kind": "test", "action": ..., ...}. The shell answers with one JSON text:
// {"ok": true, "value": ...} or {"ok": false, "error": "<text>"}.
struct ChannelRequest {
  std::string kind;
  std::string name;     // command name, or the test action
  Json args = Json::object();  // command arguments, or the whole test request
  std::string message;  // alert and confirm text; a file input's accept list
};

Result<ChannelRequest> parse_channel_request(std::string_view text);
// Both envelopes are written as `smaller_page_string` gives them.
std::string envelope_ok(const Json& value);
std::string envelope_error(std::string_view error);

// The page receives each answer as a JavaScript string, which WebKit stores with one byte per
// character while every character is ASCII and with two (UTF-16) as soon as one is not: a single
// accented file name in a megabyte of start-up load doubles the string that the window makes, sends
// and the page parses. Outside ASCII a JSON text holds characters only inside its strings, where a
// backslash, "u" and four hex digits stand for the same character. `json` (valid UTF-8) is written with
// such escapes, the same JSON value, where that makes the smaller string: while those characters'
// UTF-16 units number fewer than a quarter of the ASCII characters. Otherwise (a note in a
// non-Latin script) it is kept as it is.
std::string smaller_page_string(std::string json);

// The script that hands one event to the page's listeners of `name`.
std::string event_script(std::string_view name, const Json& payload);

// The document-start script that defines `window.__KIVO_SHELL__` = { invoke(name, args),
// listen(eventName, handler), onCloseRequest(handler) } and replaces alert (returns at once) and confirm (returns a
// promise of the answer). Written in TypeScript (ui/shell/windowShell.ts), built with the page and
// embedded with its files; empty in a program built without the interface.
std::string_view page_environment_script();

// ---- The answers made before the page asks ------------------------------------------------------
// At start the window runs the page's first two commands while the page's process starts: the
// Workspace's status ("bootstrap_workspace") and the start-up load ("load_workspace_start"). The page
// gets them when it asks, as if run then, under these conditions only: the status as the answer to
// the page's first command, the load as the answer to its second; both asked without arguments;
// and the load only while no change to the Workspace has been heard since it began. Anything else
// drops what is left, and every later command runs as it comes.
inline constexpr std::string_view kEarlyStatusCommand = "bootstrap_workspace";
inline constexpr std::string_view kEarlyLoadCommand = "load_workspace_start";

struct EarlyAnswers {
  std::optional<std::string> status;  // the status command's reply envelope
  std::optional<std::string> load;    // the start-up load's reply envelope
  std::uint64_t changes_before_load = 0;  // the count of heard changes when the load began
};

// The envelope that answers the page's command `name` (its `handled`-th, counted from 0), taken out
// of `early`; nothing when it must run now. `changes_now` is the count of heard changes.
std::optional<std::string> take_early_answer(EarlyAnswers& early, std::string_view name, const Json& args,
                                             std::size_t handled, std::uint64_t changes_now);

// ---- Closing the window ------------------------------------------------------------------------
// How long a close request waits for the page to save before it asks the user instead.
inline constexpr unsigned kCloseWaitMs = 4000;
// The question asked when the page could not save everything, from the second close request on.
inline constexpr std::string_view kDiscardQuestion = "Close Kivo Daily and discard unsaved changes?";

// The body of the async function the window runs in the page before it closes: it first waits
// until the page has handled every key press sent to it before the close request (the window sends
// the input mark below behind them), then answers true when the page's close handler (registered
// with `onCloseRequest`) says nothing unsaved remains, or when the page registered none.
std::string_view close_check_script();

// ---- The desktop's text size ----------------------------------------------------------------------
// The GSettings schema and key of GNOME's text scaling factor, which the page's zoom follows.
inline constexpr std::string_view kInterfaceSchema = "org.gnome.desktop.interface";
inline constexpr std::string_view kTextScalingKey = "text-scaling-factor";

// The page's zoom level for a text scaling factor: the factor itself, kept between 0.5 and 3
// (GNOME's own range); 1 for a value that is not a finite number.
double page_zoom_for_text_scaling(double factor);

// The input mark: a key press the window sends to the page behind the user's own after a close
// request. Key presses reach the page one at a time, in order, while the question runs at once; the
// page takes the mark (it never reaches the page's own handlers) as the sign that every earlier key
// press has been handled. F20 with Ctrl, Alt and Shift: no keyboard shortcut anyone types.
inline constexpr unsigned kInputMarkKeyval = 0xffd1;  // GDK_KEY_F20
inline constexpr std::string_view kInputMarkKey = "F20";

// ---- Spell checking ------------------------------------------------------------------------------

// The spell checker's languages from the user's locale names (g_get_language_names(), most wanted
// first): each "ll" or "ll_CC" name once, without encoding or modifier, in order; "C" and "POSIX"
// are no language. Empty when the locale names none.
std::vector<std::string> spell_checking_languages(const std::vector<std::string>& locale_names);
// The language used when none of the locale's languages has a dictionary.
inline constexpr std::string_view kFallbackSpellLanguage = "en_US";

}  // namespace kivo::shell
