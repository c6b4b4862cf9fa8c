/*
 * Checks the window shell's decision functions with fixed inputs: launch arguments, navigation
 * choices, the messages between page and host, answers prepared before the page asks,
 * spell-checking languages and page zoom. No window or page runs here; the scripts meant for the
 * page are examined as text. Many tests are tables whose rows pair an input with its expected
 * result and go through one loop, so a new rule can usually be covered by a new row. State carries
 * over between calls in one place, the early answers, which are used up in the order the commands
 * arrive.
 */
#include "app/shell_logic.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kivo::shell {
namespace {

// A result tests true when parsing worked and otherwise carries an error message. An empty
// argument list is a valid start, with automation off and no page folder set.
TEST(LaunchOptions, UsersGiveNoArgumentsAndOnlyTheTestModeTakesPaths) {
  auto none = parse_launch_options({});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->automation);
  EXPECT_FALSE(none->ui_dir);

  // Each path option takes the argument after it as its value, so these five strings set three
  // fields.
  auto test_mode = parse_launch_options({"--automation", "--ui-dir", "/srv/page", "--trace-file", "/tmp/t"});
  ASSERT_TRUE(test_mode);
  EXPECT_TRUE(test_mode->automation);
  EXPECT_EQ(test_mode->ui_dir, std::filesystem::path("/srv/page"));
  EXPECT_EQ(test_mode->trace_file, std::filesystem::path("/tmp/t"));

  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  // The rows also fix which complaint is given. A trailing --ui-dir lacks its value even though
  // --automation is present, a good path is refused without --automation, and an unknown argument
  // wins over a --help that came before it. A bare file URI counts as an unknown argument, not as
  // something to open.
  for (const Case& bad : std::vector<Case>{
           {{"--ui-dir", "/srv/page"}, "--ui-dir and --trace-file need --automation."},
           {{"--automation", "--ui-dir"}, "The argument --ui-dir needs a path."},
           {{"--verbose"}, "Unknown argument: --verbose (see kivo-daily --help)"},
           {{"--help", "--verbose"}, "Unknown argument: --verbose (see kivo-daily --help)"},
           {{"file:///etc/passwd"}, "Unknown argument: file:///etc/passwd (see kivo-daily --help)"},
       }) {
    auto parsed = parse_launch_options(bad.arguments);
    // This must stop the test on failure, because the next line reads an error that exists only in
    // a failed result.
    ASSERT_FALSE(parsed) << bad.error;
    EXPECT_EQ(parsed.error().message, bad.error);
  }
}

TEST(Navigation, ApplicationUrisAreExactlyThePrivateOrigin) {
  for (const char* uri : {"kivo://localhost", "kivo://localhost/", "kivo://localhost/index.html",
                          "kivo://localhost?x", "kivo://localhost#a", "KIVO://LOCALHOST/a"}) {
    EXPECT_TRUE(is_application_uri(uri)) << uri;
  }
  for (const char* uri : {"kivo://localhost.evil/", "kivo://localhost@evil/", "kivo://other/",
                          "https://localhost/", "kivo:/localhost", ""}) {
    EXPECT_FALSE(is_application_uri(uri)) << uri;
  }
}

