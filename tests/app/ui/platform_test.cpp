#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cstdio>

#include "app/ui/platform/gtk_file_dialogs.h"
#include "support/test_support.h"

namespace corvane {
namespace {

// GTK matches patterns in one letter case only; the dialogs' filters take both.
TEST(FileDialogFilters, ExtensionsInAnyLetterCase) {
  EXPECT_EQ(any_case_pattern("edl"), "*.[eE][dD][lL]");
  EXPECT_EQ(any_case_pattern("corvanevelmora"), "*.[cC][oO][rR][vV][aA][nN][eE][vV][eE][lL][mM][oO][rR][aA]");
  EXPECT_EQ(any_case_pattern("mp4"), "*.[mM][pP]4");
  EXPECT_EQ(any_case_pattern("a*b"), "*.[aA][*][bB]");
}

// GTK takes the user's locale when it starts (with or without a display): numbers written
// afterwards still have a point.
TEST(FileDialogToolkit, StartingItKeepsTheCNumberForm) {
  const std::optional<std::string> comma = test::comma_decimal_locale();
  if (!comma) GTEST_SKIP() << "no comma-decimal locale on this machine: de_DE.UTF-8 is not installed and localedef could not make it";
  ::setenv("LC_ALL", comma->c_str(), 1);
  (void)start_file_dialog_toolkit();
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  char text[16];
  std::snprintf(text, sizeof text, "%.3f", 23.976);
  EXPECT_STREQ(text, "23.976");
}

}  // namespace
}  // namespace corvane
