#pragma once
// The interface's built files, compiled into the program at build time, and the helpers that serve
// them. The window and the test bridge both serve the page from here (lookup with the index.html
// fallback, Brotli decompression, content types and the Content-Security-Policy), so the two answer
// every path the same way.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kivo {

struct EmbeddedFile {
  std::string_view path;          // absolute URL path, for example "/index.html"
  std::string_view content_type;  // for example "text/html; charset=utf-8"
  const unsigned char* data;      // Brotli-compressed bytes
  std::size_t size;               // compressed length
};

// Every embedded file; empty when the program was built without the interface.
std::span<const EmbeddedFile> embedded_ui_files();

// The file that answers `path` (query and fragment already removed): the file with exactly that
// path, "/index.html" for "/" and for every path that is not in the table, or nullptr when the
// table holds no "/index.html" either.
const EmbeddedFile* find_embedded_file(std::string_view path);

// The original bytes of an embedded file, or nothing when its data is not a valid Brotli stream.
std::optional<std::string> decompress_embedded(const EmbeddedFile& file);

// The shell scripts the programs give the page, built from ui/shell/ with the page and embedded
// with its files: the window's document-start script and the bridge's shell (and worker) script.
inline constexpr std::string_view kWindowShellScriptFile = "/shell/window-shell.js";
inline constexpr std::string_view kBridgeShellScriptFile = "/shell/bridge-shell.js";

// The original bytes of the embedded file with exactly this path (no index.html fallback), or
// nothing when the table holds no such file (a program built without the interface).
std::optional<std::string> embedded_file_text(std::string_view path);

// The content type served for a file name, chosen by its extension ("application/octet-stream"
// for unknown extensions). Text types carry "; charset=utf-8".
std::string_view content_type_for_path(std::string_view path);

// The Content-Security-Policy sent with every page file: only the page's own origin, no remote
// content, no inline script, no eval. Inline styles stay allowed because the interface's
// components set style attributes.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; media-src 'self'; "
    "object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";

// ---- Serving -------------------------------------------------------------------------------------
// One interface file as served: the URL path of the file that answered (for example "/index.html"
// for an unknown path), its bytes and its content type.
struct UiFile {
  std::string path;
  std::string bytes;
  std::string content_type;
};

// The file below `root` that answers the URL path: the file itself, or root/index.html for "/"
// and for paths that name no regular file. A path that climbs out of `root` (also through a link)
// answers index.html too.
std::filesystem::path folder_file_for(const std::filesystem::path& root, std::string_view url_path);

// The interface file that answers `url_path` (query and fragment already removed): from `folder`
// when one is given (folder_file_for), else from the embedded table (find_embedded_file). Nothing
// when no file answers, not even index.html, or it cannot be read or decompressed.
std::optional<UiFile> load_ui_file(const std::optional<std::filesystem::path>& folder, std::string_view url_path);

}  // namespace kivo
