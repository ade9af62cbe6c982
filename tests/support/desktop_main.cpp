// Entry point of the test programs: under Wine each run on a virtual desktop of its own (UI_SCREEN,
// 1024x768 by default), so that no test meets another's windows, focus and foreground; and each
// run in the column that build/wine-run names, the 32-bit or the 64-bit prefix (docs/testing.md).
// A listing, which makes no window, runs on none.
#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>

#include "tests/support/test_support.h"
#include "tests/support/ui_driver.h"

namespace {

// LAUNCHER_TEST_COLUMN, which build/wine-run exports: win64 for a test of the 64-bit column, which
// must run as a 32-bit process on 64-bit Windows (WoW64), win32 for one of the 32-bit column,
// which must not. Unset, as when a program runs by hand, nothing is asked. False, having said why,
// when the process runs in the other column's prefix, or the value names no column
// (harness/column_check_test.cpp).
bool InItsColumn() {
  wchar_t column[16];
  const DWORD length = GetEnvironmentVariableW(L"LAUNCHER_TEST_COLUMN", column, 16);
  if (length == 0) return true;
  // A value too long for the buffer is longer than either name, and the buffer holds none of it.
  const bool win32 = length < 16 && std::wcscmp(column, L"win32") == 0;
  const bool win64 = length < 16 && std::wcscmp(column, L"win64") == 0;
  if (!win32 && !win64) {
    std::fprintf(stderr, "desktop_main: LAUNCHER_TEST_COLUMN is neither win32 nor win64\n");
    return false;
  }
  const bool wow64 = test::Wow64();
  if (win64 && !wow64) {
    std::fprintf(stderr,
                 "desktop_main: this test is of the 64-bit column (LAUNCHER_TEST_COLUMN=win64) "
                 "but does not run under WoW64: its prefix is not a 64-bit one\n");
    return false;
  }
  if (win32 && wow64) {
    std::fprintf(stderr,
                 "desktop_main: this test is of the 32-bit column (LAUNCHER_TEST_COLUMN=win32) "
                 "but runs under WoW64: its prefix is a 64-bit one\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // A listing, which ctest's discovery takes once in the 32-bit prefix for both columns, runs
  // nothing: it needs neither a column nor a desktop.
  const bool listing = GTEST_FLAG_GET(list_tests);
  if (!listing && !InItsColumn()) return 1;
  int width = 1024, height = 768;
  wchar_t size[32];
  if (GetEnvironmentVariableW(L"UI_SCREEN", size, 32) > 0) {
    std::swscanf(size, L"%dx%d", &width, &height);
  }
  // On Windows a new desktop would not take input: the tests stay on the user's.
  if (test::UnderWine() && !listing) {
    ui::EnterOwnDesktop(width, height);
  }
  const int status = RUN_ALL_TESTS();
  if (listing) {
    // A listing has no end of its own: this line shows the runner that it is whole.
    const int listed = testing::UnitTest::GetInstance()->reportable_test_count();
    std::printf("[==========] %d %s listed.\n", listed, listed == 1 ? "test" : "tests");
    std::fflush(stdout);
  }
  return status;
}
