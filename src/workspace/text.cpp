/*
 * Turns the bytes of a file into UTF-8 text with a name for their encoding, fingerprints bytes,
 * and decides whether a save may replace what is on disk. Decoding looks for a byte-order mark
 * first; UTF-8 input then goes through one strict scanner, and UTF-16 input is rebuilt code point
 * by code point. The save test decodes the bytes on disk before it compares revisions, so
 * undecodable content is refused whatever the caller asks for. Revisions are taken over raw bytes,
 * not over decoded text. Nothing is kept between calls except the digest algorithm, which is
 * fetched once.
 */
#include "workspace/text.hpp"

#include <openssl/evp.h>

#include <cstdlib>
#include <limits>

namespace kivo {
namespace {

// Where the first UTF-8 error is: `valid_up_to` bytes are valid; `error_len` is the length of the
// invalid sequence found there (1 to 3), or 0 when the input ends in the middle of a sequence.
struct Utf8Check {
  bool ok = true;
  std::size_t valid_up_to = 0;
  std::size_t error_len = 0;
};

// Stops at the first error and checks the remaining length before each further byte is read. The
// bytes E2 82 at the end of the input are incomplete (length 0), E2 41 is invalid with length 1,
// and E2 82 41 is invalid with length 2, because the 82 was still acceptable.
Utf8Check check_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  auto is_continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  while (i < n) {
    const unsigned char first = p[i];
    if (first < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    auto invalid = [&](std::size_t len) { return Utf8Check{false, start, len}; };
    auto incomplete = [&] { return Utf8Check{false, start, 0}; };
    // C0 and C1 are left out because they could only encode values below 0x80 in overlong form;
    // they end in the last branch, with stray continuation bytes and F5 to FF.
    if (first >= 0xC2 && first <= 0xDF) {
      if (i + 1 >= n) return incomplete();
      if (!is_continuation(p[i + 1])) return invalid(1);
      i += 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
      if (i + 1 >= n) return incomplete();
      const unsigned char second = p[i + 1];
      // Only the second byte has a range that depends on the lead. ED A0 80 would spell the
      // surrogate U+D800, so after ED the upper limit drops to 9F.
      unsigned lo = 0x80, hi = 0xBF;
      if (first == 0xE0) lo = 0xA0;       // overlong forms
      else if (first == 0xED) hi = 0x9F;  // surrogates
      if (second < lo || second > hi) return invalid(1);
      if (i + 2 >= n) return incomplete();
      if (!is_continuation(p[i + 2])) return invalid(2);
      i += 3;
    } else if (first >= 0xF0 && first <= 0xF4) {
      if (i + 1 >= n) return incomplete();
      const unsigned char second = p[i + 1];
      unsigned lo = 0x80, hi = 0xBF;
      if (first == 0xF0) lo = 0x90;       // overlong forms
      else if (first == 0xF4) hi = 0x8F;  // above U+10FFFF
      if (second < lo || second > hi) return invalid(1);
      if (i + 2 >= n) return incomplete();
      if (!is_continuation(p[i + 2])) return invalid(2);
      if (i + 3 >= n) return incomplete();
      if (!is_continuation(p[i + 3])) return invalid(3);
      i += 4;
    } else {
      return invalid(1);
    }
  }
  return {};
}

// Does not check its input: cp must be a code point that is not a surrogate, which decode_utf16
// ensures before it calls. U+20AC takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the UTF-8 sequence starting with `lead` (1 for anything that is not a lead byte).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// The caller must have checked that len bytes exist from at onwards. Continuation bytes are masked
// without being tested, so the result has meaning only for valid UTF-8.
char32_t code_point(std::string_view s, std::size_t at, std::size_t len) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + at;
  switch (len) {
    case 2: return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    case 3: return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    case 4: return ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    default: return p[0];
  }
}

constexpr std::string_view kUnknownEncoding =
    "File encoding is unknown or invalid. Original bytes were left untouched.";

}  // namespace

std::string trim_white_space(std::string_view text) {
  // Leading: walk code points forward.
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t len = sequence_length(static_cast<unsigned char>(text[begin]));
    // The length test must stay before code_point, which would otherwise read past the end on a
    // cut-off sequence.
    if (begin + len > text.size() || !is_white_space(code_point(text, begin, len))) break;
    begin += len;
  }
  // Trailing: find the start of the last code point by skipping continuation bytes.
  std::size_t end = text.size();
  // Never moves below begin, so text that is all white space was already used up by the first loop
  // and gives an empty string.
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t len = end - start;
    // The bytes stepped over must be exactly what the lead byte announces. For a trailing U+3000
    // (E3 80 80), start moves back two bytes, len is 3 and the character is removed.
    if (len != sequence_length(static_cast<unsigned char>(text[start])) ||
        !is_white_space(code_point(text, start, len))) {
      break;
    }
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

Status validate_utf8(std::string_view bytes) {
  Utf8Check check = check_utf8(bytes);
  if (check.ok) return {};
  if (check.error_len == 0) {
    return fail(ErrorKind::InvalidData,
                "incomplete utf-8 byte sequence from index " + std::to_string(check.valid_up_to));
  }
  return fail(ErrorKind::InvalidData, "invalid utf-8 sequence of " + std::to_string(check.error_len) +
                                          " bytes from index " + std::to_string(check.valid_up_to));
}

