// Entry point of the test programs: under Wine each on a virtual desktop of its own (UI_SCREEN,
// 1024x768 by default), so that no test meets another's windows, focus and foreground.
#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>

#include "tests/support/test_support.h"
#include "tests/support/ui_driver.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  int width = 1024, height = 768;
  wchar_t size[32];
  if (GetEnvironmentVariableW(L"UI_SCREEN", size, 32) > 0) {
    std::swscanf(size, L"%dx%d", &width, &height);
  }
  // On Windows a new desktop would not take input: the tests stay on the user's.
  if (test::UnderWine()) {
    ui::EnterOwnDesktop(width, height);
  }
  const int status = RUN_ALL_TESTS();
  if (GTEST_FLAG_GET(list_tests)) {
    // A listing has no end of its own: this line shows the runner that it is whole.
    const int listed = testing::UnitTest::GetInstance()->reportable_test_count();
    std::printf("[==========] %d %s listed.\n", listed, listed == 1 ? "test" : "tests");
    std::fflush(stdout);
  }
  return status;
}
