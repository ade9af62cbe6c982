// The real launcher, driven from outside on a virtual desktop of this test's own, with the
// windowed helper standing in for the program it starts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/cycles.h"
#include "tests/support/program_files_stage.h"
#include "tests/support/test_support.h"
#include "tests/support/timed.h"
#include "tests/support/ui_driver.h"

namespace {

using test::kAnswerHighMilliseconds;
using test::kAnswerMedianMilliseconds;
using test::kEnded;
using test::kFailed;
using test::ScopedVariable;

// A key that must do nothing is watched a second, some thirty times the longest that a key that
// acts took to show its effect (Enter: the box; Alt+F4: the end) in every run measured
// (docs/testing.md, "Timed checks").
constexpr DWORD kKeyEffectMilliseconds = 1000;

// Whether the launcher ended within kKeyEffectMilliseconds of the key, sent at keyAt; the time
// it took, to its handle signalled and so with Wine's teardown of the process, is a figure.
bool EndedAfterKey(const ui::Launcher& launcher, const char* figure, double keyAt) {
  DWORD code = 1;
  if (!launcher.Exited(kKeyEffectMilliseconds, code)) return false;
  test::Timed(figure, test::Now() - keyAt, kKeyEffectMilliseconds);
  EXPECT_EQ(code, 0u);
  return true;
}

// Alt+F4, to the launcher's window.
void PressAltF4(HWND form) {
  ui::PressKey(form, VK_F4, VK_MENU);
}

class BothLauncherUiTest : public testing::Test, protected test::ProgramFilesStage {
 protected:
  // Puts the windowed helper where the launcher looks for its program.
  void InstallTarget() {
    ASSERT_NO_FATAL_FAILURE(
        test::InstallHelper(target, test::ModuleFolder() + L"\\window_helper.exe"));
  }

  // Dismisses the result box and checks that the window is enabled and active again.
  void DismissAndExpectActiveWindow(ui::Launcher& launcher, HWND box) {
    const std::vector<HWND> buttons = ui::Children(box, L"Button");
    ASSERT_EQ(buttons.size(), 1u);
    // A press, not a mouse click: under Wine a real click on the box's button was lost about
    // one run in three (the box shows there without being activated).
    PostMessageW(buttons[0], BM_CLICK, 0, 0);
    const HWND form = launcher.Form();
    EXPECT_TRUE(ui::WaitUntil([&] {
      return IsWindowEnabled(form) && GetForegroundWindow() == form;
    })) << "enabled "
        << IsWindowEnabled(form) << ", foreground " << GetForegroundWindow();
  }

  const std::wstring reportPath = folder.Path() + L"\\report.txt";
  ScopedVariable reportVariable{L"HELPER_REPORT", reportPath.c_str()};
  ScopedVariable sleepVariable{L"HELPER_SLEEP_MS", L"300"};
};

TEST_F(BothLauncherUiTest, WindowSitsInTheTopRightCornerWithItsDesignedFrameAndButtons) {
  ui::Launcher launcher;
  const HWND form = launcher.Form();
  ASSERT_NE(form, nullptr);
  RECT outer{}, client{};
  GetWindowRect(form, &outer);
  GetClientRect(form, &client);
  EXPECT_EQ(outer.left, GetSystemMetrics(SM_CXSCREEN) - (outer.right - outer.left));
  EXPECT_EQ(outer.top, 0);
  EXPECT_EQ(client.right, 334);
  EXPECT_EQ(client.bottom, 112);
  EXPECT_EQ(ui::TextOf(form), L"Form1");

  const LONG style = GetWindowLongW(form, GWL_STYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_HSCROLL | WS_VSCROLL), 0);