// In these rows a web, mail or telephone link opens outside when it is a real link click, asks for
// a new window or has Ctrl or Shift held, comes from button 1 or the keyboard (button 0), and has
// neither Alt nor Meta. The private origin is allowed in place but not in a new window.
TEST(Navigation, TheLinkRule) {
  using D = NavigationDecision;
  struct Case {
    const char* name;
    NavigationFacts facts;
    D expected;
  };
  // The starting point is a plain click with button 1. A row then changes what its name mentions,
  // so the name printed on failure tells which condition to look at.
  auto link = [](const char* uri) {
    NavigationFacts facts;
    facts.uri = uri;
    facts.link_click = true;
    facts.mouse_button = 1;
    return facts;
  };
  // The facts are taken by value, so a change made for one row cannot leak into another. The
  // second parameter is generic because every lambda has its own type.
  auto with = [](NavigationFacts facts, auto change) {
    change(facts);
    return facts;
  };
  const std::vector<Case> cases{
      {"blank https", with(link("https://example.com/"), [](auto& f) { f.new_window = true; }), D::OpenExternally},
      {"blank http", with(link("http://example.com/"), [](auto& f) { f.new_window = true; }), D::OpenExternally},
      {"blank mailto", with(link("mailto:a@b.c"), [](auto& f) { f.new_window = true; }), D::OpenExternally},
      {"blank tel", with(link("tel:+1"), [](auto& f) { f.new_window = true; }), D::OpenExternally},
      {"blank upper-case scheme", with(link("HTTPS://example.com/"), [](auto& f) { f.new_window = true; }), D::OpenExternally},
      {"blank by keyboard", with(link("https://e.com/"), [](auto& f) { f.new_window = true; f.mouse_button = 0; }), D::OpenExternally},
      {"ctrl click", with(link("https://e.com/"), [](auto& f) { f.ctrl = true; }), D::OpenExternally},
      {"shift click", with(link("https://e.com/"), [](auto& f) { f.shift = true; }), D::OpenExternally},
      {"plain click on the web", link("https://e.com/"), D::Refuse},
      {"blank ftp", with(link("ftp://e.com/"), [](auto& f) { f.new_window = true; }), D::Refuse},
      {"blank file", with(link("file:///etc/passwd"), [](auto& f) { f.new_window = true; }), D::Refuse},
      {"ctrl click javascript", with(link("javascript:alert(1)"), [](auto& f) { f.ctrl = true; }), D::Refuse},
      {"blank with meta", with(link("https://e.com/"), [](auto& f) { f.new_window = true; f.meta = true; }), D::Refuse},
      {"ctrl with alt", with(link("https://e.com/"), [](auto& f) { f.ctrl = true; f.alt = true; }), D::Refuse},
      {"middle button", with(link("https://e.com/"), [](auto& f) { f.new_window = true; f.mouse_button = 2; }), D::Refuse},
      {"blank not from a link", with(link("https://e.com/"), [](auto& f) { f.new_window = true; f.link_click = false; }), D::Refuse},
      {"own page", link("kivo://localhost/index.html"), D::Allow},
      {"own page with ctrl", with(link("kivo://localhost/a"), [](auto& f) { f.ctrl = true; }), D::Allow},
      {"own page in a new window", with(link("kivo://localhost/a"), [](auto& f) { f.new_window = true; }), D::Refuse},
      {"own download", link("blob:kivo://localhost/5b1c"), D::Allow},
      {"foreign blob", link("blob:https://e.com/5b1c"), D::Refuse},
      {"about blank", link("about:blank"), D::Allow},
      {"data", link("data:text/html,hi"), D::Refuse},
  };
  for (const Case& c : cases) EXPECT_EQ(decide_navigation(c.facts), c.expected) << c.name;
}

// One request type serves all three kinds, so the kind decides which fields carry meaning: a
// command fills name and args, a confirm fills message, and a test puts its action into name.
TEST(Channel, RequestsOfEachKind) {
  auto command = parse_channel_request(R"({"kind":"command","name":"read_daily_note","args":{"date":"2024-01-02"}})");
  ASSERT_TRUE(command);
  EXPECT_EQ(command->kind, "command");
  EXPECT_EQ(command->name, "read_daily_note");
  EXPECT_EQ(command->args, Json::parse(R"({"date":"2024-01-02"})"));

  // Absent arguments become an empty object rather than null, so whatever receives args sees an
  // object in both cases.
  auto no_args = parse_channel_request(R"({"kind":"command","name":"bootstrap_workspace"})");
  ASSERT_TRUE(no_args);
  EXPECT_EQ(no_args->args, Json::object());

  auto confirm = parse_channel_request(R"({"kind":"confirm","message":"Delete?"})");
  ASSERT_TRUE(confirm);
  EXPECT_EQ(confirm->message, "Delete?");

  auto test = parse_channel_request(R"({"kind":"test","action":"records"})");
  ASSERT_TRUE(test);
  EXPECT_EQ(test->name, "records");

  // These cover text that is not JSON, JSON that is not an object, a missing or unknown kind, and
  // a command whose name is absent or not a string.
  for (const char* bad : {"", "not json", "[1]", R"({"name":"x"})", R"({"kind":"command"})",
                          R"({"kind":"command","name":7})", R"({"kind":"shell"})"}) {
    EXPECT_FALSE(parse_channel_request(bad)) << bad;
  }
}

TEST(Channel, ArgumentsNestedTooDeeplyAreRefusedNotCopied) {
  // The brackets balance, so this is valid JSON and the refusal can come from its depth alone.
  // Copying a Json value recurses once per level, and 60000 levels could use up the stack, so the
  // depth has to be judged before the arguments are copied out.
  const std::string deep = R"({"kind":"command","name":"read_daily_note","args":{"date":)" +
                           std::string(60000, '[') + std::string(60000, ']') + R"(,"x":1}})";
  auto request = parse_channel_request(deep);
  ASSERT_FALSE(request);
  EXPECT_NE(request.error().message.find("nested too deeply"), std::string::npos) << request.error().message;
}

