#include "util/name_filters.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(NameFilters, EdlReelName) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"A001_C003.mov", "A001_C00"},
      {"interview 2", "INTERVIE"},
      {"b-roll", "B-ROLL"},
      {"", "REEL"},
      {"    ", "REEL"},
      {"\xC3\xA9t\xC3\xA9", "T"},                  // été
      {"\xD0\x96\xD0\x96", "REEL"},                // non-ASCII letters only
      {"a.b/c\\d:e", "ABCDE"},
      {"short", "SHORT"},
  };
  for (const auto& c : cases) EXPECT_EQ(edl_reel_name(c.in), c.out) << c.in;
  EXPECT_EQ(reel_name_chars("A 0-_\xC3\xA9!"), "A0-_");
}

TEST(NameFilters, SanitizeKeepsCharacterCount) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Edit 2: final/cut", "Edit 2_ final_cut"},
      {"Caf\xC3\xA9", "Caf_"},
      {"", ""},
      {"..\\x", ".._x"},
      {"e\xCC\x81", "e_"},        // combining accent is its own character
      {"tab\there", "tab_here"},
      {"\xF0\x9F\x8E\xAC", "_"},  // one character of four bytes
      {"a\xFF" "b", "a_b"},       // an ill-formed byte counts as one
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name_chars(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace corvane
