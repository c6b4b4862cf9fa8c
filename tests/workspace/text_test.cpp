/*
 * Checks how file bytes are validated, decoded, hashed and trimmed, and when a save may replace
 * what is on disk. The parts meet in the results: decoding passes on the validator's message for
 * text after a UTF-8 mark, and the save check passes on the decoder's message for bytes it cannot
 * read and compares revisions that are hashes of the raw bytes. Where a table mixes successes and
 * failures, an empty field tells them apart and a trace names the failing row. Error messages are
 * compared in full, so a change of wording in the helpers fails here.
 */
#include "workspace/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo {
namespace {

using namespace std::string_literals;

// The index in a message counts bytes from the start of the input, not characters.
struct Utf8Case {
  std::string bytes;
  std::string message;  // empty: valid
};

// The decoder's messages follow the usual "valid up to / error length" model: an invalid sequence
// reports the length of its maximal invalid prefix, a sequence cut off by the end is incomplete.
TEST(Utf8Validation, ReportsTheFirstErrorExactly) {
  // In "x\xE2\x82(" the lead E2 asks for two more bytes; 82 fits and "(" does not, so the error
  // covers 2 bytes from index 1. E0 allows only A0 to BF next, so "\xE0\x80" is already invalid at
  // 1 byte, while "\xE0\xA0" is still a possible start and counts as incomplete. The last row
  // needs the s suffix, or the string would end at the NUL.
  const std::vector<Utf8Case> cases = {
      {"", ""},
      {"plain ascii", ""},
      {"\xC3\xA9t\xC3\xA9", ""},                       // été
      {"\xE2\x82\xAC", ""},                            // euro sign
      {"\xF0\x9F\x98\x80", ""},                        // emoji
      {"\xEF\xBF\xBF", ""},                            // U+FFFF is a valid scalar
      {"\xF4\x8F\xBF\xBF", ""},                        // U+10FFFF
      {"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab\xBF", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},          // overlong NUL
      {"\xC1\xBF", "invalid utf-8 sequence of 1 bytes from index 0"},          // overlong
      {"\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // overlong 3-byte
      {"\xE0\x9F\xBF", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xF0\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong 4-byte
      {"\xF0\x8F\xBF\xBF", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // encoded surrogate
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
      {"\xF5\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"x\xC3(", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"x\xE2\x82(", "invalid utf-8 sequence of 2 bytes from index 1"},
      {"\xF0\x9F\x98(", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xF0\x9F(", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"ok\xC3", "incomplete utf-8 byte sequence from index 2"},
      {"\xE2\x82", "incomplete utf-8 byte sequence from index 0"},
      {"\xE2", "incomplete utf-8 byte sequence from index 0"},
      {"abc\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 3"},
      {"\xF0", "incomplete utf-8 byte sequence from index 0"},
      // The second byte is checked before the end is noticed.
      {"\xE0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xED\xA0", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xE0\xA0", "incomplete utf-8 byte sequence from index 0"},
      {"a\0b"s, ""},
  };
  for (const auto& c : cases) {
    // PrintToString escapes unprintable bytes, so the trace stays readable for rows that are not
    // valid text.
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    auto result = validate_utf8(c.bytes);
    if (c.message.empty()) {
      // The streamed message is evaluated only when the check fails, so error() is not read from a
      // good result.
      EXPECT_TRUE(result.has_value()) << result.error().message;
      EXPECT_TRUE(is_utf8(c.bytes));
    } else {
      // ASSERT leaves the test here if the input was accepted, because the lines below read
      // error(), which needs a failed result. The rows after it are then not run.
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message, c.message);
      EXPECT_EQ(result.error().kind, ErrorKind::InvalidData);
      EXPECT_FALSE(is_utf8(c.bytes));
    }
  }
}

// An empty encoding can mark failure because a successful decode names one even for empty input,
// which is "utf-8".
struct DecodeCase {
  std::string name;
  std::string bytes;
  std::string text;      // expected text when the decode succeeds
  std::string encoding;  // empty: a failure with `text` as its message
};

// The leading bytes choose the path. EF BB BF is removed and the rest must be UTF-8, with error
// indexes counted after the mark; FF FE and FE FF select UTF-16 in little and big endian order;
// anything else must be UTF-8 as a whole, and then a failure gives the general message instead of
// an index.
TEST(DecodeText, Table) {
  const std::string unknown = "File encoding is unknown or invalid. Original bytes were left untouched.";
  const std::string odd = "UTF-16 file has an incomplete code unit.";
  const std::string surrogate = "UTF-16 file contains invalid text. Original bytes were left untouched.";
  // For the little endian pair, 3D D8 00 DE gives the units D83D and DE00, so the character is
  // 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, or F0 9F 98 80 in UTF-8. Literals such as "\xFF\xFE"
  // "abc" are split because a hex escape takes in all hex digits that follow it.
  const std::vector<DecodeCase> cases = {
      {"empty", "", "", "utf-8"},
      {"ascii", "# Notes\n", "# Notes\n", "utf-8"},
      {"utf-8 multibyte", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC", "utf-8"},
      {"nul bytes are text", "a\0b"s, "a\0b"s, "utf-8"},
      {"bom only", "\xEF\xBB\xBF", "", "utf-8-bom"},
      {"bom then text", "\xEF\xBB\xBFhi", "hi", "utf-8-bom"},
      {"bom then invalid, index after the mark", "\xEF\xBB\xBF" "ab\xFF",
       "invalid utf-8 sequence of 1 bytes from index 2", ""},
      {"bom then truncated", "\xEF\xBB\xBF\xE2\x82", "incomplete utf-8 byte sequence from index 0", ""},
      {"two bytes of a bom are not a bom", "\xEF\xBB", unknown, ""},
      {"single FF", "\xFF", unknown, ""},
      {"single FE", "\xFE", unknown, ""},
      {"latin-1 without bom", "caf\xE9", unknown, ""},
      {"overlong without bom", "\xC0\xAF", unknown, ""},
      {"truncated without bom", "abc\xE2\x82", unknown, ""},
      {"utf-16-le bom only", "\xFF\xFE", "", "utf-16-le"},
      {"utf-16-be bom only", "\xFE\xFF", "", "utf-16-be"},
      {"utf-16-le text", "\xFF\xFEh\0i\0"s, "hi", "utf-16-le"},
      {"utf-16-be text", "\xFE\xFF\0h\0i"s, "hi", "utf-16-be"},
      {"utf-16-le bmp", "\xFF\xFE\xAC\x20"s, "\xE2\x82\xAC", "utf-16-le"},
      {"utf-16-le pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80", "utf-16-le"},
      {"utf-16-be pair", "\xFE\xFF\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80", "utf-16-be"},
      {"utf-16-le nul unit", "\xFF\xFE\0\0"s, "\0"s, "utf-16-le"},
      {"utf-16 one extra byte", "\xFF\xFE" "a", odd, ""},
      {"utf-16 three bytes", "\xFF\xFE" "abc", odd, ""},
      {"utf-16-be odd", "\xFE\xFF\0h\0"s, odd, ""},
      {"lone high at end", "\xFF\xFE" "a\0\x3D\xD8"s, surrogate, ""},
      {"lone high before letter", "\xFF\xFE\x3D\xD8" "a\0"s, surrogate, ""},
      {"lone low", "\xFF\xFE\x00\xDE"s, surrogate, ""},
      {"two highs", "\xFE\xFF\xD8\x3D\xD8\x3D"s, surrogate, ""},
      {"reversed pair", "\xFE\xFF\xDE\x00\xD8\x3D"s, surrogate, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = decode_text(c.bytes);
    if (!c.encoding.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_EQ(result->text, c.text);
      EXPECT_EQ(result->encoding, c.encoding);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message, c.text);
      EXPECT_EQ(result.error().kind, ErrorKind::InvalidData);
    }
  }
}

// The flag is true for little endian, so 41 00 and E9 00 read as U+0041 and U+00E9. With the flag
// false the same units come high byte first.
TEST(DecodeUtf16, DecodesWithoutMarkInBothOrders) {
  EXPECT_EQ(decode_utf16("\x41\x00\xE9\x00"s, true).value(), "A\xC3\xA9");
  EXPECT_EQ(decode_utf16("\x00\x41\x00\xE9"s, false).value(), "A\xC3\xA9");
  // A byte-order mark inside the data is a character (U+FEFF), not skipped.
  EXPECT_EQ(decode_utf16("\xFF\xFE"s, true).value(), "\xEF\xBB\xBF");
  EXPECT_EQ(decode_utf16("", true).value(), "");
}

// These are SHA-256 digests. The third input is 56 bytes long: with the padding byte and the
// 8-byte length it needs 65, one more than a block, so it also covers hashing over two blocks.
TEST(HashBytes, KnownDigestsInLowercase) {
  EXPECT_EQ(hash_bytes(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hash_bytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hash_bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A byte-order mark changes the revision even though the text is the same.
  EXPECT_NE(hash_bytes("hi"), hash_bytes("\xEF\xBB\xBFhi"));
  // The suffix keeps all three bytes, the NUL included. Only the length is checked: 32 digest
  // bytes make 64 hex digits.
  std::string binary = "\0\xFF\x80"s;
  EXPECT_EQ(hash_bytes(binary).size(), 64u);
}

// Nanoseconds are cut to whole milliseconds, not rounded: 123'999'999 adds 123. The epoch itself
// gives 0, which differs from no value; -1 s plus half a second is 500 ms before it and gives
// none.
TEST(SystemTimeMs, WholeMillisecondsOrNothingBeforeTheEpoch) {
  FileStat st;
  st.mtime_sec = 1'700'000'000;
  st.mtime_nsec = 123'999'999;
  EXPECT_EQ(system_time_ms(st), std::optional<std::uint64_t>(1'700'000'000'123ull));
  st.mtime_sec = 0;
  st.mtime_nsec = 0;
  EXPECT_EQ(system_time_ms(st), std::optional<std::uint64_t>(0));
  st.mtime_sec = -1;
  st.mtime_nsec = 500'000'000;
  EXPECT_EQ(system_time_ms(st), std::nullopt);
}

// Trimming has to work on whole characters. The last byte of é, A9, also ends the paragraph
// separator E2 80 A9, so cutting single bytes would damage "café". U+200A is removed but its
// neighbour U+200B stays.
TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Work  ", "Work"},
      {"\t\n\r\v\fWork\r\n", "Work"},
      {"   ", ""},
      {"", ""},
      {"My  Space", "My  Space"},
      {"\xC2\xA0Name\xC2\xA0", "Name"},                       // no-break space
      {"\xE2\x80\x80Name\xE2\x80\x8A", "Name"},               // U+2000, U+200A
      {"\xE3\x80\x80Name\xE3\x80\x80", "Name"},               // ideographic space
      {"\xC2\x85Name\xE2\x80\xA8\xE2\x80\xA9", "Name"},       // NEL, line/paragraph separators
      {"\xE2\x80\x8BName", "\xE2\x80\x8BName"},               // zero-width space is not White_Space
      {"\xE2\x80\xAFN\xE2\x81\x9F", "N"},                      // U+202F, U+205F
      {"\xE1\x9A\x80x", "x"},                                  // U+1680
      {"caf\xC3\xA9 ", "caf\xC3\xA9"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(trim_white_space(input), expected) << testing::PrintToString(input);
  }
}

// `expected` is the revision the caller believes is on disk, or nullopt when it has none.
// `missing_allowed` decides whether a save without a revision may replace an existing file.
struct ConflictCase {
  std::string name;
  std::string on_disk;
  std::optional<std::string> expected;
  bool force;
  bool missing_allowed;
  std::string message;  // empty: may save
};

// Encoding comes first: bytes that do not decode, or decode as something other than plain UTF-8,
// are refused even with force and a matching revision. Force then lets a stale revision pass.
// Without force a given revision must equal the hash exactly, and a missing one passes only if
// missing_allowed is set.
TEST(CheckSaveConflict, AppliesTheRulesInOrder) {
  const std::string text = "note\n";
  const std::string rev = hash_bytes(text);
  const std::string bom = "\xEF\xBB\xBFnote\n";
  const std::string external = "EXTERNAL_CHANGE|This file changed outside Kivo Daily.";
  const std::vector<ConflictCase> cases = {
      {"matching revision", text, rev, false, false, ""},
      {"stale revision", text, hash_bytes("old"), false, true, external},
      {"upper-case revision never matches", text, [&] {
         std::string up = rev;
         // std::toupper is undefined for negative values other than EOF, hence the cast to
         // unsigned char that is usual with plain char.
         for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return up;
       }(), false, true, external},
      {"force over stale", text, hash_bytes("old"), true, false, ""},
      {"no revision, daily rule", text, std::nullopt, false, true, ""},
      {"no revision, document rule", text, std::nullopt, false, false,
       "FILE_EXISTS|A note already exists at this path. It was not overwritten."},
      {"bom file even with force", bom, hash_bytes(bom), true, true,
       "ENCODING_CONVERSION_REQUIRED|This file uses utf-8-bom. It was not overwritten; explicit UTF-8 "
       "conversion is required."},
      {"utf-16 file", "\xFF\xFEh\0"s, std::nullopt, true, true,
       "ENCODING_CONVERSION_REQUIRED|This file uses utf-16-le. It was not overwritten; explicit UTF-8 "
       "conversion is required."},
      {"undecodable file even with force", "\xFF", std::nullopt, true, true,
       "File encoding is unknown or invalid. Original bytes were left untouched."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = check_save_conflict(c.on_disk, c.expected, c.force, c.missing_allowed);
    if (c.message.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error().message;
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message, c.message);
    }
  }
  // The table compares messages only, so the error kinds are checked here: an outside change is
  // Other, an encoding refusal is InvalidData.
  EXPECT_EQ(check_save_conflict(text, hash_bytes("x"), false, true).error().kind, ErrorKind::Other);
  EXPECT_EQ(check_save_conflict(bom, std::nullopt, true, true).error().kind, ErrorKind::InvalidData);
}

}  // namespace
}  // namespace kivo
