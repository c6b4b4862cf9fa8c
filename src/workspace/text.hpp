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

// Identifies the encoding by its byte-order mark ("utf-8-bom", "utf-16-le", "utf-16-be") or
// takes plain "utf-8"; fails (invalid data) when the bytes are not exactly decodable.
Result<DecodedText> decode_text(std::string_view bytes);
Result<std::string> decode_utf16(std::string_view bytes, bool little_endian);
// Success when `bytes` are valid UTF-8; otherwise the decoder's description of the first error:
// "invalid utf-8 sequence of N bytes from index I" or "incomplete utf-8 byte sequence from index I".
Status validate_utf8(std::string_view bytes);
bool is_utf8(std::string_view bytes);
// Removes every leading and trailing character with the Unicode White_Space property (tab to
// carriage return, space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000); inner white space stays.
std::string trim_white_space(std::string_view text);
// Lowercase hexadecimal SHA-256 of the bytes.
std::string hash_bytes(std::string_view bytes);
// Whole milliseconds since the epoch, or nothing before the epoch.
std::optional<std::uint64_t> system_time_ms(const FileStat& stat);

// The conflict test before a save over an existing file whose bytes are `on_disk`.
// Answers success when the save may go ahead. In order: a decoding failure is returned; an
// encoding other than "utf-8" fails with "ENCODING_CONVERSION_REQUIRED|..." (even with `force`);
// `force` passes; a matching expected revision passes, a different one fails with
// "EXTERNAL_CHANGE|This file changed outside Kivo Daily."; without an expected revision the
// caller's rule decides: `missing_revision_allowed` passes (daily notes), otherwise
// "FILE_EXISTS|A note already exists at this path. It was not overwritten." (documents).
Status check_save_conflict(std::string_view on_disk, const std::optional<std::string>& expected_revision,
                           bool force, bool missing_revision_allowed);

}  // namespace kivo
