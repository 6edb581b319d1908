/*
 * Checks Result success and failure, including Result<void>, and how Error wraps causes with
 * context.
 */
#include "util/result.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// A returned Error converts into a failed Result and a plain int into a successful one.
Result<int> parse_positive(int v) {
  if (v <= 0) return Error("not positive");
  return v;
}

TEST(Result, HoldsValueOrErrorChain) {
  auto good = parse_positive(3);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 3);

  auto bad = parse_positive(0);
  ASSERT_FALSE(bad);
  // Each context call wraps the error it is called on: message is the outermost text, full joins
  // the texts outermost first with ": ", and cause is the next error inward.
  const Error chained = bad.error().context("read count").context("open EDL: /x.edl");
  EXPECT_EQ(chained.message(), "open EDL: /x.edl");
  EXPECT_EQ(chained.full(), "open EDL: /x.edl: read count: not positive");
  ASSERT_NE(chained.cause(), nullptr);
  EXPECT_EQ(chained.cause()->message(), "read count");

  // A default-constructed Result<void> counts as success.
  Result<void> done;
  EXPECT_TRUE(done.ok());
  Result<void> failed = Error("disk full");
  EXPECT_EQ(failed.error().full(), "disk full");
}

}  // namespace
}  // namespace corvane
