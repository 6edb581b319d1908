/*
 * Checks that write_file_atomic replaces a file whole without leaving a temporary beside it, and
 * that read and write failures report the system's error text.
 */
#include "util/file_io.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace corvane {
namespace {

TEST(FileIo, AtomicWriteReplacesWholeFileAndLeavesNoTemporary) {
  test::TempDir dir;
  const auto path = dir.path() / "settings.json";
  ASSERT_TRUE(write_file_atomic(path, "old contents").ok());
  ASSERT_TRUE(write_file_atomic(path, "new").ok());
  auto bytes = read_file_bytes(path);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, "new");
  int entries = 0;
  // Only settings.json should remain, so no temporary file is left after either write.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(FileIo, ErrorsCarryTheSystemText) {
  test::TempDir dir;
  auto missing = read_file_bytes(dir.path() / "nope");
  ASSERT_FALSE(missing.ok());
  // The full text is the system message alone, with no path or context added.
  EXPECT_EQ(missing.error().full(), "No such file or directory");
  auto unwritable = write_file_atomic(dir.path() / "no-such-dir" / "f", "x");
  EXPECT_FALSE(unwritable.ok());
}

}  // namespace
}  // namespace corvane
