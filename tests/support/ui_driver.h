// Drives the real launcher from outside, through the Win32 API, as a user would: a desktop of
// its own, mouse and keyboard input, and the launcher's windows found by class and process.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ui {

// Puts this process on a new virtual desktop of the given size, with window frames drawn and
// input that goes only to it. Call before this process makes any window.
void EnterOwnDesktop(int width, int height);
// The name of this thread's desktop, for STARTUPINFOW::lpDesktop.
std::wstring DesktopName();

// How often WaitUntil asks: by default every 10 ms; every millisecond for timings finer than that.
constexpr DWORD kPollMilliseconds = 10;
constexpr DWORD kFinePollMilliseconds = 1;

// Calls done every step until it is true or milliseconds have passed; returns its last answer.
template <class Done>
bool WaitUntil(Done done, DWORD milliseconds = 10000, DWORD step = kPollMilliseconds) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (done()) return true;
    if (GetTickCount() - start > milliseconds) return false;
    Sleep(step);
  }
}

// The launcher exe of this build, started on this desktop with this process's environment and
// current folder; with inheritHandles, it also gets every inheritable handle of this process's.
class Launcher {
 public:
  explicit Launcher(bool inheritHandles = false);
  // The exe given, with the current folder given, and no handles inherited.
  Launcher(const std::wstring& exe, const std::wstring& currentFolder);
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;
  // Ends the launcher if it still runs.
  ~Launcher();

  // The main window, once it is visible; nullptr after 10 s without it.
  HWND Form();
  // The launcher's visible message box, waited for up to milliseconds; nullptr without one.
  HWND Box(DWORD milliseconds = 10000) const;
  // Waits for the process to end; true with its exit code when it did.
  bool Exited(DWORD milliseconds, DWORD& exitCode) const;
  DWORD ProcessId() const { return process_.dwProcessId; }
  // The thread that makes its windows.
  DWORD ThreadId() const { return process_.dwThreadId; }
  HANDLE Process() const { return process_.hProcess; }

 private:
  void Start(const std::wstring& exe, const wchar_t* currentFolder, bool inheritHandles);
  HWND TopWindow(const wchar_t* className) const;

  PROCESS_INFORMATION process_{};
  HWND form_ = nullptr;
};

std::wstring ClassOf(HWND window);
std::wstring TextOf(HWND window);
// The child windows of parent that are of the given class, in Z order (which is tab order).
std::vector<HWND> Children(HWND parent, const wchar_t* className);
// Every window of the thread: its top-level windows, hidden ones too, and all their descendants.
std::vector<HWND> ThreadWindows(DWORD threadId);
// The text that a message box shows.
std::wstring BoxText(HWND box);
// The window that has the keyboard focus in the thread that owns window.
HWND FocusOf(HWND window);

// Whether a push button is held down with the cursor on it (BM_GETSTATE); false when it does not
// answer.
bool Pushed(HWND button);
// The middle of a window, on the screen.
POINT Middle(HWND window);
// A real click at the middle of a push button of an enabled window, each half sent again until
// it provably arrived (docs/testing.md): the press until BM_GETSTATE shows it pushed, the release
// until clicked, which tells that the click had its effect, is true.
void Click(HWND button, const std::function<bool()>& clicked);
// The same at a point of a window that takes the mouse capture while it tracks a press, as the
// frame does for its caption buttons, which have no state to ask: the press is sent again until
// window has the capture.
void Click(HWND window, POINT screen, const std::function<bool()>& clicked);
// A real click at a point, sent once: for a window that must not take it. The test shows that
// the same call reaches a window there that takes clicks.
void ClickAt(POINT screen);
// Real clicks at the middle of each of buttons in turn, clicks in all, each sent once (ClickAt):
// for the buttons of a disabled window; the same call once it is enabled shows that they arrive.
void ClickInTurn(const std::vector<HWND>& buttons, int clicks);
// Real keyboard input to the foreground window, made window first: key, with held (such as
// VK_MENU) down around it unless held is 0.
void PressKey(HWND window, WORD key, WORD held = 0);

// A window of this process's own that keeps the keys it gets, while Got serves this thread's
// messages: it shows that a key which must do nothing elsewhere arrives when sent the same way.
class KeyWindow {
 public:
  KeyWindow();
  KeyWindow(const KeyWindow&) = delete;
  KeyWindow& operator=(const KeyWindow&) = delete;
  ~KeyWindow();

  HWND Handle() const { return window_; }
  // Serves this thread's messages until key has gone down and up on the window; false when
  // milliseconds passed without it.
  bool Got(WORD key, DWORD milliseconds = 2000);

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
  std::vector<std::pair<UINT, WPARAM>> keys_;  // WM_KEYDOWN or WM_KEYUP, and the key
};

}  // namespace ui
