/*
 * Checks that UniqueTextList, pushing into a vector it was handed, leaves that vector equal to
 * what push_unique_ignore_case and push_nonblank_unique_ignore_case build from the same inputs,
 * under the NonEmpty and NonBlank rules.
 */
#include "util/unique_texts.h"

#include <gtest/gtest.h>

#include "util/text.h"

namespace corvane {
namespace {

// The set-backed list must keep exactly what the plain push helpers keep.
TEST(UniqueTextList, AgreesWithThePushHelpers) {
  const std::vector<std::string> inputs = {"", "  ", "A", "a", " a ", "B\xC2\xA0", "b", "\xC2\xA0",
                                           "Clip.MOV", "clip.mov", "x", " x"};
  // All four vectors start with "seed", so the listed variants must treat an entry that was there
  // before construction as already taken.
  std::vector<std::string> plain_nonempty{"seed"};
  std::vector<std::string> plain_nonblank{"seed"};
  std::vector<std::string> listed_nonempty{"seed"};
  std::vector<std::string> listed_nonblank{"seed"};
  UniqueTextList nonempty(listed_nonempty, UniqueTextList::Rule::NonEmpty);
  UniqueTextList nonblank(listed_nonblank, UniqueTextList::Rule::NonBlank);
  for (const auto& text : inputs) {
    push_unique_ignore_case(plain_nonempty, text);
    push_nonblank_unique_ignore_case(plain_nonblank, text);
    nonempty.push(text);
    nonblank.push(text);
  }
  EXPECT_EQ(listed_nonempty, plain_nonempty);
  EXPECT_EQ(listed_nonblank, plain_nonblank);
  // A case-only variant of that pre-existing seed is still refused.
  EXPECT_FALSE(nonempty.push("SEED"));
}

}  // namespace
}  // namespace corvane
