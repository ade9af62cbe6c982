#include "tests/support/ui_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/support/test_support.h"
#include "tests/support/timed.h"

namespace ui {

// How long a move of the cursor, or a change of the foreground window, is given to show.
constexpr DWORD kShowMilliseconds = 2000;

void EnterOwnDesktop(int width, int height) {
  // Wine makes a virtual desktop for every new desktop, of the size its registry names.
  const std::wstring name = L"launcher-ui-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring size = std::to_wstring(width) + L"x" + std::to_wstring(height);
  HKEY desktops = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Explorer\\Desktops", 0, nullptr, 0,
                      KEY_SET_VALUE, nullptr, &desktops, nullptr) == ERROR_SUCCESS) {
    RegSetValueExW(desktops, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(size.c_str()),
                   static_cast<DWORD>((size.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(desktops);
  }
  const HDESK desktop = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  if (desktop == nullptr || !SetThreadDesktop(desktop)) {
    ADD_FAILURE() << "no desktop of its own";
    return;
  }
  // The desktop comes up once a window is made on it: Wine starts a program that shows it, and
  // input sent before it is there goes astray. It is there when the screen has its new size.
  const HWND probe =
      CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (!WaitUntil([&] {
        return GetSystemMetrics(SM_CXSCREEN) == width && GetSystemMetrics(SM_CYSCREEN) == height;
      })) {
    ADD_FAILURE() << "the desktop did not come up";
  }
  Sleep(200);
  DestroyWindow(probe);
}

std::wstring DesktopName() {
  wchar_t name[256] = L"";
  GetUserObjectInformationW(GetThreadDesktop(GetCurrentThreadId()), UOI_NAME, name, sizeof name,
                            nullptr);
  return name;
}

Launcher::Launcher(bool inheritHandles) {
  Start(test::LauncherPath(), nullptr, inheritHandles);
}

Launcher::Launcher(const std::wstring& exe, const std::wstring& currentFolder) {
  Start(exe, currentFolder.c_str(), false);
}

void Launcher::Start(const std::wstring& exe, const wchar_t* currentFolder, bool inheritHandles) {
  std::wstring commandLine = L"\"" + exe + L"\"";
  std::wstring desktop = DesktopName();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.lpDesktop = desktop.data();
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, inheritHandles ? TRUE : FALSE,
                      0, nullptr, currentFolder, &startup, &process_)) {
    ADD_FAILURE() << "the launcher did not start: " << GetLastError();
  }
}

Launcher::~Launcher() {
  if (process_.hProcess == nullptr) return;
  if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, 5000);
  }
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

namespace {

struct WindowSearch {
  DWORD processId;
  const wchar_t* className;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<WindowSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || !IsWindowVisible(window) ||
      ClassOf(window) != search->className) {
    return TRUE;
  }
  search->found = window;
  return FALSE;
}

}  // namespace

HWND Launcher::TopWindow(const wchar_t* className) const {
  WindowSearch search{process_.dwProcessId, className, nullptr};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND Launcher::Form() {
  if (form_ == nullptr && WaitUntil([this] { return (form_ = TopWindow(L"TForm1")) != nullptr; })) {
    // Input sent before the new window has been activated was seen to go astray now and then.
    WaitUntil([this] { return GetForegroundWindow() == form_; }, kShowMilliseconds);
  }
  return form_;
}

HWND Launcher::Box(DWORD milliseconds) const {
  HWND box = nullptr;
  WaitUntil([&] { return (box = TopWindow(L"#32770")) != nullptr; }, milliseconds);
  return box;
}

bool Launcher::Exited(DWORD milliseconds, DWORD& exitCode) const {
  if (WaitForSingleObject(process_.hProcess, milliseconds) != WAIT_OBJECT_0) return false;
  return GetExitCodeProcess(process_.hProcess, &exitCode) != FALSE;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256];
  return std::wstring(name, static_cast<size_t>(GetClassNameW(window, name, 256)));
}

