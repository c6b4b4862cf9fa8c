/*
 * Chooses a content type from the last extension of a path's file name, ignoring ASCII case, by a
 * linear search of a fixed table.
 */
#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "embedded/ui_files.hpp"

namespace kivo {

std::string_view content_type_for_path(std::string_view path) {
  // The table is static and holds views of string literals, so the returned view stays valid after
  // the call. The size, 20, must match the number of rows.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> types{{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".map", "application/json; charset=utf-8"},
      {".webmanifest", "application/manifest+json; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
  }};
  // Cuts off the folders first so that a dot in a folder name does not count: "/v1.2/readme" gives
  // "readme", which has no extension.
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  // The last dot decides, so "app.js.map" is looked up as ".map".
  if (dot != std::string_view::npos) {
    std::string extension(name.substr(dot));
    // Lowers only A to Z, independent of the locale: 'P' (80) becomes 'p' (112), and bytes outside
    // that range stay as they are.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    for (const auto& [suffix, type] : types) {
      if (extension == suffix) return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace kivo
