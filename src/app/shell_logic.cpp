/*
 * Makes the shell's decisions as plain functions over strings, JSON and small structs, without
 * touching a window or GTK. A page request enters as text through the channel parser; its result
 * leaves as an envelope that is re-encoded when that makes a smaller string for the page. A
 * start-up command can instead be answered from an envelope made beforehand, which depends on the
 * caller passing a correct running count of commands and of changes. The other functions classify
 * links and navigations, build scripts to run in the page, and turn launch arguments and desktop
 * settings into checked values.
 */
#include "app/shell_logic.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "embedded/ui_files.hpp"
#include "workspace/records_json.hpp"

namespace kivo::shell {

namespace fs = std::filesystem;

// Reads left to right and stops at the first bad argument. The first of help and version wins, so
// "--help --version" gives Help, yet parsing goes on after it and an unknown argument further
// along still fails.
Result<LaunchOptions> parse_launch_options(const std::vector<std::string>& arguments) {
  LaunchOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      if (options.action == LaunchAction::Run) options.action = LaunchAction::Help;
    } else if (argument == "--version") {
      if (options.action == LaunchAction::Run) options.action = LaunchAction::Version;
    } else if (argument == "--automation") {
      options.automation = true;
    } else if (argument == "--ui-dir" || argument == "--trace-file") {
      if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
        return fail(ErrorKind::InvalidInput, "The argument " + argument + " needs a path.");
      }
      // The increment consumes the value so the loop does not read it as an option. Making the
      // path absolute here ties a relative one to the working directory at parse time.
      fs::path value = fs::absolute(arguments[++i]);
      (argument == "--ui-dir" ? options.ui_dir : options.trace_file) = value;
    } else {
      return fail(ErrorKind::InvalidInput, "Unknown argument: " + argument + " (see kivo-daily --help)");
    }
  }
  // Checked only after the loop, so "--automation" may come before or after the options that
  // depend on it.
  if (!options.automation && (options.ui_dir || options.trace_file)) {
    return fail(ErrorKind::InvalidInput, "--ui-dir and --trace-file need --automation.");
  }
  return options;
}

std::string help_text() {
  return "Usage: kivo-daily [--help] [--version]\n"
         "\n"
         "Kivo Daily: a simple daily workspace for notes, tasks, and focus.\n"
         "Starts the window; a second start raises the window that is already open.\n"
         "The Workspace is an ordinary folder (by default ~/Documents/Kivo Daily); the chosen\n"
         "folder is remembered in $XDG_CONFIG_HOME/" + std::string(kApplicationId) + "/workspace.json.\n"
         "\n"
         "Options:\n"
         "  -h, --help     print this text and exit\n"
         "  --version      print the version and exit\n";
}

std::string version_text() { return std::string(kProductName) + " " + std::string(kVersion) + "\n"; }