std::wstring TextOf(HWND window) {
  wchar_t text[1024];
  // WM_GETTEXT with a time-out: the window may belong to a busy process.
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text),
                           SMTO_ABORTIFHUNG, 2000, &length)) {
    return L"";
  }
  return std::wstring(text, length);
}

std::vector<HWND> Children(HWND parent, const wchar_t* className) {
  std::vector<HWND> found;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (ClassOf(child) == className) found.push_back(child);
  }
  return found;
}

namespace {

BOOL CALLBACK AddWindow(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

}  // namespace

std::vector<HWND> ThreadWindows(DWORD threadId) {
  std::vector<HWND> found;
  const WNDENUMPROC add = AddWindow;
  EnumThreadWindows(threadId, add, reinterpret_cast<LPARAM>(&found));
  const size_t topLevel = found.size();
  for (size_t i = 0; i < topLevel; ++i)
    EnumChildWindows(found[i], add, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::wstring BoxText(HWND box) {
  // A message box shows its text in a static control with the identifier 0xFFFF.
  return TextOf(GetDlgItem(box, 0xFFFF));
}

HWND FocusOf(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
  return info.hwndFocus;
}

namespace {

// Mouse input at a point of the screen: a move there, with the button flags given. A press or a
// release that carries its own place goes there even when Wine, under load, has moved the cursor
// back on a late report of an earlier position.
void MouseAt(POINT screen, DWORD buttonFlags) {
  // Absolute mouse coordinates run from 0 to 65535 across the primary screen.
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = static_cast<LONG>((screen.x * 65536LL + width - 1) / width);
  input.mi.dy = static_cast<LONG>((screen.y * 65536LL + height - 1) / height);
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | buttonFlags;
  SendInput(1, &input, sizeof input);
}

// Moves the cursor to a point of the screen and waits until it is there.
void MoveTo(POINT screen) {
  const double start = test::Now();
  MouseAt(screen, 0);
  POINT at{};
  const bool arrived = WaitUntil(
      [&] {
        GetCursorPos(&at);
        return at.x == screen.x && at.y == screen.y;
      },
      kShowMilliseconds);
  if (arrived) test::Timed("driver.cursor-moved", test::Now() - start, kShowMilliseconds);
  EXPECT_TRUE(arrived) << "the cursor went to " << at.x << "," << at.y << ", not " << screen.x
                       << "," << screen.y;
}

// Whether window has the mouse capture in its thread; false once it has gone.
bool HasCapture(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  const DWORD thread = GetWindowThreadProcessId(window, nullptr);
  return thread != 0 && GetGUIThreadInfo(thread, &info) && info.hwndCapture == window;
}

}  // namespace

POINT Middle(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void ClickAt(POINT screen) {
  MoveTo(screen);
  MouseAt(screen, MOUSEEVENTF_LEFTDOWN);
  Sleep(50);  // held for a moment, as a hand does
  MouseAt(screen, MOUSEEVENTF_LEFTUP);
}

void ClickInTurn(const std::vector<HWND>& buttons, int clicks) {
  for (int i = 0; i < clicks; ++i)
    ClickAt(Middle(buttons[static_cast<size_t>(i) % buttons.size()]));
}

namespace {

// Under load Wine now and then hands a press to whatever was under the cursor a moment before,
// or takes an input late: each half of a click is given this long to show, and this many tries.
constexpr int kTries = 5;
constexpr DWORD kArrivalMilliseconds = 2000;

}  // namespace

bool Pushed(HWND button) {
  DWORD_PTR state = 0;
  return SendMessageTimeoutW(button, BM_GETSTATE, 0, 0, SMTO_ABORTIFHUNG, 1000, &state) &&
         (state & BST_PUSHED) != 0;
}

namespace {

// Presses at screen until pressed is true, then releases until clicked is true. A release that
// ended the press (released) without the click's effect is followed by a new click; one that
// did not end it is sent again.
void ClickUntil(POINT screen, const std::function<bool()>& pressed,
                const std::function<bool()>& released, const std::function<bool()>& clicked) {
  for (int press = 1; press <= kTries; ++press) {
    MoveTo(screen);
    double sent = test::Now();
    MouseAt(screen, MOUSEEVENTF_LEFTDOWN);
    // The effect of a click that was taken late makes a new one needless.
    if (!WaitUntil([&] { return pressed() || clicked(); }, kArrivalMilliseconds)) {
      MouseAt(screen, MOUSEEVENTF_LEFTUP);
      std::printf("click: press %d not taken\n", press);
      continue;
    }
    test::Timed("driver.press-shown", test::Now() - sent, kArrivalMilliseconds);
    bool ended = false;
    for (int release = 1; release <= kTries && !ended; ++release) {
      sent = test::Now();
      MouseAt(screen, MOUSEEVENTF_LEFTUP);
      ended = WaitUntil([&] { return clicked() || released(); }, kArrivalMilliseconds);
      if (!ended) std::printf("click: release %d not taken\n", release);
    }
    if (ended) test::Timed("driver.release-shown", test::Now() - sent, kArrivalMilliseconds);
    // A window that still holds the press would take no new one.
    if (!ended) break;
    if (WaitUntil(clicked, kArrivalMilliseconds)) return;
    std::printf("click: press %d ended without the click\n", press);
  }
  ADD_FAILURE() << "the window took no click";
}

}  // namespace

void Click(HWND button, const std::function<bool()>& clicked) {
  ClickUntil(
      Middle(button), [&] { return Pushed(button); },
      [&] { return !Pushed(button) && !HasCapture(button); }, clicked);
}

void Click(HWND window, POINT screen, const std::function<bool()>& clicked) {
  ClickUntil(
      screen, [&] { return HasCapture(window); }, [&] { return !HasCapture(window); }, clicked);
}

void PressKey(HWND window, WORD key, WORD held) {
  const double start = test::Now();
  SetForegroundWindow(window);
  const bool foreground =
      WaitUntil([&] { return GetForegroundWindow() == window; }, kShowMilliseconds);
  EXPECT_TRUE(foreground) << "the window did not come to the foreground for the key";
  if (foreground) test::Timed("driver.foreground", test::Now() - start, kShowMilliseconds);
  std::vector<INPUT> press;
  const auto add = [&](WORD vk, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = flags;
    press.push_back(input);
  };
  if (held != 0) add(held, 0);
  add(key, 0);
  add(key, KEYEVENTF_KEYUP);
  if (held != 0) add(held, KEYEVENTF_KEYUP);
  SendInput(static_cast<UINT>(press.size()), press.data(), sizeof press[0]);
}

KeyWindow::KeyWindow() {
  static const ATOM windowClass = [] {
    WNDCLASSW c{};
    c.lpfnWndProc = Proc;
    c.hInstance = GetModuleHandleW(nullptr);
    c.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    c.lpszClassName = L"KeyWindow";
    return RegisterClassW(&c);
  }();
  window_ = CreateWindowExW(0, MAKEINTATOM(windowClass), L"keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                            0, 0, 240, 120, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (window_ == nullptr) ADD_FAILURE() << "no key window: " << GetLastError();
}

KeyWindow::~KeyWindow() {
  if (window_ != nullptr) DestroyWindow(window_);
}

LRESULT CALLBACK KeyWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    SetWindowLongPtrW(
        window, GWLP_USERDATA,
        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
  }
  auto* self = reinterpret_cast<KeyWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr && (message == WM_KEYDOWN || message == WM_KEYUP)) {
    self->keys_.emplace_back(message, wParam);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool KeyWindow::Got(WORD key, DWORD milliseconds) {
  const auto had = [&](UINT message) {
    return std::find(keys_.begin(), keys_.end(), std::pair<UINT, WPARAM>(message, key)) !=
           keys_.end();
  };
  return WaitUntil(
      [&] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
          TranslateMessage(&msg);
          DispatchMessageW(&msg);
        }
        return had(WM_KEYDOWN) && had(WM_KEYUP);
      },
      milliseconds);
}

}  // namespace ui
