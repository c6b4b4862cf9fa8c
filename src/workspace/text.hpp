#pragma once
// Text decoding, revisions and file times.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/file_system.hpp"
#include "workspace/records.hpp"

namespace kivo {

Result<DecodedText> decode_text(std::string_view bytes);
Result<std::string> decode_utf16(std::string_view bytes, bool little_endian);
// Lowercase hexadecimal SHA-256 of the bytes.
std::string hash_bytes(std::string_view bytes);
// Whole milliseconds since the epoch, or nothing before the epoch.
std::optional<std::uint64_t> system_time_ms(const FileStat& stat);

// The conflict test before a save over an existing file whose bytes are `on_disk`.
// Answers success when the save may go ahead; `expected_revision` absent means the caller's own
// rule applies and is reported through `missing_revision_allowed`.
Status check_save_conflict(std::string_view on_disk, const std::optional<std::string>& expected_revision,
                           bool force, bool missing_revision_allowed);

}  // namespace kivo