  struct Expected {
    const wchar_t* caption;
    RECT bounds;  // in the client area
  };
  const Expected expected[] = {{L"エクセルを起動して終了を待つ", {76, 26, 251, 52}},
                               {L"閉じる", {77, 54, 252, 80}}};
  const std::vector<HWND> buttons = ui::Children(form, L"Button");
  ASSERT_EQ(buttons.size(), 2u);
  HWND tabStop = GetNextDlgTabItem(form, nullptr, FALSE);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(buttons[i], tabStop) << "tab order";
    tabStop = GetNextDlgTabItem(form, tabStop, FALSE);
    EXPECT_EQ(ui::TextOf(buttons[i]), expected[i].caption);
    RECT r{};
    GetWindowRect(buttons[i], &r);
    MapWindowPoints(HWND_DESKTOP, form, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_TRUE(EqualRect(&r, &expected[i].bounds))
        << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    const LONG buttonStyle = GetWindowLongW(buttons[i], GWL_STYLE);
    EXPECT_EQ(buttonStyle & BS_TYPEMASK, BS_PUSHBUTTON) << "neither is the default button";
    EXPECT_NE(buttonStyle & WS_TABSTOP, 0);
    EXPECT_TRUE(IsWindowEnabled(buttons[i]) && IsWindowVisible(buttons[i]));
  }
}

TEST_F(BothLauncherUiTest, WhileTheProgramRunsTheWindowIsDisabledStillAnswersAndIgnoresClicks) {
  InstallTarget();
  ScopedVariable sleep(L"HELPER_SLEEP_MS", L"3000");
  ui::Launcher launcher;
  const HWND form = launcher.Form();
  ASSERT_NE(form, nullptr);
  const std::vector<HWND> buttons = ui::Children(form, L"Button");
  ASSERT_EQ(buttons.size(), 2u);
  ui::Click(buttons[0], [&] { return !IsWindowEnabled(form); });
  ASSERT_TRUE(ui::WaitUntil([&] { return Starts() == 1 && !IsWindowEnabled(form); }));

  // Only the window is disabled; its buttons keep their own state.
  EXPECT_TRUE(IsWindowEnabled(buttons[0]) && IsWindowEnabled(buttons[1]));
  std::vector<double> answers;
  constexpr int kAnswers = 15;
  for (int i = 0; i < kAnswers; ++i) {
    Sleep(test::SampleSpacing(i, kAnswers));
    const double start = test::Now();
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeoutW(form, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result));
    answers.push_back(test::Now() - start);
  }
  EXPECT_FALSE(IsWindowEnabled(form)) << "the child ended before the answers were all timed";
  const test::Spread answered = test::SpreadOf(answers, 0.9);
  test::Timed("ui.answer-during-wait", answered, 0.9, kAnswerMedianMilliseconds,
              kAnswerHighMilliseconds);
  EXPECT_LE(answered.median, kAnswerMedianMilliseconds)
      << "sent messages waited more than one wait slice for the pump, in the median";
  EXPECT_LE(answered.high, kAnswerHighMilliseconds)
      << "sent messages waited long for the pump in more than one in ten";
  // Real clicks, which a disabled window does not take; BM_CLICK would go round that. The same
  // clicks below show that they arrive.
  ui::ClickInTurn(buttons, 2);

  const HWND box = launcher.Box();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(Starts(), 1);
  const auto seen = test::ReadReport(reportPath);
  EXPECT_EQ(seen.at("show_window"), "1");
  EXPECT_EQ(std::stoul(seen.at("startup_flags")) & STARTF_USESHOWWINDOW, 1u);
  DismissAndExpectActiveWindow(launcher, box);
  DWORD code = 0;
  EXPECT_FALSE(launcher.Exited(0, code)) << "the launcher is still open";

  // The same clicks, now that the window is enabled again, do what a click does.
  ui::ClickInTurn({buttons[0]}, 1);
  EXPECT_TRUE(ui::WaitUntil([&] { return Starts() == 2; })) << "the click on button 1 was lost";
  const HWND again = launcher.Box();
  ASSERT_NE(again, nullptr);
  DismissAndExpectActiveWindow(launcher, again);
  ui::ClickInTurn({buttons[1]}, 1);
  EXPECT_TRUE(launcher.Exited(5000, code)) << "the click on button 2 was lost";
}

// Whether window a stands above window b among the top-level windows of this desktop.
bool Above(HWND a, HWND b) {
  for (HWND window = GetTopWindow(nullptr); window != nullptr;
       window = GetWindow(window, GW_HWNDNEXT)) {
    if (window == a) return true;
    if (window == b) return false;
  }
  return false;
}

