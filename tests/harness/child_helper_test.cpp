// The child helper's own proof (tests/programs/child_helper.cpp), which the timed checks of the
// reliability tests believe.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/reliability.h"
#include "tests/support/test_support.h"
#include "tests/support/timed.h"

namespace {

using reliability::OwnedProcess;
using test::ScopedVariable;

// The helper's end stamp, from which the timed checks time the launcher's answer, is taken as it
// ends: one that sleeps 1,000 ms stamps at least that long after the moment before its start.
TEST(BothChildHelperTest, EndStampComesAfterItsSleep) {
  constexpr DWORD kSleepMilliseconds = 1000;
  test::ScratchFolder folder;
  const std::wstring endsPath = folder.Path() + L"\\ends.txt";
  ScopedVariable ends(L"HELPER_ENDS", endsPath.c_str());
  ScopedVariable sleep(L"HELPER_SLEEP_MS", std::to_wstring(kSleepMilliseconds).c_str());
  std::wstring commandLine = reliability::Quoted(test::HelperPath());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  const double before = test::Now();
  ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &started))
      << GetLastError();
  CloseHandle(started.hThread);
  const OwnedProcess helper(started.hProcess);
  ASSERT_TRUE(helper.Ended(30000));
  const std::vector<double> stamps = test::EndStamps(endsPath);
  ASSERT_EQ(stamps.size(), 1u);
  EXPECT_GE(stamps[0] - before, kSleepMilliseconds) << "the end stamp was taken before the sleep";
}

}  // namespace