namespace {

// The scheme of a URI in lower case, or empty when it has none.
std::string scheme_of(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme(uri.substr(0, colon));
  for (char& c : scheme) {
    bool valid = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '+' || c == '-' || c == '.';
    if (!valid) return {};
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scheme;
}

}  // namespace

bool is_external_link(std::string_view uri) {
  std::string scheme = scheme_of(uri);
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

bool is_application_uri(std::string_view uri) {
  // Exactly the origin, followed by the end, a path, a query or a fragment: "kivo://localhost.evil"
  // or "kivo://localhost@host" do not count.
  std::string origin(kOrigin);
  if (uri.size() < origin.size()) return false;
  std::string head(uri.substr(0, origin.size()));
  // Only the origin part is compared without regard to case, which relies on kOrigin being lower
  // case. The unsigned char parameter matters because tolower is undefined for negative values.
  std::transform(head.begin(), head.end(), head.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (head != origin) return false;
  if (uri.size() == origin.size()) return true;
  char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

// The order of the tests is the rule: external opening comes first, because the next test refuses
// any remaining new window, even one for the application's own page. A plain click on an https
// link with no modifier and no new window passes both and ends in Refuse.
NavigationDecision decide_navigation(const NavigationFacts& facts) {
  bool primary = facts.mouse_button == 0 || facts.mouse_button == 1;
  bool taken_over = facts.link_click && primary && !facts.meta && !facts.alt &&
                    (facts.new_window || facts.ctrl || facts.shift) && is_external_link(facts.uri);
  if (taken_over) return NavigationDecision::OpenExternally;
  if (facts.new_window) return NavigationDecision::Refuse;
  if (is_application_uri(facts.uri) || facts.uri == "about:blank") return NavigationDecision::Allow;
  // In-memory files the page made itself (downloads of a backup or an export).
  if (facts.uri.starts_with("blob:") && is_application_uri(std::string_view(facts.uri).substr(5))) {
    return NavigationDecision::Allow;
  }
  return NavigationDecision::Refuse;
}

Result<ChannelRequest> parse_channel_request(std::string_view text) {
  // The strict reader bounds the nesting depth: a page's argument object is outside input.
  auto read = parse_json_strict(text);
  if (!read) return fail(ErrorKind::InvalidInput, "The shell received a malformed request: " + read.error().message);
  Json parsed = std::move(*read);
  if (!parsed.is_object()) {
    return fail(ErrorKind::InvalidInput, "The shell received a malformed request.");
  }
  // Gives nothing both for an absent member and for one that is not a string. It reads `parsed` by
  // reference, so it must not be called once `parsed` has been moved from.
  auto text_member = [&](const char* key) -> std::optional<std::string> {
    auto found = parsed.find(key);
    if (found == parsed.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  ChannelRequest request;
  auto kind = text_member("kind");
  if (!kind) return fail(ErrorKind::InvalidInput, "The shell received a request without a kind.");
  request.kind = *kind;
  if (request.kind == "command") {
    auto name = text_member("name");
    if (!name) return fail(ErrorKind::InvalidInput, "The command name must be a string.");
    request.name = *name;
    auto args = parsed.find("args");
    // Absent or null arguments leave the default empty object in place; any other JSON type is
    // passed on unchecked.
    if (args != parsed.end() && !args->is_null()) request.args = *args;
  } else if (request.kind == "alert" || request.kind == "confirm") {
    auto found = parsed.find("message");
    if (found != parsed.end() && found->is_string()) {
      request.message = found->get<std::string>();
    } else if (found != parsed.end() && !found->is_null()) {
      // A message that is not a string is shown as its JSON text, so the number 42 becomes "42";
      // an absent or null one stays empty.
      request.message = found->dump();
    }
  } else if (request.kind == "choose-file") {
    request.message = text_member("accept").value_or("");
  } else if (request.kind == "test") {
    request.name = text_member("action").value_or("");
    request.args = std::move(parsed);
  } else {
    return fail(ErrorKind::InvalidInput, "The shell does not know the request kind " + request.kind + ".");
  }
  return request;
}

namespace {

// Writes compact text and leaves characters outside ASCII unescaped, so that smaller_page_string
// can weigh the two forms.
std::string dump(const Json& value) {
  // Strings that are not valid UTF-8 are shown with replacement characters rather than failing.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string envelope_ok(const Json& value) {
  // Written around the value's text: a copy of a large reply's tree would cost as much again.
  std::string text = "{\"ok\":true,\"value\":";
  text += dump(value);
  text += '}';
  return smaller_page_string(std::move(text));
}

// Built as a JSON object so that quotes and control characters in the error text are escaped by
// the library.
std::string envelope_error(std::string_view error) {
  Json envelope = Json::object();
  envelope["ok"] = false;
  envelope["error"] = std::string(error);
  return smaller_page_string(dump(envelope));
}

std::string smaller_page_string(std::string json) {
  std::size_t ascii = 0;
  std::size_t units = 0;  // UTF-16 units of the characters outside ASCII
  for (unsigned char byte : json) {
    if (byte < 0x80) ++ascii;
    else if (byte >= 0xF0) units += 2;  // beyond the Basic Multilingual Plane: a surrogate pair
    else if (byte >= 0xC0) units += 1;  // a sequence's lead byte; continuation bytes count nothing
  }
  // Unescaped, the page's string takes 2 * (ascii + units) bytes; escaped, ascii + 6 * units. The
  // second is smaller only while units * 4 < ascii: with 100 ASCII characters, 10 units give 220
  // against 160 bytes, and 25 units give 250 either way, so the text is kept.
  if (units == 0 || units * 4 >= ascii) return json;
  std::string escaped;
  escaped.reserve(ascii + units * 6);
  static constexpr char kHex[] = "0123456789abcdef";
  auto write_unit = [&](std::uint32_t unit) {
    escaped += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) escaped += kHex[(unit >> shift) & 0xF];
  };
  for (std::size_t at = 0; at < json.size();) {
    const auto byte = static_cast<unsigned char>(json[at]);
    if (byte < 0x80) {
      escaped += static_cast<char>(byte);
      ++at;
      continue;
    }
    // Zero marks a stray continuation byte. For the other lengths, 0x7F >> length masks out the
    // lead byte's payload: the bytes C3 A9 give 3, then (3 << 6) | 0x29 = 0xE9, written as 00e9
    // after the backslash and u.
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
    if (length == 0 || at + length > json.size()) return json;  // not UTF-8 after all: left alone
    std::uint32_t code = byte & (0x7F >> length);
    for (std::size_t next = 1; next < length; ++next) {
      const auto continuation = static_cast<unsigned char>(json[at + next]);
      if ((continuation & 0xC0) != 0x80) return json;
      code = (code << 6) | (continuation & 0x3F);
    }
    // A code point this high needs a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper
    // bits give D83D and lower ten bits DE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      write_unit(0xD800 + (code >> 10));
      write_unit(0xDC00 + (code & 0x3FF));
    } else {
      write_unit(code);
    }
    at += length;
  }
  return escaped;
}

// Call it once per page command, in order. Taking the status keeps the load for the next call; any
// other path clears everything, so a first command that is not the status also gives up the load.
std::optional<std::string> take_early_answer(EarlyAnswers& early, std::string_view name, const Json& args,
                                             std::size_t handled, std::uint64_t changes_now) {
  const bool plain = args.is_null() || (args.is_object() && args.empty());
  std::optional<std::string> taken;
  if (plain && handled == 0 && name == kEarlyStatusCommand && early.status) {
    taken = std::move(early.status);
    // Moving out of an optional leaves it engaged, so without the reset a spent status would still
    // look available.
    early.status.reset();
    return taken;
  }
  if (plain && handled == 1 && name == kEarlyLoadCommand && early.load && changes_now == early.changes_before_load) {
    taken = std::move(early.load);
  }
  // Reached after a successful load as well, since nothing prepared is left to give after the
  // second command.
  early = EarlyAnswers{};
  return taken;
}

// All events share one DOM event type; the listener tells them apart by `detail.name`. Serialising
// the name with the payload keeps quotes in either from ending the script's expression early.
std::string event_script(std::string_view name, const Json& payload) {
  Json detail = Json::object();
  detail["name"] = std::string(name);
  detail["payload"] = payload;
  // JSON text is a valid script expression; it is evaluated, never placed inside markup.
  return "document.dispatchEvent(new CustomEvent(\"kivo-shell:event\", {detail: " + dump(detail) +
         "}));";
}

std::string_view page_environment_script() {
  // Read once, on the first call; being static, the string outlives the returned view. A missing
  // file gives an empty script.
  static const std::string script = embedded_file_text(kWindowShellScriptFile).value_or("");
  return script;
}

std::vector<std::string> spell_checking_languages(const std::vector<std::string>& locale_names) {
  std::vector<std::string> languages;
  for (const std::string& name : locale_names) {
    std::string_view language(name);
    // Cuts at the encoding or modifier, whichever comes first: "de_DE.UTF-8" becomes "de_DE". With
    // neither present the whole name stays.
    language = language.substr(0, language.find_first_of(".@"));
    auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    std::size_t letters = 0;
    while (letters < language.size() && lower(language[letters])) ++letters;
    bool plain = letters >= 2 && letters <= 3 && letters == language.size();
    // The length is tested before the characters after it are indexed. "en_US" has 2 letters and 2
    // + 3 = 5 characters; "C" has no lower-case start and fails both forms.
    bool with_country = letters >= 2 && letters <= 3 && language.size() == letters + 3 && language[letters] == '_' &&
                        upper(language[letters + 1]) && upper(language[letters + 2]);
    if (!plain && !with_country) continue;
    std::string kept(language);
    // The first occurrence keeps its place, so "en_US.UTF-8", "en_US", "en" gives "en_US", "en"
    // and the user's order of preference holds.
    if (std::find(languages.begin(), languages.end(), kept) == languages.end()) languages.push_back(std::move(kept));
  }
  return languages;
}

std::string_view close_check_script() {
  return "const check = window.__KIVO_CLOSE_CHECK__;\nreturn check ? await check(true) : true;";
}

double page_zoom_for_text_scaling(double factor) {
  // Tested before the clamp, which would let NaN through because its comparisons are all false,
  // and would turn infinity into 3. A factor of 1.25 is returned as it is; 4 becomes 3.
  if (!std::isfinite(factor)) return 1.0;
  return std::clamp(factor, 0.5, 3.0);
}

}  // namespace kivo::shell