TEST(Channel, EnvelopesCarryTheValueOrThePlainText) {
  // The key b is set before a and comes out first: Json keeps the order of insertion instead of
  // sorting, which makes comparing the exact text possible.
  Json value = Json::object();
  value["b"] = 1;
  value["a"] = nullptr;
  EXPECT_EQ(envelope_ok(value), R"({"ok":true,"value":{"b":1,"a":null}})");
  EXPECT_EQ(envelope_ok(nullptr), R"({"ok":true,"value":null})");
  EXPECT_EQ(envelope_error("EXTERNAL_CHANGE|This file changed outside Kivo Daily."),
            R"({"ok":false,"error":"EXTERNAL_CHANGE|This file changed outside Kivo Daily."})");
  // Text that is not valid UTF-8 still makes a valid envelope.
  auto broken = Json::parse(envelope_error(std::string("bad \xff byte")));
  // The byte 0xFF becomes U+FFFD, the replacement character, which is EF BF BD in UTF-8. By
  // default the JSON library throws when it writes such a byte, so an error text with odd bytes
  // would otherwise produce no reply.
  EXPECT_EQ(broken["error"], "bad \xEF\xBF\xBD byte");
}

// Characters outside ASCII are escaped only where that makes the smaller JavaScript string, and the
// JSON value stays the same either way.
TEST(Channel, RepliesAreWrittenAsTheSmallerPageString) {
  const std::string ascii_name = "Projects/Reading/Notes on the week.md";
  struct Case {
    const char* what;
    std::string json;
    bool escaped;
  };
  // The rows fit a cost of one byte per character for an all-ASCII string and two per UTF-16 unit
  // otherwise, with six characters for an escape. For an accented letter among 4 ASCII characters,
  // quotes included, that is 10 bytes either way, and a tie keeps the text; among 5 it is 11
  // against 12, so it is escaped. Those literals are split in two because a C++ hex escape would
  // swallow the digits that follow. The fourth row is used again by index below.
  const std::vector<Case> cases = {
      {"only ASCII", R"({"path":"Daily/2026/12/2026-12-18.md","size":12})", false},
      {"an accented name among many", "[\"Caf\xC3\xA9 Z\xC3\xBCrich.md\",\"" + ascii_name + "\"]", true},
      {"a name in Japanese among many",
       "[\"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.md\",\"" + ascii_name + "\",\"" + ascii_name + "\"]", true},
      {"a character beyond the Basic Multilingual Plane", "{\"title\":\"Launch \xF0\x9F\x9A\x80 plan for the team\"}", true},
      {"a note in Japanese", "{\"text\":\"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE5\x8B\x89\xE5\xBC\xB7\"}", false},
      {"as many units as a quarter of the ASCII characters (kept)", "\"\xC3\xA9" "12\"", false},
      {"fewer", "\"\xC3\xA9" "123\"", true},
  };
  for (const auto& row : cases) {
    std::string written = smaller_page_string(row.json);
    EXPECT_EQ(Json::parse(written), Json::parse(row.json)) << row.what;
    // Where char is signed, bytes from 0x80 up are negative and would pass the comparison, so they
    // are cast first.
    const bool all_ascii =
        std::all_of(written.begin(), written.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // An escaped row may be spelled in any way that is pure ASCII and parses to the same value,
    // while a kept row must match its input byte for byte.
    if (row.escaped) {
      EXPECT_TRUE(all_ascii) << row.what << ": " << written;
    } else {
      EXPECT_EQ(written, row.json) << row.what;
    }
  }
  // The pair of units a character beyond the plane needs, as JSON spells it.
  EXPECT_NE(smaller_page_string(cases[3].json).find("\\ud83d\\ude80"), std::string::npos);
  // The envelopes are written the same way.
  Json value = Json::array({"Caf\xC3\xA9.md", ascii_name, ascii_name});
  std::string envelope = envelope_ok(value);
  EXPECT_EQ(Json::parse(envelope)["value"], value);
  // 0xC3 is the first UTF-8 byte of the accented letter, so its absence shows that the envelope
  // was escaped.
  EXPECT_EQ(envelope.find('\xC3'), std::string::npos) << envelope;
}

// The answers made at start go to the page's first two commands only, as they were asked for; the
// start-up load only while nothing changed since it was made. Each row is a sequence of commands.
TEST(Channel, AnswersMadeAtStartGoOnlyToThePagesFirstCommands) {
  // The field changes is the change count at the moment of asking; it is compared with the count
  // the answers were made at.
  struct Ask {
    std::string name;
    Json args;
    std::uint64_t changes;
    std::optional<std::string> answer;  // the made answer expected, or nothing: run now
  };
  const Json none = Json::object();
  const std::string status = R"({"ok":true,"value":{"state":"ready"}})";
  const std::string load = R"({"ok":true,"value":{"files":[]}})";
  struct Row {
    const char* name;
    bool with_load;
    std::vector<Ask> asks;
  };
  // A made answer needs the right command at the right position, with empty or null arguments. In
  // the row with arguments the status is refused, and the load that follows is refused too
  // although it is asked correctly: the load is given only after the status was. The first row
  // asks for the load twice and gets it once.
  const std::vector<Row> rows = {
      {"status then load", true,
       {{"bootstrap_workspace", none, 0, status}, {"load_workspace_start", none, 0, load},
        {"load_workspace_start", none, 0, std::nullopt}}},
      {"status asked without a load made (the Workspace was not ready)", false,
       {{"bootstrap_workspace", none, 0, status}, {"load_workspace_start", none, 0, std::nullopt}}},
      {"a change heard after the load began", true,
       {{"bootstrap_workspace", none, 0, status}, {"load_workspace_start", none, 1, std::nullopt}}},
      {"another command first", true,
       {{"list_workspace_files", none, 0, std::nullopt}, {"bootstrap_workspace", none, 0, std::nullopt},
        {"load_workspace_start", none, 0, std::nullopt}}},
      {"another command between", true,
       {{"bootstrap_workspace", none, 0, status}, {"save_daily_note", none, 0, std::nullopt},
        {"load_workspace_start", none, 0, std::nullopt}}},
      {"the load first", true,
       {{"load_workspace_start", none, 0, std::nullopt}, {"bootstrap_workspace", none, 0, std::nullopt}}},
      {"asked with arguments", true,
       {{"bootstrap_workspace", Json{{"path", "/elsewhere"}}, 0, std::nullopt},
        {"load_workspace_start", none, 0, std::nullopt}}},
      {"asked with null arguments", true,
       {{"bootstrap_workspace", nullptr, 0, status}, {"load_workspace_start", nullptr, 0, load}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts with fresh answers made at change count 0. They are altered in place as they
    // are taken, so one object has to pass through all the asks of a row.
    EarlyAnswers early{status, row.with_load ? std::optional<std::string>(load) : std::nullopt, 0};
    std::size_t handled = 0;
    for (const auto& ask : row.asks) {
      SCOPED_TRACE(ask.name);
      // handled is the number of commands that came before this one: the status can be taken at 0
      // and the load at 1.
      EXPECT_EQ(take_early_answer(early, ask.name, ask.args, handled++, ask.changes), ask.answer);
    }
    // Whatever was not taken is gone once the page's first commands are past.
    EXPECT_FALSE(early.status.has_value());
    EXPECT_FALSE(early.load.has_value());
  }
}

TEST(Channel, EventScriptKeepsThePayloadAsData) {
  Json payload = Json::object();
  payload["kind"] = "modified";
  // This path holds what could end a script early: a closing tag, a quote, and U+2028, which older
  // JavaScript reads as a line break inside a string.
  payload["relativePath"] = "notes/</script>\"\u2028.md";
  std::string script = event_script("workspace-file-change", payload);
  EXPECT_EQ(script.rfind("document.dispatchEvent(new CustomEvent(\"kivo-shell:event\", {detail: ", 0), 0u);
  // The opening text is 9 characters long, so start is the first character of the JSON. The end is
  // searched from the back, so the same characters inside a payload could not cut it short.
  auto start = script.find("{detail: ") + 9;
  auto end = script.rfind("}));");
  Json detail = Json::parse(script.substr(start, end - start));
  EXPECT_EQ(detail["name"], "workspace-file-change");
  EXPECT_EQ(detail["payload"], payload);
}

TEST(Channel, PageEnvironmentDefinesOnlyTheShellObjectAndTheDialogs) {
  std::string_view script = page_environment_script();
  EXPECT_NE(script.find("\"__KIVO_SHELL__\""), std::string_view::npos);
  EXPECT_NE(script.find("invoke(name, args)"), std::string_view::npos);
  EXPECT_NE(script.find("listen(eventName, handler)"), std::string_view::npos);
  EXPECT_NE(script.find("onCloseRequest(handler)"), std::string_view::npos);
  // The close check the window runs reads what the environment defines.
  EXPECT_NE(script.find("\"__KIVO_CLOSE_CHECK__\""), std::string_view::npos);
  // The two scripts meet only through this global name, so a rename in one has to be made in the
  // other.
  EXPECT_NE(close_check_script().find("window.__KIVO_CLOSE_CHECK__"), std::string_view::npos);
  EXPECT_NE(script.find("window.alert ="), std::string_view::npos);
  EXPECT_NE(script.find("window.confirm ="), std::string_view::npos);
  EXPECT_EQ(script.find("eval("), std::string_view::npos);
}

TEST(Channel, TheCloseCheckWaitsForTheInputMarkWhichThePageNeverSees) {
  std::string_view script = page_environment_script();
  // The script (ui/shell/windowProtocol.ts) names the same key the window sends.
  EXPECT_NE(script.find("\"" + std::string(kInputMarkKey) + "\""), std::string_view::npos);
  // Stopping the event at once keeps it from listeners that come after this one, which is how the
  // mark stays hidden from the page.
  EXPECT_NE(script.find("stopImmediatePropagation()"), std::string_view::npos);
  EXPECT_NE(close_check_script().find("check(true)"), std::string_view::npos);
}

TEST(Channel, ThePageEnvironmentIsAClassicScriptBuiltFromTheInterface) {
  std::string_view script = page_environment_script();
  // An empty script has to stop the test here, because the searches below for things that must be
  // absent would all succeed on it.
  ASSERT_FALSE(script.empty()) << "the embedded table holds no window shell script";
  // Injected as a user script: one function expression, no module syntax, nothing left of TypeScript.
  EXPECT_EQ(script.rfind("(function", 0), 0u) << script.substr(0, 80);
  // The newline in front limits the search to statements that begin a line.
  EXPECT_EQ(script.find("\nimport "), std::string_view::npos);
  EXPECT_EQ(script.find("\nexport "), std::string_view::npos);
  EXPECT_EQ(script.find(": unknown"), std::string_view::npos);
  EXPECT_NE(script.find("\"use strict\""), std::string_view::npos);
}

TEST(SpellChecking, LanguagesComeFromTheLocaleNamesInOrder) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> languages;
  };
  // Accepted names are a two- or three-letter language, alone or with a two-letter region, in the
  // usual letter case. pt_BR:fr_FR is dropped whole and not split at the colon, and a repeated
  // en_US is listed once. C, POSIX and an empty list give no language, not the fallback.
  const std::vector<Case> cases = {
      {{"en_GB.UTF-8", "en_GB", "en.UTF-8", "en", "C.UTF-8", "C"}, {"en_GB", "en"}},
      {{"de_CH.UTF-8@euro", "de_CH@euro", "de_CH", "de", "C"}, {"de_CH", "de"}},
      {{"pt_BR:fr_FR", "fr_FR", "fil_PH", "C"}, {"fr_FR", "fil_PH"}},
      {{"C.UTF-8", "C"}, {}},
      {{"POSIX"}, {}},
      {{"EN_us", "e", "english", "en_USA", "en_US", "en_US"}, {"en_US"}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(spell_checking_languages(c.names), c.languages);
  EXPECT_EQ(kFallbackSpellLanguage, "en_US");
}

}  // namespace
TEST(TextScaling, ThePageZoomFollowsTheFactorWithinGnomesRange) {
  struct Case {
    double factor;
    double zoom;
  };
  // Finite factors are held between 0.5 and 3.0, so 4.5 gives 3.0 and -2.0 gives 0.5. NaN and
  // infinity fall back to 1.0 instead: NaN fails every comparison and would slip through a plain
  // clamp, and infinity would otherwise end at 3.0.
  for (const Case& c : {Case{1.0, 1.0}, Case{1.25, 1.25}, Case{0.8, 0.8}, Case{3.0, 3.0}, Case{4.5, 3.0},
                        Case{0.2, 0.5}, Case{0.0, 0.5}, Case{-2.0, 0.5},
                        Case{std::numeric_limits<double>::quiet_NaN(), 1.0},
                        Case{std::numeric_limits<double>::infinity(), 1.0}}) {
    EXPECT_DOUBLE_EQ(page_zoom_for_text_scaling(c.factor), c.zoom) << c.factor;
  }
}

}  // namespace kivo::shell
