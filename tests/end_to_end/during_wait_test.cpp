// Input during the wait: a flood of messages, real clicks and a press by message, none of which
// may start a second child or close the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "tests/support/cycles.h"
#include "tests/support/reliability.h"
#include "tests/support/test_support.h"
#include "tests/support/timed.h"
#include "tests/support/ui_driver.h"

namespace {

using reliability::BothReliabilityTest;
using reliability::kHungMilliseconds;
using test::Dismiss;
using test::InstallHelper;
using test::kAnswerHighMilliseconds;
using test::kAnswerMedianMilliseconds;
using test::kEnded;
using test::kFailed;
using test::kTailMargin;
using test::Long;
using test::Press;
using test::ScopedVariable;
using test::VisibleBox;

// The single box after the flood, from the child's end, over the largest measured
// (docs/testing.md, "Timed checks").
constexpr double kBoxAfterFloodMilliseconds = kTailMargin * 417;

// A check that a press or a click did nothing looks as long as the tail margin over the longest
// that the same press or click took to start a child (docs/testing.md, "Timed checks"), and at
// least twice as long as it took in the same run.
constexpr double kPressLookMilliseconds = kTailMargin * 97;
constexpr double kClickLookMilliseconds = kTailMargin * 127;
constexpr double kLookMargin = 2;

BOOL CALLBACK MatchConsole(HWND window, LPARAM shown) {
  if (!IsWindowVisible(window) || ui::ClassOf(window) != L"WineConsoleClass") return TRUE;
  *reinterpret_cast<bool*>(shown) = true;
  return FALSE;
}

// Whether a console window is shown on this desktop. Wine shows one for each child that has a
// console of its own, and takes it away a moment after the child has ended: it may take the
// activation from the launcher's window after the box, and take it with it as it goes.
bool ConsoleShown() {
  bool shown = false;
  EnumWindows(MatchConsole, reinterpret_cast<LPARAM>(&shown));
  return shown;
}

TEST_F(BothReliabilityTest, FloodOfMessagesDuringTheWaitLeavesTheWindowAnsweringAndTheBoxOnTime) {
  // The child runs until the test ends it: the wait lasts as long as the flood needs.
  ScopedVariable sleep(L"HELPER_SLEEP_MS", L"60000");
  ASSERT_NO_FATAL_FAILURE(StartWaiting());

  // How long the window takes to answer a sent message: one slice at most, and its queue.
  std::vector<double> answers;
  const auto answer = [&] {
    const double start = test::Now();
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeoutW(form, WM_NULL, 0, 0, SMTO_NORMAL, kHungMilliseconds, &result))
        << "no answer within " << kHungMilliseconds << " ms: a hung window";
    answers.push_back(test::Now() - start);
  };
  // Messages that any program may post to a window, none of them a command, with a sent one
  // after every thousand. A queue holds 10,000 posted messages on Windows; a refused one is
  // posted again.
  const UINT kinds[] = {WM_NULL, WM_MOUSEMOVE, WM_TIMER, WM_USER + 100, WM_SETCURSOR};
  constexpr int kMessages = 10000;
  int posted = 0, refused = 0;
  const DWORD postStart = GetTickCount();
  while (posted < kMessages && GetTickCount() - postStart < 20000) {
    if (!PostMessageW(form, kinds[posted % 5], 0, 0)) {
      ++refused;
      Sleep(1);
    } else if (++posted % 1000 == 0) {
      answer();
    }
  }
  const DWORD postTime = GetTickCount() - postStart;
  EXPECT_EQ(posted, kMessages);
  for (int i = 0; i < 5; ++i) answer();
  const test::Spread answered = test::SpreadOf(answers, 0.9);
  test::Timed("flood.answer", answered, 0.9, kAnswerMedianMilliseconds, kAnswerHighMilliseconds);
  EXPECT_LE(answered.median, kAnswerMedianMilliseconds)
      << "sent messages waited more than a slice for the pump, in the median";
  EXPECT_LE(answered.high, kAnswerHighMilliseconds)
      << "sent messages waited long for the pump in more than one in ten";
  EXPECT_TRUE(child.Running());
  EXPECT_FALSE(IsWindowEnabled(form));

  ASSERT_TRUE(TerminateProcess(child.get(), 0));
  // From the child's handle signalled to the box.
  ASSERT_TRUE(child.Ended(5000));
  const double ended = test::Now();
  HWND box = nullptr;
  ASSERT_TRUE(ui::WaitUntil([&] { return (box = VisibleBox(launcher->ProcessId())) != nullptr; },
                            10000, ui::kFinePollMilliseconds));
  const double boxAfter = test::Now() - ended;
  test::Timed("flood.box-after-child-end", boxAfter, kBoxAfterFloodMilliseconds);
  EXPECT_LE(boxAfter, kBoxAfterFloodMilliseconds) << "the box came late after the child's end";
  EXPECT_EQ(ui::BoxText(box), kEnded);
  EXPECT_TRUE(Dismiss(form, box));
  EXPECT_EQ(Starts(), 1);
  std::printf(
      "fault flood: %d messages posted in %lu ms (%d refused at first), %u sent ones answered "
      "within %.0f ms, box %.0f ms after the child's end\n",
      posted, postTime, refused, static_cast<unsigned>(answers.size()), answered.max, boxAfter);
}