// The first window in the order of this desktop's top-level windows that is not top-most.
HWND FirstNotTopMost() {
  for (HWND window = GetTopWindow(nullptr); window != nullptr;
       window = GetWindow(window, GW_HWNDNEXT)) {
    if ((GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) == 0) return window;
  }
  return nullptr;
}

// At each moment from the start to after a second command, a window raised as a click on it
// would raise it comes above every window that is not top-most, and the launcher's stays above
// it: the program's window during the wait, a window of the test's own otherwise.
TEST_F(BothLauncherUiTest, TheWindowStaysTopMostForAsLongAsItIsOpen) {
  InstallTarget();
  // The program runs until the test closes its window.
  ScopedVariable sleep(L"HELPER_SLEEP_MS", nullptr);
  ui::Launcher launcher;
  const HWND form = launcher.Form();
  ASSERT_NE(form, nullptr);
  const HWND plain = CreateWindowExW(0, L"STATIC", L"plain", WS_OVERLAPPED | WS_VISIBLE, 0, 300,
                                     200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(plain, nullptr);
  HWND program = nullptr;
  const auto runProgram = [&] {
    ui::Click(ui::Children(form, L"Button").at(0), [&] { return !IsWindowEnabled(form); });
    // A windowed program takes seconds to start under Wine.
    const bool shown = ui::WaitUntil(
        [&] {
          program = FindWindowW(L"LauncherStandIn", nullptr);
          return program != nullptr && IsWindowVisible(program);
        },
        30000);
    EXPECT_TRUE(shown) << "the program's window did not show";
    EXPECT_FALSE(IsWindowEnabled(form)) << "the wait is over";
    return shown ? program : nullptr;
  };
  const auto endProgram = [&] {
    PostMessageW(program, WM_CLOSE, 0, 0);
    const HWND box = launcher.Box();
    EXPECT_NE(box, nullptr);
    if (box == nullptr) return HWND{};
    EXPECT_EQ(ui::BoxText(box), kEnded);
    DismissAndExpectActiveWindow(launcher, box);
    return plain;
  };
  const struct {
    const char* name;
    std::function<HWND()> reach;  // the window to raise then, or none where it was not reached
  } moments[] = {
      {"idle", [&] { return plain; }},        {"during the wait", runProgram},
      {"after the box", endProgram},          {"during a second command", runProgram},
      {"after a second command", endProgram},
  };
  for (const auto& moment : moments) {
    SCOPED_TRACE(moment.name);
    const HWND raised = moment.reach();
    if (raised == nullptr) break;
    SetForegroundWindow(raised);
    SetWindowPos(raised, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(ui::WaitUntil([&] { return FirstNotTopMost() == raised; }, 2000))
        << "the raised window is not above the others, so the order read does not follow a raise";
    EXPECT_NE(GetWindowLongW(form, GWL_EXSTYLE) & WS_EX_TOPMOST, 0) << "the window is not top-most";
    EXPECT_TRUE(Above(form, raised)) << "the raised window stands above the launcher's";
  }
  DestroyWindow(plain);
}

// The two texts of the box in the exe that ships; which exit codes give which text is the start
// command's (start_command_test.cpp).
struct ResultCase {
  const char* name;
  bool installed;
  const std::wstring& text;
};

class BothResultTest : public BothLauncherUiTest, public testing::WithParamInterface<ResultCase> {};

TEST_P(BothResultTest, BoxSaysHowTheProgramEndedAndTheWindowIsActiveAfterIt) {
  if (GetParam().installed) InstallTarget();
  ui::Launcher launcher;
  const HWND form = launcher.Form();
  ASSERT_NE(form, nullptr);
  ui::Click(ui::Children(form, L"Button").at(0), [&] { return !IsWindowEnabled(form); });
  const HWND box = launcher.Box();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(ui::TextOf(box), L"結果");
  EXPECT_EQ(ui::BoxText(box), GetParam().text);
  EXPECT_EQ(GetWindow(box, GW_OWNER), form) << "the box is not the window's own, over it";
  EXPECT_FALSE(IsWindowEnabled(form));
  DismissAndExpectActiveWindow(launcher, box);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, BothResultTest,
                         testing::Values(ResultCase{"ProgramEnded", true, kEnded},
                                         ResultCase{"NoProgram", false, kFailed}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BothLauncherUiTest, EnterRightAfterStartUpRunsTheCommand) {
  ui::Launcher launcher;
  const HWND form = launcher.Form();
  ASSERT_NE(form, nullptr);
  ui::PressKey(form, VK_RETURN);
  const double keyAt = test::Now();
  const HWND box = launcher.Box();
  ASSERT_NE(box, nullptr);
  const double shown = test::Now() - keyAt;
  test::Timed("ui.enter-to-box", shown, kKeyEffectMilliseconds);
  EXPECT_LE(shown, kKeyEffectMilliseconds)
      << "Enter took longer to show than EscapeDoesNothing watches for a key's effect";
  EXPECT_EQ(ui::BoxText(box), kFailed);
}

TEST_F(BothLauncherUiTest, EscapeDoesNothing) {
  InstallTarget();
  ui::Launcher launcher;
  const HWND form = launcher.Form();
  ASSERT_NE(form, nullptr);
  ui::PressKey(form, VK_ESCAPE);
  // Watched as long as a key that acts takes to show: the command would disable the window at
  // once and show a box, a close would end the launcher.
  DWORD code = 0;
  const bool acted = ui::WaitUntil(
      [&] {
        return !IsWindowEnabled(form) || launcher.Box(0) != nullptr || launcher.Exited(0, code);
      },
      kKeyEffectMilliseconds);
  EXPECT_FALSE(acted) << "Esc acted: enabled " << IsWindowEnabled(form) << ", box "
                      << launcher.Box(0) << ", ended " << launcher.Exited(0, code);
  EXPECT_EQ(Starts(), 0);
  // The same key, sent the same way to a window that shows what it gets, arrives.
  ui::KeyWindow keys;
  ui::PressKey(keys.Handle(), VK_ESCAPE);
  EXPECT_TRUE(keys.Got(VK_ESCAPE)) << "the key was lost";
  // And a key that closes the launcher shows within the time watched above.
  PressAltF4(form);
  EXPECT_TRUE(EndedAfterKey(launcher, "ui.alt-f4-to-exit-with-teardown", test::Now()))
      << "Alt+F4 took longer to end the launcher than Esc was watched";
}

// The ways a user closes the launcher, each ending it with exit code 0.
struct CloseCase {
  const char* name;
  void (*close)(HWND form);
};

// The effect of a click that closes the window: the window has gone.
std::function<bool()> Gone(HWND form) {
  return [form] { return !IsWindow(form); };
}

class BothCloseTest : public BothLauncherUiTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(BothCloseTest, EndsTheProgramWithExitCodeZero) {
  ui::Launcher launcher;
  const HWND form = launcher.Form();
  ASSERT_NE(form, nullptr);
  GetParam().close(form);
  DWORD code = 1;
  ASSERT_TRUE(launcher.Exited(5000, code));
  EXPECT_EQ(code, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, BothCloseTest,
    testing::Values(
        CloseCase{"Button2",
                  [](HWND form) { ui::Click(ui::Children(form, L"Button").at(1), Gone(form)); }},
        CloseCase{"TabThenSpace",
                  [](HWND form) {
                    ui::PressKey(form, VK_TAB);
                    const HWND button2 = ui::Children(form, L"Button").at(1);
                    EXPECT_TRUE(ui::WaitUntil([&] { return ui::FocusOf(form) == button2; }));
                    ui::PressKey(form, VK_SPACE);
                  }},
        CloseCase{"CloseBox",
                  [](HWND form) {
                    // The close box is where the frame says it is: search the
                    // caption from the right.
                    RECT r{};
                    GetWindowRect(form, &r);
                    const int y =
                        r.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
                    for (int x = r.right - 1; x > r.left; --x) {
                      if (SendMessageW(form, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE) {
                        // The frame takes the capture while it tracks a press on the box.
                        ui::Click(form, {x - 4, y}, Gone(form));
                        return;
                      }
                    }
                    ADD_FAILURE() << "no close box";
                  }},
        CloseCase{"AltF4", PressAltF4}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
