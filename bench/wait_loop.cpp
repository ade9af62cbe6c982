// The floor of the launcher's wait: the launcher's window (plain_window.h) whose Button 1 starts
// the program the launcher starts, found the same way (app/target_path.h), and waits for it with
// the launcher's wait loop and nothing around it: WaitForSingleObject in the launcher's slices
// and, after each one that timed out, one pass of a plain PeekMessage pump that empties the
// queue. Then it says in the launcher's result box, with its texts, flags and owner, that the
// program ended. What the launcher's wait costs above this program's is the launcher's own; the
// rest is the design's under this platform.
#include <windows.h>

#include "app/target_path.h"
#include "bench/plain_window.h"
#include "process/process_control.h"

namespace {

// Starts the program and waits for it to end; false when it could not be started.
bool StartAndWait() {
  // The path in quotes, as the launcher passes it; the expansion is written between them.
  wchar_t commandLine[MAX_PATH + 2] = L"\"";
  const DWORD needed = ExpandEnvironmentStringsW(kTargetPath, commandLine + 1, MAX_PATH);
  if (needed == 0 || needed > MAX_PATH) return false;
  lstrcatW(commandLine, L"\"");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE,
                      NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE, nullptr, nullptr, &startup,
                      &child)) {
    return false;
  }
  // A WM_QUIT that the pump takes is posted again once the wait is over, for the main loop.
  bool quit = false;
  WPARAM quitCode = 0;
  while (WaitForSingleObject(child.hProcess, WaitSliceMilliseconds) == WAIT_TIMEOUT) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = true;
        quitCode = msg.wParam;
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
  return true;
}

void Button1Click(HWND window) {
  EnableWindow(window, FALSE);
  const bool started = StartAndWait();
  // As in the launcher: the box opens over the window while it is still disabled, the window is
  // enabled once the box has closed, and it asks for the activation again, which a disabled owner
  // could not take back.
  MessageBoxW(window, started ? L"エクセルが終了しました" : L"エクセルを起動できませんでした",
              L"結果", MB_OK);
  EnableWindow(window, TRUE);
  SetForegroundWindow(window);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return RunPlainWindow(instance, Button1Click);
}
