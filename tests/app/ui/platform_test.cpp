#include <gtest/gtest.h>

#include "app/ui/platform/gtk_file_dialogs.h"

namespace corvane {
namespace {

// GTK matches patterns in one letter case only; the dialogs' filters take both.
TEST(FileDialogFilters, ExtensionsInAnyLetterCase) {
  EXPECT_EQ(any_case_pattern("edl"), "*.[eE][dD][lL]");
  EXPECT_EQ(any_case_pattern("corvanevelmora"), "*.[cC][oO][rR][vV][aA][nN][eE][vV][eE][lL][mM][oO][rR][aA]");
  EXPECT_EQ(any_case_pattern("mp4"), "*.[mM][pP]4");
  EXPECT_EQ(any_case_pattern("a*b"), "*.[aA][*][bB]");
}

}  // namespace
}  // namespace corvane
