#pragma once
// The one error type of the back end. Only `message` ever crosses the command boundary.
#include <expected>
#include <string>
#include <string_view>

namespace kivo {

enum class ErrorKind {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  InvalidInput,
  InvalidData,
  Other,
  // Further kinds reported by the file system.
  IsADirectory,
  NotADirectory,
  DirectoryNotEmpty,
  Interrupted,
  StorageFull,
  ReadOnlyFileSystem,
  CrossesDevices,
  TooManyLinks,
  Io,
};

struct Error {
  ErrorKind kind = ErrorKind::Other;
  std::string message;

  bool operator==(const Error&) const = default;
};

template <typename T>
using Result = std::expected<T, Error>;

// The empty success value.
using Status = Result<void>;

inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
  return std::unexpected(Error{kind, std::move(message)});
}

// Turns an errno value into an Error: the operating system's own description followed by
// " (os error N)", and the kind the number stands for.
Error error_from_errno(int error_number);

// The kind an errno value stands for.
ErrorKind error_kind_from_errno(int error_number);

// Readable name of a kind, for test output and logs.
std::string_view error_kind_name(ErrorKind kind);

// Replaces every byte sequence that is not valid UTF-8 by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace kivo