TEST_F(BothReliabilityTest, RealClicksOnBothButtonsDuringTheWaitStartNothingAndCloseNothing) {
  InstallHelper(target);
  // The child runs until the test ends it, once the clicks are done.
  ScopedVariable sleep(L"HELPER_SLEEP_MS", L"60000");
  ASSERT_NO_FATAL_FAILURE(StartLauncher());
  // The click that starts the child: how long a click on button 1 takes to show as a child's
  // start, which the looks below for a click that acted cover.
  const double clicked = test::Now();
  ui::Click(buttons[0], [&] { return !IsWindowEnabled(form); });
  ASSERT_NO_FATAL_FAILURE(OpenChild());
  const double clickToChild = test::Now() - clicked;
  test::Timed("clicks.click-to-child-start", clickToChild, 0);
  const double look = std::max(kClickLookMilliseconds, kLookMargin * clickToChild);
  ASSERT_TRUE(ui::WaitUntil([&] { return !IsWindowEnabled(form); }));
  // The same clicks at the end show that they arrive.
  constexpr int kClicks = 20;
  ui::ClickInTurn(buttons, kClicks);
  // A click that went through would start another child, or close the launcher.
  DWORD code = 0;
  const auto acted = [&] {
    return Starts() != 1 || launcher->Exited(0, code) || VisibleBox(launcher->ProcessId());
  };
  EXPECT_FALSE(ui::WaitUntil(acted, static_cast<DWORD>(look), ui::kFinePollMilliseconds))
      << "a click during the wait acted: " << Starts() << " children, box "
      << VisibleBox(launcher->ProcessId());
  ASSERT_FALSE(launcher->Exited(0, code)) << "a click closed the launcher";

  ASSERT_TRUE(TerminateProcess(child.get(), 0));
  const HWND box = launcher->Box();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(ui::BoxText(box), kEnded);
  EXPECT_TRUE(Dismiss(form, box));
  // A click kept anywhere would act now that the window takes input again: it would disable the
  // window at once, and start a child.
  EXPECT_FALSE(ui::WaitUntil([&] { return acted() || !IsWindowEnabled(form); },
                             static_cast<DWORD>(look), ui::kFinePollMilliseconds))
      << "a click kept from the wait acted after it: " << Starts() << " children";
  EXPECT_FALSE(launcher->Exited(0, code)) << "the launcher closed";
  std::printf("fault clicks: %d real clicks during the wait, %d child, launcher open\n", kClicks,
              Starts());

  // The same clicks, now that the window is enabled again, do what a click does; a change of the
  // activation between the press and the release would take the click away. So they wait for
  // the child's console to have gone, and the program, which has ended, is taken away: the box
  // comes at once, with no second child and console.
  EXPECT_TRUE(ui::WaitUntil([] { return !ConsoleShown(); }));
  ASSERT_TRUE(ui::WaitUntil([&] { return DeleteFileW(Long(target).c_str()) != FALSE; }))
      << "the program is still in use: " << GetLastError();
  const double last = test::Now();
  ui::ClickInTurn({buttons[0]}, 1);
  const HWND failed = launcher->Box();
  ASSERT_NE(failed, nullptr) << "the click on button 1 was lost";
  // The clicks above were sent as this one was; had they acted, they would have shown this soon.
  const double lastShown = test::Now() - last;
  test::Timed("clicks.click-to-failure-box", lastShown, look);
  EXPECT_LE(lastShown, look) << "a click that acts took longer to show than the looks above";
  EXPECT_EQ(ui::BoxText(failed), kFailed);
  EXPECT_TRUE(Dismiss(form, failed));
  EXPECT_TRUE(ui::WaitUntil([&] { return GetForegroundWindow() == form; }));
  ui::ClickInTurn({buttons[1]}, 1);
  EXPECT_TRUE(launcher->Exited(5000, code)) << "the click on button 2 was lost";
}

// Accessibility tools and scripting tools press a button with BM_CLICK when the button itself is
// enabled, as the buttons of the disabled window are: the press must start nothing, and above
// all no second child with a wait inside the wait, whose end would enable the window while the
// first child still runs.
TEST_F(BothReliabilityTest, ButtonPressedByMessageDuringTheWaitStartsNothing) {
  ScopedVariable sleep(L"HELPER_SLEEP_MS", L"60000");
  ASSERT_NO_FATAL_FAILURE(StartWaiting());
  ASSERT_TRUE(ui::WaitUntil([&] { return !IsWindowEnabled(form); }));
  // Watched longer than the same press, before, took to start the first child.
  test::Timed("press.press-to-child-start", pressToChild, 0);
  const double look = std::max(kPressLookMilliseconds, kLookMargin * pressToChild);
  Press(buttons[0]);
  EXPECT_FALSE(ui::WaitUntil([&] { return Starts() != 1; }, static_cast<DWORD>(look),
                             ui::kFinePollMilliseconds))
      << "the press started another child";
  EXPECT_FALSE(IsWindowEnabled(form));
  EXPECT_EQ(VisibleBox(launcher->ProcessId()), nullptr);
}

}  // namespace
