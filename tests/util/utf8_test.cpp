#include "util/utf8.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(Utf8, Validation) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAC", true},
      {"\xEF\xBF\xBD", true},   // a literal replacement character
      {"\xC0\xAF", false},      // overlong
      {"\xED\xA0\x80", false},  // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE2\x82", false},      // truncated
      {"\x80", false},          // stray continuation
      {"a\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Utf8, LossyUsesMaximalSubparts) {
  // The Unicode standard's example: 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64
  const std::string in = "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64";
  const std::string r = "\xEF\xBF\xBD";
  EXPECT_EQ(utf8_lossy(in), "a" + r + r + r + "b" + r + "c" + r + r + "d");
  EXPECT_EQ(utf8_length(in), 10u);
}

}  // namespace
}  // namespace corvane
