// Requests to end: an installer or the end of the session asking the idle launcher, and the
// quit message and the session's end during the wait.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/cycles.h"
#include "tests/support/reliability.h"
#include "tests/support/test_support.h"
#include "tests/support/timed.h"
#include "tests/support/ui_driver.h"

namespace {

using reliability::kHungMilliseconds;
using reliability::ReliabilityTest;
using test::kAnswerMedianMilliseconds;
using test::kEnded;
using test::Press;
using test::ScopedVariable;
using test::VisibleBox;

// A launcher that must not end is watched this long: over ten times the longest that one asked
// to end took to do so, from the box's OK or the end of the session to the process ended
// (docs/testing.md, "Timed checks").
constexpr DWORD kExitLookMilliseconds = 1000;

// What an installer (through the Restart Manager) or Windows sends to a program's window when
// the session ends: the question, then the outcome. Each is answered before Windows would take
// the window for hung; the question, asked a few times, in the median within one wait slice.
void EndSession(const char* figure, HWND form, BOOL ending, LPARAM reason) {
  constexpr int kQuestions = 5;
  std::vector<double> answers;
  for (int i = 0; i < kQuestions; ++i) {
    Sleep(test::SampleSpacing(i, kQuestions));
    const double start = test::Now();
    DWORD_PTR answer = 0;
    EXPECT_TRUE(SendMessageTimeoutW(form, WM_QUERYENDSESSION, 0, reason, SMTO_NORMAL,
                                    kHungMilliseconds, &answer))
        << "the question had no answer within " << kHungMilliseconds << " ms: a hung window";
    answers.push_back(test::Now() - start);
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE)) << "the launcher would keep the session";
  }
  const test::Spread spread = test::SpreadOf(answers, 0.9);
  test::Timed(std::string(figure) + ".session-question-answer", spread, 0.9,
              kAnswerMedianMilliseconds, kHungMilliseconds);
  EXPECT_LE(spread.median, kAnswerMedianMilliseconds)
      << "the question waited more than a slice for its answer, in the median";
  const double start = test::Now();
  DWORD_PTR answer = 0;
  EXPECT_TRUE(SendMessageTimeoutW(form, WM_ENDSESSION, ending, reason, SMTO_NORMAL,
                                  kHungMilliseconds, &answer))
      << "the outcome had no answer within " << kHungMilliseconds << " ms: a hung window";
  test::Timed(std::string(figure) + ".session-outcome-answer", test::Now() - start,
              kHungMilliseconds);
}

// Whether the launcher ends within 5 s of now; the time it took, to its handle signalled and so
// with Wine's teardown of the process, is a figure, which the look for a launcher that must not
// end (kExitLookMilliseconds) covers.
bool EndsSoon(const ui::Launcher& launcher, const char* figure, DWORD& code) {
  const double start = test::Now();
  const bool ended = launcher.Exited(kHungMilliseconds, code);
  if (ended) test::Timed(figure, test::Now() - start, kHungMilliseconds);
  return ended;
}

struct IdleEndCase {
  const char* name;
  BOOL ending;
  LPARAM reason;
  std::optional<bool> ends;  // nullopt: Windows ends the process itself, either is right
};

class BothIdleEndTest : public ReliabilityTest, public testing::WithParamInterface<IdleEndCase> {};

