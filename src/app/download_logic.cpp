/*
 * Holds the rules for saving downloads and choosing files, mostly as functions from text to text
 * that need no window. For a save, the order is: accept the URI, pick a start folder and name,
 * write to a partial file beside the target, then commit it by sync and rename. For file inputs,
 * an accept list becomes filter values and glob patterns, and a page script carries the request
 * and the answer. Only the commit path touches the disk itself; the folder test is passed in by
 * the caller.
 */
#include "app/download_logic.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "app/shell_logic.hpp"

namespace kivo::shell {

namespace fs = std::filesystem;

namespace {

// Takes the error number as an argument so that callers capture errno before another call can
// change it.
std::unexpected<Error> system_failure(int error_number) {
  return std::unexpected(Error{error_kind_from_errno(error_number), std::strerror(error_number)});
}

Status sync_path(const fs::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return system_failure(errno);
  int result = ::fsync(fd);
  // close can overwrite errno, so the fsync error is kept first. A close failure counts only when
  // fsync succeeded; otherwise the earlier error is the one reported.
  int error = errno;
  if (::close(fd) != 0 && result == 0) {
    result = -1;
    error = errno;
  }
  if (result != 0) return system_failure(error);
  return {};
}

// Renames without ever replacing an existing file.
int rename_no_replace(const fs::path& from, const fs::path& to) {
  // Returns 0 or an errno value. EINVAL and ENOSYS mean the flag or the call is not supported and
  // lead to the fallback below; other errors, such as EEXIST for a taken name, are final.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the no-replace rename: a hard link fails just as surely on an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

bool is_page_download(std::string_view uri) {
  constexpr std::string_view blob = "blob:";
  if (uri.size() < blob.size()) return false;
  // The scheme is compared in any letter case, so "BLOB:" passes too. The length check above keeps
  // the index in range.
  for (std::size_t i = 0; i < blob.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(uri[i])) != blob[i]) return false;
  }
  std::string_view inner = uri.substr(blob.size());
  // A blob of the page's origin always names an object after the origin's "/".
  return is_application_uri(inner) && inner.size() > kOrigin.size() && inner[kOrigin.size()] == '/';
}

// A configured path that is relative or not a folder is passed over: with "dl" configured and
// /home/u as home, the answer is /home/u/Downloads if that folder exists, else /home/u.
// Normalising is purely textual and resolves no links.
std::optional<fs::path> download_start_folder(const std::optional<fs::path>& configured_downloads,
                                              const std::optional<fs::path>& home,
                                              const std::function<bool(const fs::path&)>& is_folder) {
  if (configured_downloads && configured_downloads->is_absolute() && is_folder(*configured_downloads)) {
    return configured_downloads->lexically_normal();
  }
  if (home && home->is_absolute()) {
    fs::path downloads = *home / "Downloads";
    if (is_folder(downloads)) return downloads.lexically_normal();
    if (is_folder(*home)) return home->lexically_normal();
  }
  return std::nullopt;
}

// For "a/b/ no\tte.md " the last component is " no\tte.md "; dropping the tab and the outer spaces
// gives "note.md". A name ending in "/" has an empty last component and becomes "download". Bytes
// from 0x80 up are kept, so UTF-8 text survives.
std::string suggested_file_name(std::string_view proposed) {
  auto slash = proposed.find_last_of('/');
  if (slash != std::string_view::npos) proposed.remove_prefix(slash + 1);
  std::string name;
  for (char c : proposed) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) continue;
    name.push_back(c);
  }
  auto first = name.find_first_not_of(' ');
  if (first == std::string::npos) return "download";
  name = name.substr(first, name.find_last_not_of(' ') - first + 1);
  if (name == "." || name == "..") return "download";
  return name;
}

