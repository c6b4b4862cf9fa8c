#pragma once
// The interface's built files, compiled into the program at build time.
#include <cstddef>
#include <span>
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

}  // namespace kivo
