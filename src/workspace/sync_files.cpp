// Names of sync tools' files; see sync_files.hpp.
#include "workspace/sync_files.hpp"

#include <regex>

namespace kivo {
namespace {

// substr clamps its length, so a text shorter than the prefix compares unequal instead of failing.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size test must come first: with a shorter text the subtraction would wrap around and
  // substr would throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The three tools' markers, each between the original's stem and its extension (which may be
// missing). ECMAScript grammar; compiled once.
const std::regex& conflict_pattern() {
  // The stem is matched lazily, but only one extension may follow the marker.
  // "board.sync-conflict-20240102-030405-ABCDEFG.json" gives "board" and ".json"; a name with two
  // Syncthing markers loses just the last one.
  static const std::regex pattern(
      R"(^(.+?)(?:\.sync-conflict-\d{8}-\d{6}-[A-Z0-9]{7}| \(conflicted copy [^()]*[0-9][^()]*\)| \([^()]+'s conflicted copy[^()]*\))(\.[^./ ]+)?$)");
  return pattern;
}

}  // namespace

bool is_sync_tool_folder(std::string_view name) { return name == ".stfolder" || name == ".stversions"; }

bool is_sync_tool_temporary(std::string_view name) {
  if (starts_with(name, ".syncthing.") && ends_with(name, ".tmp")) return true;
  if (starts_with(name, "~syncthing~") && ends_with(name, ".tmp")) return true;
  if (name == ".dropbox" || name == ".dropbox.attr" || name == ".dropbox.cache") return true;
  if (starts_with(name, ".sync_") || starts_with(name, "._sync_")) {
    return name.find(".db") != std::string_view::npos;
  }
  // Nextcloud/ownCloud partial downloads: ".<name>.~<hex>".
  if (starts_with(name, ".")) {
    const auto marker = name.rfind(".~");
    // A marker above index 1 leaves at least one character for the name: ".a.~1f" has it at 2 and
    // passes, while ".~1f" has it at 0 and does not.
    if (marker != std::string_view::npos && marker > 1) {
      const std::string_view tail = name.substr(marker + 2);
      if (!tail.empty() && tail.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos) return true;
    }
  }
  return false;
}

bool is_sync_tool_path(std::string_view relative) {
  while (!relative.empty()) {
    const auto slash = relative.find('/');
    // On the last component slash is npos, and substr then takes all that remains.
    const std::string_view part = relative.substr(0, slash);
    if (is_sync_tool_folder(part) || is_sync_tool_temporary(part)) return true;
    if (slash == std::string_view::npos) break;
    relative.remove_prefix(slash + 1);
  }
  return false;
}

std::optional<std::string> conflict_copy_original(std::string_view name) {
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_match(name.begin(), name.end(), match, conflict_pattern())) return std::nullopt;
  // A group that took no part in the match yields an empty string, so a copy without an extension
  // gives just its stem.
  return match[1].str() + match[2].str();
}

}  // namespace kivo