bool is_utf8(std::string_view bytes) { return check_utf8(bytes).ok; }

Result<DecodedText> decode_text(std::string_view bytes) {
  // Must come before the plain UTF-8 test: the mark is itself valid UTF-8, so it would otherwise
  // stay in the text under the label "utf-8". Positions in an error message count from after the
  // mark.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    std::string_view rest = bytes.substr(3);
    if (auto valid = validate_utf8(rest); !valid) return std::unexpected(valid.error());
    return DecodedText{std::string(rest), "utf-8-bom"};
  }
  // Neither FF nor FE can occur in valid UTF-8, so these two tests never take a plain UTF-8 file.
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
    auto text = decode_utf16(bytes.substr(2), true);
    if (!text) return std::unexpected(text.error());
    return DecodedText{std::move(*text), "utf-16-le"};
  }
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
    auto text = decode_utf16(bytes.substr(2), false);
    if (!text) return std::unexpected(text.error());
    return DecodedText{std::move(*text), "utf-16-be"};
  }
  if (!check_utf8(bytes).ok) return fail(ErrorKind::InvalidData, std::string(kUnknownEncoding));
  return DecodedText{std::string(bytes), "utf-8"};
}

Result<std::string> decode_utf16(std::string_view bytes, bool little_endian) {
  if (bytes.size() % 2 != 0) {
    return fail(ErrorKind::InvalidData, "UTF-16 file has an incomplete code unit.");
  }
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t k) -> char16_t {
    unsigned a = p[2 * k], b = p[2 * k + 1];
    return static_cast<char16_t>(little_endian ? (a | (b << 8)) : ((a << 8) | b));
  };
  std::string out;
  // One two-byte unit becomes at most three UTF-8 bytes and a surrogate pair becomes four, so one
  // and a half times the input is always enough.
  out.reserve(bytes.size() + bytes.size() / 2);
  for (std::size_t k = 0; k < units; ++k) {
    char16_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (k + 1 < units) {
        char16_t low = unit(k + 1);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00);
          append_utf8(out, cp);
          // Skips the low half just used; the loop's own step then moves past the pair.
          ++k;
          continue;
        }
      }
      return fail(ErrorKind::InvalidData,
                  "UTF-16 file contains invalid text. Original bytes were left untouched.");
    }
    // A low half is seen here only when no high half came before it, since a proper pair is
    // consumed above.
    if (u >= 0xDC00 && u <= 0xDFFF) {
      return fail(ErrorKind::InvalidData,
                  "UTF-16 file contains invalid text. Original bytes were left untouched.");
    }
    append_utf8(out, u);
  }
  return out;
}

std::string hash_bytes(std::string_view bytes) {
  // Fetched once: EVP_sha256() makes OpenSSL look the algorithm up again on every digest.
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest only fails on allocation failure inside OpenSSL; there is nothing sane to answer
  // then, and a revision that silently differs would be worse than stopping.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, sha256 ? sha256 : EVP_sha256(), nullptr) != 1) {
    std::abort();
  }
  static constexpr char kHex[] = "0123456789abcdef";
  // Two digits for each byte, high half first: 32 digest bytes make 64 characters, and 0x3F is
  // written as "3f".
  std::string out(static_cast<std::size_t>(length) * 2, '0');
  for (unsigned int i = 0; i < length; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0x0F];
  }
  return out;
}

std::optional<std::uint64_t> system_time_ms(const FileStat& stat) {
  if (stat.mtime_sec < 0 || stat.mtime_nsec < 0) return std::nullopt;
  const auto seconds = static_cast<std::uint64_t>(stat.mtime_sec);
  // Leaves room for the multiplication and for up to 999 added milliseconds, so the sum below
  // cannot wrap; a larger time gives nothing.
  if (seconds > (std::numeric_limits<std::uint64_t>::max() - 999) / 1000) return std::nullopt;
  // Fractions are cut off, not rounded: 5 s and 1,999,999 ns give 5001.
  return seconds * 1000 + static_cast<std::uint64_t>(stat.mtime_nsec) / 1'000'000;
}

Status check_save_conflict(std::string_view on_disk, const std::optional<std::string>& expected_revision,
                           bool force, bool missing_revision_allowed) {
  auto decoded = decode_text(on_disk);
  if (!decoded) return std::unexpected(decoded.error());
  // Stands before the force test on purpose: force overrides a changed revision, not a different
  // encoding.
  if (decoded->encoding != "utf-8") {
    return fail(ErrorKind::InvalidData, "ENCODING_CONVERSION_REQUIRED|This file uses " + decoded->encoding +
                                            ". It was not overwritten; explicit UTF-8 conversion is required.");
  }
  if (force) return {};
  // Once a revision is given it alone decides, and missing_revision_allowed is not looked at. The
  // comparison is exact, so the caller must pass the lowercase form that hash_bytes returns.
  if (expected_revision) {
    if (*expected_revision == hash_bytes(on_disk)) return {};
    return fail(ErrorKind::Other, "EXTERNAL_CHANGE|This file changed outside Kivo Daily.");
  }
  if (missing_revision_allowed) return {};
  return fail(ErrorKind::AlreadyExists,
              "FILE_EXISTS|A note already exists at this path. It was not overwritten.");
}

}  // namespace kivo
