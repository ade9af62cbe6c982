// The UI driver's proof of a press, against push buttons of this test's own: the other UI tests
// believe what it says of the launcher's buttons.
#include "tests/support/ui_driver.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// What the test's button does with a press.
enum class Presses {
  Taken,
  FirstSwallowed,         // the first never reaches the button
  AllSwallowed,           // it never goes down
  ReleasedWithoutAClick,  // it goes down, and a release lets it up without clicking
};

Presses presses = Presses::Taken;
std::atomic<int> swallowedPresses{0};
std::atomic<int> clicks{0};
WNDPROC buttonProc = nullptr;

// The test's button: a push button that does not see the presses it is to swallow, so that it
// neither goes down nor takes the capture nor clicks, or that does not see the release.
LRESULT CALLBACK TestButton(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const bool swallow = presses == Presses::AllSwallowed ||
                       (presses == Presses::FirstSwallowed && swallowedPresses == 0);
  if ((message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) && swallow) {
    ++swallowedPresses;
    return 0;
  }
  if (message == WM_LBUTTONUP && presses == Presses::ReleasedWithoutAClick) {
    SendMessageW(window, BM_SETSTATE, FALSE, 0);
    ReleaseCapture();
    return 0;
  }
  return CallWindowProcW(buttonProc, window, message, wParam, lParam);
}

// The button's window: counts its clicks.
LRESULT CALLBACK ButtonWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) ++clicks;
  return DefWindowProcW(window, message, wParam, lParam);
}

// A window with the test's button, made on this test's desktop and served by a thread of its own
// while the driver waits in the test's thread.
class ButtonThread {
 public:
  explicit ButtonThread(Presses buttonPresses) {
    presses = buttonPresses;
    swallowedPresses = 0;
    clicks = 0;
    const HDESK desktop = GetThreadDesktop(GetCurrentThreadId());
    const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, desktop, ready] {
      SetThreadDesktop(desktop);
      threadId_ = GetCurrentThreadId();
      WNDCLASSW windowClass{};
      windowClass.lpfnWndProc = ButtonWindow;
      windowClass.hInstance = GetModuleHandleW(nullptr);
      windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
      windowClass.lpszClassName = L"DriverTestWindow";
      RegisterClassW(&windowClass);
      window_ = CreateWindowExW(0, windowClass.lpszClassName, L"driver test",
                                WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 100, 100, 300, 150,
                                nullptr, nullptr, windowClass.hInstance, nullptr);
      button_ = CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 40, 30,
                                120, 40, window_, nullptr, windowClass.hInstance, nullptr);
      buttonProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(button_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TestButton)));
      SetForegroundWindow(window_);
      SetEvent(ready);
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      DestroyWindow(window_);
    });
    WaitForSingleObject(ready, 10000);
    CloseHandle(ready);
  }
  ButtonThread(const ButtonThread&) = delete;
  ButtonThread& operator=(const ButtonThread&) = delete;
  ~ButtonThread() {
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }

  HWND Button() const { return button_; }

 private:
  std::thread thread_;
  DWORD threadId_ = 0;
  HWND window_ = nullptr, button_ = nullptr;
};

TEST(UiDriverTest, PushedOnlyWhileTheButtonIsDown) {
  const HWND button = CreateWindowExW(0, L"BUTTON", L"OK", WS_POPUP | BS_PUSHBUTTON, 0, 0, 80, 30,
                                      nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(ui::Pushed(button)) << "an idle button";
  SendMessageW(button, BM_SETSTATE, TRUE, 0);
  EXPECT_TRUE(ui::Pushed(button)) << "a button held down";
  DestroyWindow(button);
  EXPECT_FALSE(ui::Pushed(button)) << "a window that is gone";
}

struct ButtonCase {
  const char* name;
  Presses presses;
  int clicks;        // that the button sees
  int swallowed;     // presses that it never saw; -1: more than one
  bool clickIsLost;  // the driver says so
};

class UiDriverClickTest : public testing::TestWithParam<ButtonCase> {};

TEST_P(UiDriverClickTest, ClicksUntilTheButtonTakesThePressOrSaysItLost) {
  const ButtonCase& c = GetParam();
  ButtonThread window(c.presses);
  ASSERT_NE(window.Button(), nullptr);
  const auto clicked = [] { return clicks > 0; };
  if (c.clickIsLost) {
    EXPECT_NONFATAL_FAILURE(ui::Click(window.Button(), clicked), "the window took no click");
  } else {
    ui::Click(window.Button(), clicked);
  }
  EXPECT_EQ(clicks, c.clicks);
  if (c.swallowed >= 0) {
    EXPECT_EQ(swallowedPresses, c.swallowed);
  } else {
    EXPECT_GT(swallowedPresses, 1) << "the press was not sent again";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, UiDriverClickTest,
    testing::Values(ButtonCase{"TakesThePress", Presses::Taken, 1, 0, false},
                    ButtonCase{"LosesTheFirstPress", Presses::FirstSwallowed, 1, 1, false},
                    ButtonCase{"NeverGoesDown", Presses::AllSwallowed, 0, -1, true},
                    ButtonCase{"NeverClicks", Presses::ReleasedWithoutAClick, 0, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
