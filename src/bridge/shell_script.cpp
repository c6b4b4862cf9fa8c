/*
 * Supplies the shell script's text and splices a tag that loads it into an HTML page.
 */
#include "bridge/shell_script.hpp"

#include <algorithm>
#include <cctype>

#include "embedded/ui_files.hpp"

namespace kivo::bridge {

std::string_view shell_script() {
  // Held in a static so the returned view stays valid after the call.
  static const std::string script = embedded_file_text(kBridgeShellScriptFile).value_or("");
  return script;
}

std::string inject_shell_script(std::string_view html) {
  const std::string tag = "<script src=\"" + std::string(kShellScriptPath) + "\"></script>";
  // Lowercasing byte for byte keeps the length, so offsets found here also fit html.
  std::string lower(html);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::size_t at = 0;
  for (std::size_t from = 0; (from = lower.find("<head", from)) != std::string::npos; ++from) {
    // The character after the name tells head from header: "<header>" has 'e' there and the search
    // goes on. In "<html><head>" the match is at 6, the '>' at 11, and the tag goes in at 12.
    const char next = from + 5 < lower.size() ? lower[from + 5] : '\0';
    if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r') {
      const std::size_t close = lower.find('>', from);
      if (close != std::string::npos) at = close + 1;
      break;
    }
  }
  if (at == 0 && lower.starts_with("<!doctype")) {
    // No head element: stay after the doctype so the page keeps its standards mode.
    const std::size_t close = lower.find('>');
    if (close != std::string::npos) at = close + 1;
  }
  std::string out(html);
  out.insert(at, tag);
  return out;
}

}  // namespace kivo::bridge
