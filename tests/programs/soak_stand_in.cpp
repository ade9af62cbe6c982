// The launcher with a leak, for the short soak to catch: the launcher's own entry point
// (app/main.cpp, start-up protection included) and a hook on this thread's messages that, at each
// press of Button 1 by message (BM_CLICK, as the soak presses it), keeps one more handle (an
// event, never closed); built with SOAK_KEEPS_WINDOW, one more hidden window; built with
// SOAK_KEEPS_ONE_WINDOW, one hidden window at the press that SOAK_KEEP_AT counts (1 the first),
// and nothing at the others. A hook rather than a wrapped OnClick, so that the entry point is
// the launcher's and nothing of it is copied here: it is set before wWinMain, with no form yet.
#include <windows.h>

#include <cwchar>

#include "app/main_window.h"

namespace {

int presses = 0;

void Keep() {
  ++presses;
#if defined(SOAK_KEEPS_WINDOW) || defined(SOAK_KEEPS_ONE_WINDOW)
#if defined(SOAK_KEEPS_ONE_WINDOW)
  wchar_t at[16];
  const DWORD length = GetEnvironmentVariableW(L"SOAK_KEEP_AT", at, 16);
  if (length == 0 || length >= 16 || std::wcstol(at, nullptr, 10) != presses) return;
#endif
  CreateWindowExW(0, L"STATIC", L"kept", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
#else
  CreateEventW(nullptr, TRUE, FALSE, nullptr);
#endif
}

// Runs as the message is taken from the queue (PM_REMOVE), before it is dispatched.
LRESULT CALLBACK KeepAtPress(int code, WPARAM removed, LPARAM message) {
  const MSG* taken = reinterpret_cast<const MSG*>(message);
  if (code == HC_ACTION && removed == PM_REMOVE && taken->message == BM_CLICK && Form1 != nullptr &&
      Form1->Button1 != nullptr && taken->hwnd == Form1->Button1->Handle()) {
    Keep();
  }
  return CallNextHookEx(nullptr, code, removed, message);
}

const HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, KeepAtPress, nullptr, GetCurrentThreadId());

}  // namespace
