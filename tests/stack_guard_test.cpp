// The program's own stack protector (app/stack_guard.cpp), in a helper built with the same
// guard code, options and entry point as the launcher.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>

#include "tests/test_support.h"

namespace {

// Runs the helper with the arguments given; its exit code, or STILL_ACTIVE when it did not end.
DWORD RunHelper(const std::wstring& arguments) {
  std::wstring commandLine =
      L"\"" + test::ModuleFolder() + L"\\stack_guard_helper.exe\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "the helper did not start: " << GetLastError();
    return STILL_ACTIVE;
  }
  DWORD exitCode = STILL_ACTIVE;
  if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &exitCode);
  } else {
    TerminateProcess(process.hProcess, 1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return exitCode;
}

TEST(StackGuardTest, AnOverflowEndsTheProcessAtOnceWithStackBufferOverrun) {
  EXPECT_EQ(RunHelper(L"overflow"), 0xC0000409u);
}

TEST(StackGuardTest, EachRunHasAGuardOfItsOwn) {
  test::ScratchFolder folder;
  std::string guards[2];
  for (int run = 0; run < 2; ++run) {
    const std::wstring file = folder.Path() + L"\\guard" + std::to_wstring(run) + L".txt";
    ASSERT_EQ(RunHelper(L"guard " + file), 0u);
    std::ifstream in(file.c_str());
    std::getline(in, guards[run]);
    ASSERT_EQ(guards[run].size(), 8u) << guards[run];
    // The value that the guard has until the entry point sets it.
    EXPECT_NE(guards[run], "bb40e64e") << "the entry point did not set the guard";
  }
  EXPECT_NE(guards[0], guards[1]);
}

}  // namespace
