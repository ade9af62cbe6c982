// The column check of every test program's main (support/desktop_main.cpp), which every test
// believes runs in its column's prefix: this program run again, told another column than the
// prefix's, or one that does not exist, must end before any test of it runs, saying why.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>

#include "tests/support/test_support.h"

namespace {

using test::ScopedVariable;

// A test of this program, with no window, that the run would start if the check let it.
constexpr wchar_t kSomeTest[] = L"BothChildHelperTest.EndStampComesAfterItsSleep";

struct Ended {
  DWORD exitCode = STILL_ACTIVE;
  std::string output;  // stdout and stderr, in the order written, lines ended with \n
};

// This program, with LAUNCHER_TEST_COLUMN set to column, told to run kSomeTest.
Ended RunThisProgramInColumn(const wchar_t* column) {
  Ended run;
  const test::ScratchFolder folder;
  const std::wstring outputPath = folder.Path() + L"\\output.txt";
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE output = CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "no output file: " << GetLastError();
    return run;
  }
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --gtest_filter=" + kSomeTest;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION process{};
  BOOL started = FALSE;
  DWORD error = 0;
  {
    const ScopedVariable told(L"LAUNCHER_TEST_COLUMN", column);
    started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             nullptr, &startup, &process);
    error = GetLastError();
  }
  CloseHandle(output);
  if (!started) {
    ADD_FAILURE() << "the program did not start: " << error;
    return run;
  }
  if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &run.exitCode);
  } else {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 5000);
    ADD_FAILURE() << "the program did not end within 60 s";
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::ifstream in(outputPath.c_str(), std::ios::binary);
  for (char c; in.get(c);) {
    if (c != '\r') run.output += c;
  }
  return run;
}

// The column that is not this prefix's, and what the check says of a program told it.
const wchar_t* OtherColumn() {
  return test::Wow64() ? L"win32" : L"win64";
}
std::string OtherColumnsMessage() {
  return test::Wow64() ? "desktop_main: this test is of the 32-bit column "
                         "(LAUNCHER_TEST_COLUMN=win32) but runs under WoW64: its prefix is a "
                         "64-bit one\n"
                       : "desktop_main: this test is of the 64-bit column "
                         "(LAUNCHER_TEST_COLUMN=win64) but does not run under WoW64: its prefix "
                         "is not a 64-bit one\n";
}
constexpr char kNoSuchColumn[] = "desktop_main: LAUNCHER_TEST_COLUMN is neither win32 nor win64\n";

struct WrongColumnCase {
  const char* name;
  const wchar_t* column;  // nullptr: the other column's
  const char* message;    // nullptr: the other column's
};

class BothColumnCheckTest : public testing::TestWithParam<WrongColumnCase> {};

TEST_P(BothColumnCheckTest, EndsTheRunBeforeItsTestsSayingWhy) {
  const WrongColumnCase& c = GetParam();
  const Ended run = RunThisProgramInColumn(c.column != nullptr ? c.column : OtherColumn());
  const std::string message = c.message != nullptr ? c.message : OtherColumnsMessage();
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_TRUE(run.output.find(message) != std::string::npos)
      << "the check did not say: " << message;
  // GoogleTest's first line of a run, which comes before any test's.
  EXPECT_TRUE(run.output.find("[==========]") == std::string::npos)
      << "a test ran in the wrong column; the program's output:\n"
      << run.output;
}

INSTANTIATE_TEST_SUITE_P(Columns, BothColumnCheckTest,
                         testing::Values(WrongColumnCase{"TheOtherColumn", nullptr, nullptr},
                                         WrongColumnCase{"NoSuchColumn", L"win16", kNoSuchColumn},
                                         // Longer than any column's name.
                                         WrongColumnCase{"NoSuchLongColumn",
                                                         L"win64-but-longer-than-that",
                                                         kNoSuchColumn}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
