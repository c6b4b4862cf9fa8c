#include "embedded/ui_files.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

namespace kivo {

const EmbeddedFile* find_embedded_file(std::string_view path) {
  auto files = embedded_ui_files();
  auto by_path = [&](std::string_view wanted) -> const EmbeddedFile* {
    auto found = std::find_if(files.begin(), files.end(),
                              [&](const EmbeddedFile& file) { return file.path == wanted; });
    return found == files.end() ? nullptr : &*found;
  };
  if (!path.empty() && path != "/") {
    if (const EmbeddedFile* exact = by_path(path)) return exact;
  }
  return by_path("/index.html");
}

std::optional<std::string> decompress_embedded(const EmbeddedFile& file) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  const uint8_t* next_in = file.data;
  size_t available_in = file.size;
  std::array<uint8_t, 64 * 1024> chunk{};
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t* next_out = chunk.data();
    size_t available_out = chunk.size();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
  }
  // A truncated stream asks for more input that will never come: that is a broken file too.
  bool complete = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
  BrotliDecoderDestroyInstance(state);
  if (!complete) return std::nullopt;
  return out;
}

}  // namespace kivo
