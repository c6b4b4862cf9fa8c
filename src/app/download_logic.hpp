#pragma once
// The window's download and file-chooser decisions that need no display: which downloads may
// leave the window, where the save dialog opens, the name it suggests, where the bytes are
// written while they arrive, and how a finished download takes its final name.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace kivo::shell {

// Only files the page made itself leave the window: in-memory blobs of the application's own
// origin ("blob:kivo://localhost/<id>"). Every other download (a remote file, the page's own
// served files, data: URIs) is refused.
bool is_page_download(std::string_view uri);

// Where the save dialog opens: the user's configured Downloads folder when it is an absolute path
// to an existing folder, else <home>/Downloads when that is a folder, else the home folder when
// it is one; nothing when none of these exists (the dialog then picks its own).
std::optional<std::filesystem::path> download_start_folder(
    const std::optional<std::filesystem::path>& configured_downloads,
    const std::optional<std::filesystem::path>& home,
    const std::function<bool(const std::filesystem::path&)>& is_folder);

// The name the save dialog suggests for a name the page proposed: its last path component with
// control characters dropped and surrounding spaces trimmed; "download" when nothing usable is
// left ("", ".", "..").
std::string suggested_file_name(std::string_view proposed);

// mkstemp template for the partial file beside `target`: a hidden name in the same folder
// (".<name>.XXXXXX.part"), the name cut on a character boundary so the whole stays a valid file
// name length.
std::filesystem::path partial_file_template(const std::filesystem::path& target);

// Gives a completely written partial file its final name. The partial file's data is forced to
// disk first; then it is renamed to `target`, replacing an existing file only when `replace` is
// true (otherwise an existing target fails with "File exists" and is left untouched); then the
// folder is synchronised. On failure the partial file is removed and the target is as it was.
Status commit_download(const std::filesystem::path& partial, const std::filesystem::path& target,
                       bool replace);

// The message shown when a download was not saved: the file name and the system's reason.
std::string download_failure_message(std::string_view file_name, std::string_view reason);

// A file input's accept list split into what the open dialog filters by: media types
// ("text/plain", also "image/*") and file-name extensions (".md"), both lower case, in the order
// given, without repeats. Other tokens are ignored; an empty result means every file.
struct AcceptList {
  std::vector<std::string> mime_types;
  std::vector<std::string> extensions;
  bool operator==(const AcceptList&) const = default;
};
AcceptList parse_accept_list(std::string_view accept);

// The glob that matches an extension in any letter case: ".md" -> "*.[mM][dD]".
std::string extension_pattern(std::string_view extension);

// The document-start script that answers the page's file inputs through the shell: a click that
// would open a file input's chooser posts {"kind": "choose-file", "accept": <the input's accept>}
// instead; an answer {"name", "type", "lastModified", "data" (base64)} becomes the input's one
// file, followed by "input" and "change" events; null (cancelled) fires "cancel".
std::string_view file_input_script();

// WebKit decodes %XX sequences in the paths a file chooser hands to the page; this escapes every
// "%" so the page receives the file at exactly `path`.
std::string file_chooser_argument(std::string_view path);

}  // namespace kivo::shell
