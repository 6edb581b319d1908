/*
 * Checks path_file_name, path_file_stem and path_extension on path strings that use either '/' or
 * '\\' as separator.
 */
#include "util/path_text.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// A drive prefix such as "D:" is dropped. A trailing separator, a bare drive, the root, or "." or
// ".." as the last part gives no file name.
TEST(PathText, FileNameWithEitherSeparator) {
  struct Case {
    std::string path;
    std::optional<std::string_view> name;
  } cases[] = {
      {"/media/A001.mov", "A001.mov"},
      {"C:\\Media\\Day 1\\A001_C003.MXF", "A001_C003.MXF"},
      {"mixed/dir\\clip.mp4", "clip.mp4"},
      {"clip.mov", "clip.mov"},
      {"D:clip.mov", "clip.mov"},
      {"C:\\Media\\clip.mov\\", std::nullopt},
      {"C:", std::nullopt},
      {"/", std::nullopt},
      {"a/..", std::nullopt},
      {"a/.", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(path_file_name(c.path), c.name) << c.path;
}

// The extension is whatever follows the last dot, without the dot. A name whose only dot is its
// first character has no extension, and its stem is the whole name.
TEST(PathText, StemAndExtension) {
  EXPECT_EQ(path_file_stem("/x/GX010123.MP4"), "GX010123");
  EXPECT_EQ(path_extension("/x/GX010123.MP4"), "MP4");
  EXPECT_EQ(path_file_stem("archive.tar.zst"), "archive.tar");
  EXPECT_EQ(path_file_stem("/x/.hidden"), ".hidden");
  EXPECT_EQ(path_extension("/x/.hidden"), std::nullopt);
  EXPECT_EQ(path_extension("noext"), std::nullopt);
}

}  // namespace
}  // namespace corvane
