#pragma once
// Collision names: "{stem} ({label}){extension}", then "{stem} ({label} N){extension}" for N from 2
// to kLastCollisionNumber, beside the original file. The extension is the original's last one, or
// ".md" when the name has none or it is not valid UTF-8. When the name or the whole path would be
// longer than the system takes, the stem is shortened at a character boundary so the copy fits.
#include <string_view>

#include "platform/error.hpp"
#include "platform/file_system.hpp"

namespace kivo {

inline constexpr unsigned kLastCollisionNumber = 9999;

// The collision name number `number` (1 = the name without a number) beside `path`. Fails with
// "File has no parent." or "File name is invalid." (the stem is empty or not valid UTF-8).
Result<stdfs::path> collision_name(const stdfs::path& path, std::string_view label, unsigned number);

}  // namespace kivo
