#include "util/base64.h"

#include <gtest/gtest.h>

#include <random>

namespace corvane {
namespace {

TEST(Base64, EncodesTheStandardVectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& [plain, coded] : cases) {
    EXPECT_EQ(base64_encode(std::string_view(plain)), coded) << plain;
    auto back = base64_decode(coded);
    ASSERT_TRUE(back.has_value()) << coded;
    EXPECT_EQ(std::string(back->begin(), back->end()), plain);
  }
}

TEST(Base64, RefusesEverythingButTheCanonicalForm) {
  const char* bad[] = {
      "Zg",        // no padding
      "Zg=",       // length not a multiple of 4
      "Zh==",      // unused bits set
      "Zm9=",      // unused bits set
      "Z===",      // too much padding
      "====",      // padding only
      "Zg==Zg==",  // padding inside
      "Zm 9v",     // white space
      "Zm9v\n",    // line break
      "Zm-_",      // URL-safe alphabet
      "Zm9\x80",   // not ASCII
  };
  for (const char* text : bad) EXPECT_FALSE(base64_decode(text).has_value()) << text;
}

TEST(Base64, RoundTripsRandomBytesOfEveryRemainder) {
  std::mt19937 rng(7);
  for (std::size_t n = 0; n < 200; ++n) {
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    const std::string text = base64_encode(bytes);
    EXPECT_EQ(text.size(), base64_encoded_size(n));
    EXPECT_EQ(base64_decode(text), bytes);
  }
}

}  // namespace
}  // namespace corvane