TEST_P(BothIdleEndTest, AnswersAndEndsWithZeroWhenAnInstallerAsks) {
  const IdleEndCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartLauncher());
  EndSession("idle", form, c.ending, c.reason);
  if (!c.ends) return;
  DWORD code = 1;
  if (*c.ends) {
    ASSERT_TRUE(EndsSoon(*launcher, "idle.session-end-to-exit-with-teardown", code))
        << "the launcher did not end within " << kHungMilliseconds << " ms";
    EXPECT_EQ(code, 0u);
  } else {
    EXPECT_FALSE(launcher->Exited(kExitLookMilliseconds, code))
        << "the launcher ended within the " << kExitLookMilliseconds << " ms watched";
    EXPECT_TRUE(IsWindowEnabled(form));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, BothIdleEndTest,
    testing::Values(IdleEndCase{"CloseApp", TRUE, ENDSESSION_CLOSEAPP, true},
                    IdleEndCase{"Cancelled", FALSE, ENDSESSION_CLOSEAPP, false},
                    IdleEndCase{"LogOff", TRUE, static_cast<LPARAM>(ENDSESSION_LOGOFF), {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Ways to ask the launcher to end while it waits; the quit message goes to its thread's queue,
// not to a window.
struct EndRequestCase {
  const char* name;
  void (*send)(HWND form);
  bool ends = true;  // the program ends once the box is dismissed
};

class BothEndRequestTest : public ReliabilityTest,
                           public testing::WithParamInterface<EndRequestCase> {};

TEST_P(BothEndRequestTest, WaitGoesOnTheBoxShowsAndTheProgramThenEndsWithZeroIfAsked) {
  ScopedVariable sleep(L"HELPER_SLEEP_MS", L"3000");
  ASSERT_NO_FATAL_FAILURE(StartWaiting());
  GetParam().send(form);

  // The wait goes on as long as the child runs: the launcher stays, its window shown and
  // disabled, without a box. A window destroyed, or hidden, is disabled too.
  int looks = 0;
  while (!child.Ended(50)) {
    ++looks;
    DWORD code = 0;
    ASSERT_FALSE(launcher->Exited(0, code)) << "the launcher ended during the wait";
    ASSERT_TRUE(IsWindow(form)) << "the window is gone during the wait, look " << looks;
    ASSERT_TRUE(IsWindowVisible(form)) << "the window is hidden during the wait, look " << looks;
    EXPECT_FALSE(IsWindowEnabled(form));
    EXPECT_EQ(VisibleBox(launcher->ProcessId()), nullptr);
  }
  EXPECT_GE(looks, 10) << "the child ended too soon for the request to land during the wait";
  // The box is the window's: one of no owner, or another's, is not kept above the window, which
  // is topmost.
  const HWND box = launcher->Box();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(ui::BoxText(box), kEnded);
  EXPECT_EQ(GetWindow(box, GW_OWNER), form) << "the box is not the window's";
  Press(GetDlgItem(box, IDOK));
  DWORD code = 1;
  if (!GetParam().ends) {
    EXPECT_TRUE(ui::WaitUntil([&] { return IsWindowEnabled(form) != FALSE; }));
    EXPECT_FALSE(launcher->Exited(kExitLookMilliseconds, code))
        << "the launcher ended within the " << kExitLookMilliseconds << " ms watched";
    return;
  }
  ASSERT_TRUE(EndsSoon(*launcher, "wait.ok-to-exit-with-teardown", code))
      << "the launcher did not end within " << kHungMilliseconds << " ms of the box's OK";
  EXPECT_EQ(code, 0u);
  std::printf("fault %s during the wait: box shown after the child, then exit code %lu\n",
              GetParam().name, code);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, BothEndRequestTest,
    testing::Values(
        EndRequestCase{"WmCloseToTheWindow", [](HWND form) { PostMessageW(form, WM_CLOSE, 0, 0); }},
        EndRequestCase{"WmQuitToTheThread",
                       [](HWND form) {
                         EXPECT_TRUE(PostThreadMessageW(GetWindowThreadProcessId(form, nullptr),
                                                        WM_QUIT, 0, 0));
                       }},
        EndRequestCase{"InstallerClosesIt",
                       [](HWND form) { EndSession("wait", form, TRUE, ENDSESSION_CLOSEAPP); }},
        EndRequestCase{"SessionEndCancelled",
                       [](HWND form) { EndSession("wait", form, FALSE, ENDSESSION_CLOSEAPP); },
                       false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
