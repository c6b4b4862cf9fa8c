/*
 * Finds and loads the page's files from one of two sources: a folder on disk or the compressed
 * table built into the program. load_ui_file picks the source; for a folder it turns the URL path
 * into a file path and reads it, otherwise it looks up the table and decompresses the entry. Both
 * ways fall back to index.html for unknown paths, while embedded_file_text matches exactly.
 */
#include "embedded/ui_files.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

#include "platform/file_system.hpp"

namespace kivo {

namespace fs = std::filesystem;

const EmbeddedFile* find_embedded_file(std::string_view path) {
  auto files = embedded_ui_files();
  auto by_path = [&](std::string_view wanted) -> const EmbeddedFile* {
    auto found = std::find_if(files.begin(), files.end(),
                              [&](const EmbeddedFile& file) { return file.path == wanted; });
    // Points into the embedded table itself, so the caller must not free it.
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
  // Each pass offers the whole 64 KiB chunk again, while next_in and available_in carry the input
  // position from pass to pass.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t* next_out = chunk.data();
    size_t available_out = chunk.size();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    // Only the filled part is appended: with 65,000 bytes of the 65,536 still free, that is 536
    // bytes.
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
  }
  // A truncated stream asks for more input that will never come: that is a broken file too.
  bool complete = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
  // Destroyed before either return below, so a broken stream does not leak the decoder.
  BrotliDecoderDestroyInstance(state);
  if (!complete) return std::nullopt;
  return out;
}

std::optional<std::string> embedded_file_text(std::string_view path) {
  auto files = embedded_ui_files();
  auto found = std::find_if(files.begin(), files.end(), [&](const EmbeddedFile& file) { return file.path == path; });
  if (found == files.end()) return std::nullopt;
  return decompress_embedded(*found);
}

fs::path folder_file_for(const fs::path& root, std::string_view url_path) {
  fs::path index = root / "index.html";
  // relative_path drops the leading slash; otherwise joining "/app.js" to the root would replace
  // the root. Normalizing turns "/a/../app.js" into "app.js", and leaves ".." in front only when
  // the path climbs above its start.
  fs::path relative = fs::path(std::string(url_path)).relative_path().lexically_normal();
  if (relative.empty() || relative == "." || *relative.begin() == "..") return index;
  fs::path candidate = root / relative;
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(candidate, error);
  fs::path resolved_root = fs::weakly_canonical(root, error);
  if (error) return index;
  // Compares whole path components, so for the root /srv/ui the file /srv/ui-old/x does not count
  // as inside, though its text starts the same way.
  auto [root_end, ignored] = std::mismatch(resolved_root.begin(), resolved_root.end(), resolved.begin(),
                                           resolved.end());
  if (root_end != resolved_root.end() || !fs::is_regular_file(resolved, error)) return index;
  return resolved;
}

std::optional<UiFile> load_ui_file(const std::optional<fs::path>& folder, std::string_view url_path) {
  if (folder) {
    const fs::path file = folder_file_for(*folder, url_path);
    // With a folder given, a failed read ends here; the embedded table is not tried.
    auto bytes = file_system().read_file(file);
    if (!bytes) return std::nullopt;
    std::string served = "/index.html";
    // folder_file_for answers either this unresolved index path or a resolved file. The latter
    // must be made relative to the resolved folder, or a link in the folder's own path would spoil
    // the served URL.
    if (file != *folder / "index.html") {
      std::error_code error;
      const fs::path relative = file.lexically_relative(fs::weakly_canonical(*folder, error));
      served = "/" + relative.generic_string();
    }
    // Worked out before `served` is moved into the result.
    std::string type(content_type_for_path(served));
    return UiFile{std::move(served), std::move(*bytes), std::move(type)};
  }
  const EmbeddedFile* file = find_embedded_file(url_path);
  if (file == nullptr) return std::nullopt;
  auto bytes = decompress_embedded(*file);
  if (!bytes) return std::nullopt;
  return UiFile{std::string(file->path), std::move(*bytes), std::string(file->content_type)};
}

}  // namespace kivo
