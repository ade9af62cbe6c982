// The tests' child process and the spreadsheet program's stand-in, console or (HELPER_WINDOW) GUI:
// it takes no arguments, but the HELPER_ variables that docs/testing.md lists.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "tests/support/utf8.h"

namespace {

std::wstring Variable(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD length = GetEnvironmentVariableW(name, value, 4096);
  return length > 0 && length < 4096 ? std::wstring(value, length) : std::wstring();
}

void Line(FILE* report, const char* key, const std::wstring& value) {
  std::fprintf(report, "%s=%s\n", key, test::Utf8(value).c_str());
}

void Line(FILE* report, const char* key, unsigned long value) {
  std::fprintf(report, "%s=%lu\n", key, value);
}

void Report(const std::wstring& path) {
  FILE* report = _wfopen(path.c_str(), L"w");
  if (report == nullptr) return;
  STARTUPINFOW startup{};
  GetStartupInfoW(&startup);
  Line(report, "command_line", GetCommandLineW());
  // Which copy ran, whatever the command line says: Wine re-quotes it.
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  Line(report, "module", std::wstring(self, length < MAX_PATH ? length : 0));
  Line(report, "startup_flags", startup.dwFlags);
  Line(report, "show_window", startup.wShowWindow);
  wchar_t folder[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, folder);
  Line(report, "current_directory", folder);
  Line(report, "probe", Variable(L"HELPER_PROBE"));
  // A console of its own lists this process alone.
  DWORD processes[8];
  Line(report, "console_processes", GetConsoleProcessList(processes, 8));
  Line(report, "console_window", GetConsoleWindow() != nullptr ? 1 : 0);
  const std::wstring handle = Variable(L"HELPER_HANDLE");
  if (!handle.empty()) {
    const HANDLE value = reinterpret_cast<HANDLE>(std::wcstoul(handle.c_str(), nullptr, 0));
    DWORD flags = 0;
    Line(report, "handle_valid", GetHandleInformation(value, &flags) ? 1 : 0);
  }
  std::fclose(report);
}

void CountStart(const std::wstring& path) {
  FILE* starts = _wfopen(path.c_str(), L"a");
  if (starts == nullptr) return;
  std::fprintf(starts, "%lu\n", GetCurrentProcessId());
  std::fclose(starts);
}

// A copy of this program in this process's console, given no handle of this process's.
void StartGrandchild(const std::wstring& sleepMilliseconds) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  SetEnvironmentVariableW(L"HELPER_GRANDCHILD", nullptr);
  SetEnvironmentVariableW(L"HELPER_REPORT", nullptr);
  SetEnvironmentVariableW(L"HELPER_CRASH", nullptr);
  SetEnvironmentVariableW(L"HELPER_ENDS", nullptr);
  SetEnvironmentVariableW(L"HELPER_SLEEP_MS", sleepMilliseconds.c_str());
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION grandchild{};
  if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &grandchild)) {
    CloseHandle(grandchild.hThread);
    CloseHandle(grandchild.hProcess);
  }
}

// The moment this process ends, as it sees it: the start of the interval to the launcher's box.
void StampEnd(const std::wstring& path) {
  FILE* ends = _wfopen(path.c_str(), L"a");
  if (ends == nullptr) return;
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  std::fprintf(ends, "%lld\n", static_cast<long long>(counter.QuadPart));
  std::fclose(ends);
}

// A write through a null pointer that the compiler cannot see coming: a real page fault.
void Crash() {
  volatile UINT_PTR address = 0;
  *reinterpret_cast<volatile int*>(address) = 1;
}

#ifdef HELPER_WINDOW
constexpr UINT_PTR kEndTimer = 1;

LRESULT CALLBACK StandInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      DestroyWindow(window);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = BeginPaint(window, &paint);
      RECT text;
      GetClientRect(window, &text);
      InflateRect(&text, -16, -16);
      SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
      SetBkMode(dc, TRANSPARENT);
      DrawTextW(dc, L"表計算ソフトの代役です。\nこのウィンドウを閉じると終了します。", -1, &text,
                DT_WORDBREAK);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A window the user closes, shown as the starting program asked; or closed by itself after
// sleepMilliseconds, when given.
void RunWindow(const std::wstring& sleepMilliseconds) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = StandInProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  wc.lpszClassName = L"LauncherStandIn";
  RegisterClassW(&wc);
  const HWND window =
      CreateWindowExW(0, wc.lpszClassName, L"EXCEL.EXE（代役）", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                      CW_USEDEFAULT, 360, 160, nullptr, nullptr, wc.hInstance, nullptr);
  ShowWindow(window, SW_SHOWDEFAULT);
  if (!sleepMilliseconds.empty()) {
    SetTimer(window, kEndTimer, std::wcstoul(sleepMilliseconds.c_str(), nullptr, 0), nullptr);
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}
#endif

}  // namespace

int wmain() {
  const std::wstring starts = Variable(L"HELPER_STARTS");
  if (!starts.empty()) CountStart(starts);
  const std::wstring report = Variable(L"HELPER_REPORT");
  if (!report.empty()) Report(report);
  const std::wstring sleep = Variable(L"HELPER_SLEEP_MS");
  const std::wstring code = Variable(L"HELPER_EXIT_CODE");
  const bool crash = Variable(L"HELPER_CRASH") == L"1";
  const std::wstring ends = Variable(L"HELPER_ENDS");
  const std::wstring grandchild = Variable(L"HELPER_GRANDCHILD");
  if (!grandchild.empty()) StartGrandchild(grandchild);
#ifdef HELPER_WINDOW
  RunWindow(sleep);
#else
  if (!sleep.empty()) Sleep(std::wcstoul(sleep.c_str(), nullptr, 0));
#endif
  if (!ends.empty()) StampEnd(ends);
  if (crash) Crash();
  ExitProcess(code.empty() ? 0 : std::wcstoul(code.c_str(), nullptr, 0));
}
