// Fuzz target: the text decoder (byte-order marks, UTF-8 and UTF-16 validation), white-space
// trimming and the lossy UTF-8 conversion used for every path shown to the user.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/error.hpp"
#include "workspace/text.hpp"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kivo;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto decoded = decode_text(bytes);
  if (decoded) require(is_utf8(decoded->text));
  require(is_utf8(bytes) == validate_utf8(bytes).has_value());
  const std::string lossy = lossy_utf8(bytes);
  require(is_utf8(lossy));
  if (is_utf8(bytes)) require(lossy == bytes);
  if (is_utf8(bytes)) {
    const std::string trimmed = trim_white_space(bytes);
    require(is_utf8(trimmed) && trimmed.size() <= bytes.size());
    require(trim_white_space(trimmed) == trimmed);
  }
  (void)check_save_conflict(bytes, std::nullopt, false, false);
  return 0;
}
