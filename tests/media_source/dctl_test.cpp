/*
 * Tests the search for GoPro-related DCTL files, the unfiltered DCTL collector, the default DCTL
 * folder taken from HOME, and the choice of per-clip transform candidates. find_gopro_dctls walks
 * each listed folder recursively. It matches a ".dctl" extension in any case, keeps only names
 * with a GoPro-like word ("gopro", "hero", "gx" in these fixtures), and returns each file name
 * followed by its stem. dctl_candidates_for_clip then puts those DCTLs ahead of the clip's own
 * transform when the workflow and label call for them.
 */
#include "media_source/dctl.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "util/env.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Returns a sorted copy, so results can be compared without relying on directory listing order.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The ARRI file lacks a GoPro word, and notes.txt and hero.cube are not .dctl files. ".dctl" has
// an empty stem. None of these may appear in the result.
TEST(DctlSearch, FindsGoProNamesInATree) {
  test::TempDir dir;
  dir.write("a/GoPro_Protune_to_ACES.dctl", "");
  dir.write("a/ARRI_LogC4_to_ACES.DCTL", "");
  dir.write("a/notes.txt", "");
  dir.write("a/b/c/HERO11.dctl", "");
  dir.write("a/b/gx_look.Dctl", "");
  dir.write("a/b/.dctl", "");
  dir.write("a/b/hero.cube", "");
  const auto found = find_gopro_dctls({(dir.path() / "a").string()});
  EXPECT_EQ(sorted(found), sorted({"GoPro_Protune_to_ACES.dctl", "GoPro_Protune_to_ACES", "HERO11.dctl",
                                   "HERO11", "gx_look.Dctl", "gx_look"}));
  // A file name is followed by its stem.
  const auto name = std::find(found.begin(), found.end(), "HERO11.dctl");
  ASSERT_NE(name, found.end());
  EXPECT_EQ(*(name + 1), "HERO11");
}

// With only one file, nested two folders down, the exact order of the output can be checked.
TEST(DctlSearch, DepthFirstWhereTheListingMeetsAFolder) {
  test::TempDir dir;
  dir.write("root/sub/deeper/gopro_deep.dctl", "");
  const auto found = find_gopro_dctls({(dir.path() / "root").string()});
  EXPECT_EQ(found, (std::vector<std::string>{"gopro_deep.dctl", "gopro_deep"}));
}

// Folder entries are trimmed, so " one " is the same folder as "one". The file in "two" differs
// from the one in "one" only in case, so only the first spelling found is kept.
TEST(DctlSearch, DuplicatesAndCaseAreListedOnce) {
  test::TempDir dir;
  dir.write("one/GoPro.dctl", "");
  dir.write("two/gopro.DCTL", "");
  const std::string one = (dir.path() / "one").string();
  const auto found = find_gopro_dctls({one, " " + one + " ", (dir.path() / "two").string()});
  EXPECT_EQ(found, (std::vector<std::string>{"GoPro.dctl", "GoPro"}));
}

// Blank entries, a missing folder, a path that is a file, and an empty list must each give an
// empty result without failing.
TEST(DctlSearch, BlankMissingAndFileEntriesAddNothing) {
  test::TempDir dir;
  const auto file = dir.write("gopro.dctl", "");
  EXPECT_TRUE(find_gopro_dctls({"", "   ", (dir.path() / "missing").string(), file.string()}).empty());
  EXPECT_TRUE(find_gopro_dctls({}).empty());
}

// The links back to an ancestor and to the folder itself must not cause endless recursion. The
// dangling link named like a DCTL must not be listed.
TEST(DctlSearch, LinkLoopsEnd) {
  test::TempDir dir;
  dir.write("t/x/GoPro_A.dctl", "");
  fs::create_directory_symlink(dir.path() / "t", dir.path() / "t/x/back");
  fs::create_directory_symlink(dir.path() / "t/x", dir.path() / "t/x/self");
  fs::create_symlink(dir.path() / "t/nowhere", dir.path() / "t/x/broken.dctl");
  const auto found = find_gopro_dctls({(dir.path() / "t").string()});
  EXPECT_EQ(found, (std::vector<std::string>{"GoPro_A.dctl", "GoPro_A"}));
}

