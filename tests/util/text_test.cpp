/*
 * Checks the text helpers: Unicode-aware trimming and splitting, ASCII-only case folding and
 * comparison, strict decimal parsing, case-insensitive unique insertion into lists, and hex
 * escaping of control characters.
 */
#include "util/text.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Only real white space is trimmed. Zero-width space, ill-formed bytes and a truncated sequence
// are all left in place.
TEST(TextTrim, RemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"  \t\r\n", ""},
      {"  a b  ", "a b"},
      {"\xC2\xA0name\xE3\x80\x80", "name"},      // NBSP and ideographic space
      {"\xE2\x80\x8A" "x" "\xE2\x80\xA8", "x"},  // hair space, line separator
      {"\xC2\x85x\x0B", "x"},                    // NEL, vertical tab
      {"x\xE2\x80\x8B", "x\xE2\x80\x8B"},        // zero-width space is not white space
      {"\xFFx\xFF", "\xFFx\xFF"},                // ill-formed bytes stay
      {"\xE3\x80", "\xE3\x80"},                  // truncated ideographic space stays
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

// Only ASCII letters change, so multibyte characters keep their bytes and the length is unchanged.
TEST(TextCase, FoldsOnlyAsciiAndKeepsLength) {
  const std::string text = "Caf\xC3\xA9 CLIP name:";
  EXPECT_EQ(to_ascii_upper(text), "CAF\xC3\xA9 CLIP NAME:");
  EXPECT_EQ(to_ascii_lower(text), "caf\xC3\xA9 clip name:");
  EXPECT_EQ(to_ascii_upper(text).size(), text.size());
  EXPECT_TRUE(equals_ignore_ascii_case("LogC3", "logc3"));
  EXPECT_FALSE(equals_ignore_ascii_case("\xC3\xA9", "\xC3\x89"));  // é and É differ
  // The result is a byte offset: "* from " is 7 bytes, so the match starts at 7.
  EXPECT_EQ(find_ignore_ascii_case("* from clip name: x", "CLIP NAME:"), 7u);
  EXPECT_TRUE(ends_with_ignore_ascii_case("clip.MOV", ".mov"));
  EXPECT_TRUE(starts_with_ignore_ascii_case("GoPro", "gopro"));
  EXPECT_FALSE(contains_ignore_ascii_case("ab", "abc"));
}

TEST(TextParse, UnsignedDecimal) {
  EXPECT_EQ(parse_u64_decimal("0"), 0u);
  EXPECT_EQ(parse_u64_decimal("+42"), 42u);
  EXPECT_EQ(parse_u64_decimal("18446744073709551615"), UINT64_MAX);
  // One leading '+' is allowed, while a minus sign, spaces, trailing text, a doubled sign and
  // values above the type's maximum are all refused.
  for (const char* bad : {"", "+", "-1", " 1", "1 ", "1a", "++1", "18446744073709551616"}) {
    EXPECT_FALSE(parse_u64_decimal(bad)) << bad;
  }
  EXPECT_EQ(parse_u32_decimal("4294967295"), 4294967295u);
  EXPECT_FALSE(parse_u32_decimal("4294967296"));
}

TEST(TextLists, PushUniqueVariants) {
  std::vector<std::string> list;
  // The empty string is skipped, and matching ignores case but not spaces, so "a" is dropped while
  // " a" is kept.
  push_unique_ignore_case(list, "");
  push_unique_ignore_case(list, "A");
  push_unique_ignore_case(list, "a");
  push_unique_ignore_case(list, " a");
  EXPECT_EQ(list, (std::vector<std::string>{"A", " a"}));

  std::vector<std::string> dirs;
  // Blank entries are skipped and matching is done on the trimmed text, so "/X" is a duplicate of
  // " /x ", which stays stored exactly as it was first given.
  push_nonblank_unique_ignore_case(dirs, "  ");
  push_nonblank_unique_ignore_case(dirs, " /x ");
  push_nonblank_unique_ignore_case(dirs, "/X");
  push_nonblank_unique_ignore_case(dirs, "/y");
  EXPECT_EQ(dirs, (std::vector<std::string>{" /x ", "/y"}));
}

TEST(TextSplit, WhiteSpaceFields) {
  // Non-breaking space separates fields too, and each field is a view into the input.
  EXPECT_EQ(split_white_space("  001  AX\tV \xC2\xA0 C  "),
            (std::vector<std::string_view>{"001", "AX", "V", "C"}));
  EXPECT_TRUE(split_white_space(" \t ").empty());
}

// Each control character becomes \x followed by two uppercase hex digits. A two-byte UTF-8 C1
// control is written as its code point, and an incomplete lead byte is left as it is.
TEST(TextEscape, ControlCharactersAsHex) {
  struct Case {
    std::string_view text;
    std::string_view escaped;
  };
  const Case cases[] = {
      {"Imported EDL 'Reel 1' and attached 2 stills (hashed 2).", "Imported EDL 'Reel 1' and attached 2 stills (hashed 2)."},
      {"a\nb\tc\rd", "a\\x0Ab\\x09c\\x0Dd"},
      {"\x1B[31mred\x1B[0m", "\\x1B[31mred\\x1B[0m"},
      {"del\x7F", "del\\x7F"},
      {std::string_view("nul\0end", 7), "nul\\x00end"},
      // C1 controls in UTF-8 (a terminal may take U+009B as CSI); other text stays as it is.
      {"\xC2\x9B" "31m \xC2\x80", "\\x9B31m \\x80"},
      {"\xC2\xA0 caf\xC3\xA9 \xE2\x80\x99", "\xC2\xA0 caf\xC3\xA9 \xE2\x80\x99"},
      {"\xC2", "\xC2"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_control_characters(c.text), c.escaped) << c.escaped;
}

}  // namespace
}  // namespace corvane
