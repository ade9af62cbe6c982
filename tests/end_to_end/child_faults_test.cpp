// Children that crash, are killed, leave a grandchild behind, or outlive a launcher killed during
// the wait.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/cycles.h"
#include "tests/support/reliability.h"
#include "tests/support/test_support.h"
#include "tests/support/timed.h"
#include "tests/support/ui_driver.h"

namespace {

using reliability::BothReliabilityTest;
using reliability::OwnedProcess;
using test::Dismiss;
using test::InstallHelper;
using test::kEnded;
using test::Press;
using test::ScopedVariable;

struct ChildEndCase {
  const char* name;
  bool crashes;  // an access violation; else the test ends the child from outside
};

class BothChildEndTest : public BothReliabilityTest,
                         public testing::WithParamInterface<ChildEndCase> {};

TEST_P(BothChildEndTest, ChildThatDiesIsReportedAsEnded) {
  ScopedVariable sleep(L"HELPER_SLEEP_MS", GetParam().crashes ? L"300" : L"60000");
  ScopedVariable crash(L"HELPER_CRASH", GetParam().crashes ? L"1" : nullptr);
  ASSERT_NO_FATAL_FAILURE(StartWaiting());
  if (!GetParam().crashes) TerminateProcess(child.get(), 1);
  ASSERT_TRUE(child.Ended(20000));
  const DWORD code = child.ExitCode();
  EXPECT_EQ(code, GetParam().crashes ? EXCEPTION_ACCESS_VIOLATION : 1u);
  const HWND box = launcher->Box();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(ui::BoxText(box), kEnded);
  EXPECT_TRUE(Dismiss(form, box));
  std::printf("fault %s: child ended with 0x%08lX, ended message shown\n", GetParam().name, code);
}

INSTANTIATE_TEST_SUITE_P(Ways, BothChildEndTest,
                         testing::Values(ChildEndCase{"AccessViolation", true},
                                         ChildEndCase{"KilledFromOutside", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BothReliabilityTest, ChildThatLeavesAGrandchildIsReportedAsEndedAtOnce) {
  InstallHelper(target);
  // The grandchild lives a minute: a box that waited for it would come that long after the
  // child's end. The bound, half of that, says only that it did not.
  constexpr DWORD kGrandchildMilliseconds = 60000;
  constexpr DWORD kBound = kGrandchildMilliseconds / 2;
  ScopedVariable grandchild(L"HELPER_GRANDCHILD", std::to_wstring(kGrandchildMilliseconds).c_str());
  ASSERT_NO_FATAL_FAILURE(StartLauncher());
  Press(buttons[0]);
  const HWND box = launcher->Box(kBound + 10000);
  const double boxAt = test::Now();
  ASSERT_NE(box, nullptr) << "no box: the launcher waited for the grandchild";
  const std::vector<double> ends = Ends();
  ASSERT_EQ(ends.size(), 1u) << "the child left no end stamp";
  const double shown = boxAt - ends[0];
  test::Timed("grandchild.box-after-child-end", shown, kBound);
  EXPECT_EQ(ui::BoxText(box), kEnded);
  EXPECT_LE(shown, kBound) << "the launcher waited for the grandchild";
  // The child has ended, as the box says; only the grandchild is left to look at.
  const OwnedProcess grandchildProcess = OpenStarted(1);
  ASSERT_NE(grandchildProcess.get(), nullptr);
  EXPECT_TRUE(grandchildProcess.Running()) << "the grandchild was ended";
  EXPECT_TRUE(Dismiss(form, box));
  EXPECT_TRUE(grandchildProcess.Running());
  std::printf(
      "fault grandchild: ended message %.0f ms after the child's end, grandchild still "
      "running\n",
      shown);
}

TEST_F(BothReliabilityTest, ChildOutlivesALauncherKilledDuringTheWait) {
  ScopedVariable sleep(L"HELPER_SLEEP_MS", L"1500");
  ScopedVariable exitCode(L"HELPER_EXIT_CODE", L"7");
  ASSERT_NO_FATAL_FAILURE(StartWaiting());
  ASSERT_TRUE(TerminateProcess(launcher->Process(), 1));
  DWORD code = 0;
  ASSERT_TRUE(launcher->Exited(5000, code));
  EXPECT_TRUE(child.Running()) << "the child went with the launcher";
  ASSERT_TRUE(child.Ended(10000));
  EXPECT_EQ(child.ExitCode(), 7u) << "the child did not end by itself";
  std::printf("fault launcher killed: child ran on and ended with %lu\n", child.ExitCode());
}

}  // namespace
