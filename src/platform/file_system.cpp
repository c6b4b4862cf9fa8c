// What every FileSystem offers on top of its calls.
#include <algorithm>

#include "platform/file_system.hpp"

namespace kivo {

Status write_all(FileSystem& fs, FileHandle file, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    auto written = fs.write(file, data, left);
    if (!written) {
      if (written.error().kind == ErrorKind::Interrupted) continue;
      return std::unexpected(written.error());
    }
    if (*written == 0) return fail(ErrorKind::Other, "failed to write whole buffer");
    // A file system that claims more than it was given cannot move the cursor past the end.
    const std::size_t accepted = std::min(*written, left);
    data += accepted;
    left -= accepted;
  }
  return {};
}

}  // namespace kivo