fs::path partial_file_template(const fs::path& target) {
  // NAME_MAX is 255 bytes; "." + ".XXXXXX.part" take 13 of them.
  constexpr std::size_t kLongestStem = 200;
  std::string name = target.filename().string();
  // With a 250-byte name whose bytes 199 and 200 form one character, the cut starts at 200, finds
  // a continuation byte and moves to 199, so that character is dropped whole.
  if (name.size() > kLongestStem) {
    std::size_t cut = kLongestStem;
    // Never end inside a UTF-8 sequence: step back over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  // Sharing the target's folder keeps both names on one file system, which rename needs. The
  // longest result is 1 + 200 + 12 = 213 bytes.
  return target.parent_path() / ("." + name + ".XXXXXX.part");
}

Status commit_download(const fs::path& partial, const fs::path& target, bool replace) {
  // The error is built from errno before this runs, so the unlink cannot change the reason that is
  // returned.
  auto give_up = [&](std::unexpected<Error> failure) {
    ::unlink(partial.c_str());
    return failure;
  };
  // The bytes reach the disk before the name does: a crash leaves the old file or the whole new one.
  if (auto synced = sync_path(partial, O_RDONLY); !synced) return give_up(std::unexpected(synced.error()));
  if (replace) {
    if (::rename(partial.c_str(), target.c_str()) != 0) return give_up(system_failure(errno));
  } else if (int error = rename_no_replace(partial, target); error != 0) {
    return give_up(system_failure(error));
  }
  // A bare file name has an empty parent path, which cannot be opened, so the current folder
  // stands for it.
  fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  // The file is complete under its name already; a folder that cannot be synchronised only
  // weakens crash safety, so it is not reported as a failed save.
  (void)sync_path(folder, O_RDONLY | O_DIRECTORY);
  return {};
}

std::string download_failure_message(std::string_view file_name, std::string_view reason) {
  std::string message = "“" + std::string(file_name) + "” was not saved: " + std::string(reason);
  // A reason that already ends in a full stop keeps just that one: "File exists" gains one, "It is
  // too large." does not.
  if (!message.empty() && message.back() != '.') message += ".";
  return message;
}

AcceptList parse_accept_list(std::string_view accept) {
  AcceptList list;
  auto add = [](std::vector<std::string>& into, std::string token) {
    if (std::find(into.begin(), into.end(), token) == into.end()) into.push_back(std::move(token));
  };
  std::size_t start = 0;
  // "<=" allows one last pass at the end of the text; after a trailing comma or for an empty list
  // that token is blank and skipped.
  while (start <= accept.size()) {
    std::size_t comma = accept.find(',', start);
    if (comma == std::string_view::npos) comma = accept.size();
    std::string token(accept.substr(start, comma - start));
    start = comma + 1;
    auto first = token.find_first_not_of(" \t\n\r\f");
    if (first == std::string::npos) continue;
    token = token.substr(first, token.find_last_not_of(" \t\n\r\f") - first + 1);
    for (char& c : token) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool printable = std::all_of(token.begin(), token.end(), [](char c) {
      return static_cast<unsigned char>(c) > 0x20 && c != 0x7f;
    });
    if (!printable) continue;
    // Glob characters are refused because extension_pattern copies them unchanged, where they
    // would act as wildcards.
    if (token.size() > 1 && token.front() == '.' && token.find('/') == std::string::npos &&
        token.find_first_of("*?[]") == std::string::npos) {
      add(list.extensions, token);
      continue;
    }
    auto slash = token.find('/');
    if (slash != std::string::npos && slash > 0 && slash + 1 < token.size() &&
        token.find('/', slash + 1) == std::string::npos) {
      add(list.mime_types, token);
    }
  }
  return list;
}

// Characters that are not letters are copied as they are: ".mp3" gives "*.[mM][pP]3".
std::string extension_pattern(std::string_view extension) {
  std::string pattern = "*";
  for (char c : extension) {
    auto byte = static_cast<unsigned char>(c);
    if (std::isalpha(byte)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(byte));
      pattern += static_cast<char>(std::toupper(byte));
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

std::string_view file_input_script() {
  // The keys read from the answer must match those that loaded in downloads.cpp writes. atob
  // yields one character per byte, so the loop rebuilds the exact bytes. The list goes through a
  // DataTransfer because an input accepts only a FileList. A failed answer leaves the input as it
  // was and fires no event. Without the message channel no listener is installed, and clicks keep
  // their normal effect.
  static constexpr std::string_view script = R"JS((() => {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.kivo;
  if (!channel) return;
  const choose = async (input) => {
    const text = await channel.postMessage(JSON.stringify({ kind: "choose-file", accept: input.accept || "" }));
    const envelope = JSON.parse(text);
    if (!envelope.ok) return;
    const chosen = envelope.value;
    if (chosen === null) {
      input.dispatchEvent(new Event("cancel", { bubbles: true }));
      return;
    }
    const binary = atob(chosen.data);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], chosen.name, { type: chosen.type, lastModified: chosen.lastModified }));
    input.files = transfer.files;
    input.dispatchEvent(new Event("input", { bubbles: true, composed: true }));
    input.dispatchEvent(new Event("change", { bubbles: true }));
  };
  // Capturing on the window runs before the page's own listeners; the page still sees the click.
  window.addEventListener("click", (event) => {
    const input = event.target;
    if (!(input instanceof HTMLInputElement) || input.type !== "file" || input.disabled) return;
    event.preventDefault();
    choose(input).catch(() => {});
  }, true);
})();
)JS";
  return script;
}

// A file named "a%20b.md" is passed as "a%2520b.md", which decodes back to the real name;
// unescaped, the page would be given "a b.md".
std::string file_chooser_argument(std::string_view path) {
  std::string escaped;
  escaped.reserve(path.size());
  for (char c : path) {
    if (c == '%') {
      escaped += "%25";
    } else {
      escaped.push_back(c);
    }
  }
  return escaped;
}

}  // namespace kivo::shell
