/*
 * Translates errno values into the back end's Error type and makes arbitrary bytes valid UTF-8.
 * error_from_errno takes the kind from error_kind_from_errno and adds the system's text, while
 * error_kind_name turns a kind into words. The functions keep no state of their own between calls.
 */
#include "platform/error.hpp"

#include <cerrno>
#include <cstring>

namespace kivo {

ErrorKind error_kind_from_errno(int e) {
  switch (e) {
    case ENOENT: return ErrorKind::NotFound;
    case EACCES:
    case EPERM: return ErrorKind::PermissionDenied;
    case EEXIST: return ErrorKind::AlreadyExists;
    case EINVAL: return ErrorKind::InvalidInput;
    case EISDIR: return ErrorKind::IsADirectory;
    case ENOTDIR: return ErrorKind::NotADirectory;
    case ENOTEMPTY: return ErrorKind::DirectoryNotEmpty;
    case EINTR: return ErrorKind::Interrupted;
    case ENOSPC:
    case EDQUOT: return ErrorKind::StorageFull;
    case EROFS: return ErrorKind::ReadOnlyFileSystem;
    case EXDEV: return ErrorKind::CrossesDevices;
    case ELOOP:
    case EMLINK: return ErrorKind::TooManyLinks;
    case EIO: return ErrorKind::Io;
    // Unlisted numbers still keep their identity in the message, since error_from_errno appends
    // the number itself. InvalidData never comes from here.
    default: return ErrorKind::Other;
  }
}

// The number is a parameter, so a caller can save errno before another call overwrites it. ENOENT
// gives kind NotFound and a text ending in " (os error 2)".
Error error_from_errno(int e) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in `buffer`.
  const char* text = strerror_r(e, buffer, sizeof buffer);
  return Error{error_kind_from_errno(e), std::string(text) + " (os error " + std::to_string(e) + ")"};
}

std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NotFound: return "not found";
    case ErrorKind::PermissionDenied: return "permission denied";
    case ErrorKind::AlreadyExists: return "already exists";
    case ErrorKind::InvalidInput: return "invalid input";
    case ErrorKind::InvalidData: return "invalid data";
    case ErrorKind::Other: return "other";
    case ErrorKind::IsADirectory: return "is a directory";
    case ErrorKind::NotADirectory: return "not a directory";
    case ErrorKind::DirectoryNotEmpty: return "directory not empty";
    case ErrorKind::Interrupted: return "interrupted";
    case ErrorKind::StorageFull: return "storage full";
    case ErrorKind::ReadOnlyFileSystem: return "read-only file system";
    case ErrorKind::CrossesDevices: return "crosses devices";
    case ErrorKind::TooManyLinks: return "too many links";
    case ErrorKind::Io: return "input/output error";
  }
  // Reached only by a value outside the enumerators; leaving out a default case lets the compiler
  // warn when a new kind has no name.
  return "other";
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size(), i = 0;
  constexpr std::string_view replacement = "\xEF\xBF\xBD";
  while (i < n) {
    unsigned char c = p[i];
    std::size_t len = 0;
    // These bounds apply to the second byte only. The narrowed ranges shut out overlong forms (E0,
    // F0), surrogates (ED) and code points above U+10FFFF (F4).
    unsigned lo = 0x80, hi = 0xBF;
    if (c < 0x80) { out.push_back(static_cast<char>(c)); ++i; continue; }
    else if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) { len = 3; lo = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) len = 3;
    else if (c == 0xED) { len = 3; hi = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) len = 3;
    else if (c == 0xF0) { len = 4; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) { len = 4; hi = 0x8F; }
    else { out += replacement; ++i; continue; }
    // Maximal subpart rule: consume the longest valid prefix, replace it by one U+FFFD.
    std::size_t j = 1;
    // E2 82 41 stops at j = 2: one replacement covers E2 82, and 41 is read afresh as "A". Since j
    // starts at 1, even a lone lead byte moves i forward.
    for (; j < len && i + j < n; ++j) {
      unsigned char d = p[i + j];
      unsigned l = (j == 1) ? lo : 0x80, h = (j == 1) ? hi : 0xBF;
      if (d < l || d > h) break;
    }
    if (j == len) { out.append(s.substr(i, len)); i += len; }
    else { out += replacement; i += j; }
  }
  return out;
}

}  // namespace kivo
