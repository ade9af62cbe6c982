// The program's own stack protector (app/stack_guard.cpp), in a helper built with the same guard
// code, options and entry point as the launcher (tests/programs/stack_guard_helper.cpp); in the
// exe that ships: shipped_exe/stack_guard_test.cpp.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>

#include "tests/support/test_support.h"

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

TEST(BothStackGuardTest, AnOverflowEndsTheProcessAtOnceWithStackBufferOverrun) {
  EXPECT_EQ(RunHelper(L"overflow"), 0xC0000409u);
}

TEST(BothStackGuardTest, EachRunHasAGuardOfItsOwn) {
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

// The entry point makes the guard from what the loader left in it and from the start values that
// its calls returned, which the helper keeps. The helper has the launcher's load configuration,
// which names the guard, so the loader has replaced the image's own value, the default that it
// looks for, with one of its own (as Windows 8 and later, and Wine, do): a guard made from that
// default, and not from the value that the loader left, fails here.
TEST(BothStackGuardTest, TheEntryPointMixesTheLoadersValueIntoTheGuard) {
  test::ScratchFolder folder;
  const std::wstring file = folder.Path() + L"\\mix.txt";
  ASSERT_EQ(RunHelper(L"mix " + file), 0u) << "4: the entry point's calls went elsewhere";
  std::ifstream in(file.c_str());
  unsigned long loaderValue = 0, guard = 0, mixed = 0;
  in >> std::hex >> loaderValue >> guard >> mixed;
  ASSERT_FALSE(in.fail()) << "the helper's report was not read";
  EXPECT_NE(loaderValue, 0xBB40E64Eu)
      << "the loader left the image's own guard: it read no load configuration of the helper";
  EXPECT_EQ(guard, mixed) << std::hex << "the guard is not the mix of the loader's value "
                          << loaderValue << " and the start values";
}

}  // namespace