// A link that points to a folder is walked like a real folder.
TEST(DctlSearch, LinkedFolderIsFollowed) {
  test::TempDir dir;
  dir.write("elsewhere/hero_linked.dctl", "");
  fs::create_directories(dir.path() / "conf");
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "conf/link");
  EXPECT_EQ(find_gopro_dctls({(dir.path() / "conf").string()}),
            (std::vector<std::string>{"hero_linked.dctl", "hero_linked"}));
}

// The invalid 0xFF byte comes back as the UTF-8 replacement character U+FFFD, in both the name and
// the stem.
TEST(DctlSearch, InvalidUtf8NamesAreReplaced) {
  test::TempDir dir;
  dir.write("n/\xff_gopro.dctl", "");
  EXPECT_EQ(find_gopro_dctls({(dir.path() / "n").string()}),
            (std::vector<std::string>{"\xEF\xBF\xBD_gopro.dctl", "\xEF\xBF\xBD_gopro"}));
}

// collect_dctl_files applies no GoPro filter, adds no stem, and appends to the entries already in
// the vector.
TEST(DctlSearch, CollectKeepsEveryDctl) {
  test::TempDir dir;
  dir.write("d/ARRI.dctl", "");
  std::vector<std::string> names{"arri"};
  collect_dctl_files((dir.path() / "d").string(), names);
  EXPECT_EQ(names, (std::vector<std::string>{"arri", "ARRI.dctl"}));
}

// The default folder is HOME plus the Resolve DCTL path. A blank or unset HOME gives no folder.
// HOME is restored at the end only if it was set before.
TEST(DctlSearch, DefaultFolderComesFromHome) {
  const auto saved = env_get("HOME");
  env_set("HOME", "/Users/colourist");
  EXPECT_EQ(default_gopro_aces_dctl_dirs(),
            std::vector<std::string>{
                "/Users/colourist/Library/Application Support/Blackmagic Design/DaVinci Resolve/LUT/DCTL"});
  env_set("HOME", "");
  EXPECT_TRUE(default_gopro_aces_dctl_dirs().empty());
  env_unset("HOME");
  EXPECT_TRUE(default_gopro_aces_dctl_dirs().empty());
  if (saved) env_set("HOME", *saved);
}

// Expected results: with ACES and a GoPro-looking label ("GoPro" or "Hero"), the DCTLs come first,
// then the trimmed transform. A blank transform is left out. Under RCM v2, or with a non-GoPro
// label, only the transform is returned. With no transform and no DCTL case, the result is empty.
TEST(DctlCandidates, Table) {
  const std::vector<std::string> dctls = {"GoPro_A.dctl", "GoPro_A"};
  struct Case {
    std::optional<std::string> transform;
    std::optional<std::string> label;
    ColorWorkflow workflow;
    std::vector<std::string> dctls;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"Inverse Rec.709 BT.1886", "GoPro Rec.709", ColorWorkflow::Aces, dctls,
       {"GoPro_A.dctl", "GoPro_A", "Inverse Rec.709 BT.1886"}},
      {"Inverse Rec.709 BT.1886", "GoPro Rec.709", ColorWorkflow::Aces, {}, {"Inverse Rec.709 BT.1886"}},
      {" X ", "Hero shots", ColorWorkflow::Aces, dctls, {"GoPro_A.dctl", "GoPro_A", "X"}},
      {"  ", "GoPro Rec.709", ColorWorkflow::Aces, dctls, {"GoPro_A.dctl", "GoPro_A"}},
      {"Rec.709 Gamma 2.4", "GoPro Rec.709", ColorWorkflow::Rcmv2, dctls, {"Rec.709 Gamma 2.4"}},
      {std::nullopt, "GoPro Rec.709", ColorWorkflow::Rcmv2, dctls, {}},
      {"ARRI LogC4", "ARRI LogC4", ColorWorkflow::Aces, dctls, {"ARRI LogC4"}},
      {std::nullopt, std::nullopt, ColorWorkflow::Aces, dctls, {}},
  };
  // The label, or "-", is printed so a failing row can be identified.
  for (const Case& c : cases) {
    EXPECT_EQ(dctl_candidates_for_clip(c.transform, c.label, c.workflow, c.dctls), c.want)
        << c.label.value_or("-");
  }
}

}  // namespace
}  // namespace corvane
