#include "bench/programs.h"

#include "bench/clock.h"
#include "bench/host_proc.h"

// After windows.h, which it needs.
#include <psapi.h>

namespace {

constexpr int kResultBoxText = 0xFFFF;  // the control id of a message box's text

struct WindowQuery {
  DWORD processId;
  const wchar_t* className;  // nullptr: any class but a dialog's
  bool visible;
  HWND found = nullptr;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
  auto& q = *reinterpret_cast<WindowQuery*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != q.processId || (q.visible && !IsWindowVisible(window))) return TRUE;
  wchar_t name[64];
  GetClassNameW(window, name, 64);
  const bool dialog = lstrcmpW(name, L"#32770") == 0;
  if (q.className != nullptr ? lstrcmpW(name, q.className) != 0 : dialog) return TRUE;
  q.found = window;
  return FALSE;
}

}  // namespace

HWND VisibleWindowOf(DWORD processId, const wchar_t* className, bool visible) {
  WindowQuery query{processId, className, visible};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&query));
  return query.found;
}

namespace {

// The main window of a process once it is visible at its final place, the top-right corner.
HWND MainWindowInPlace(DWORD processId) {
  const HWND window = VisibleWindowOf(processId, nullptr);
  RECT r{};
  if (window == nullptr || !GetWindowRect(window, &r)) return nullptr;
  return r.right == GetSystemMetrics(SM_CXSCREEN) && r.top == 0 ? window : nullptr;
}

}  // namespace

void CheckWindow(const char* program, HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  wchar_t caption[32];
  GetWindowTextW(window, caption, 32);
  int buttons = 0;
  for (HWND b = FindWindowExW(window, nullptr, L"Button", nullptr); b != nullptr;
       b = FindWindowExW(window, b, L"Button", nullptr)) {
    ++buttons;
  }
  const bool topmost = (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  if (client.right != 334 || client.bottom != 112 || !topmost || buttons != 2 ||
      lstrcmpW(caption, L"Form1") != 0) {
    std::fprintf(stderr, "bench_driver: %s shows a %ldx%ld %s window with %d buttons\n", program,
                 client.right, client.bottom, topmost ? "top-most" : "normal", buttons);
  }
}

void ClickWithMouse(HWND button) {
  RECT r{};
  GetWindowRect(button, &r);
  SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  INPUT inputs[2]{};
  inputs[0].type = inputs[1].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  if (SendInput(2, inputs, sizeof(INPUT)) != 2) Fail("SendInput failed");
}

double FileBytes(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) Fail("no such file");
  return static_cast<double>((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) |
                             data.nFileSizeLow);
}

std::wstring EnvironmentWith(const std::wstring& programFiles) {
  std::wstring block;
  const wchar_t* all = GetEnvironmentStringsW();
  for (const wchar_t* v = all; *v != L'\0'; v += lstrlenW(v) + 1) {
    if (CompareStringOrdinal(v, 13, L"ProgramFiles=", 13, TRUE) != CSTR_EQUAL) {
      block.append(v, static_cast<size_t>(lstrlenW(v)) + 1);
    }
  }
  FreeEnvironmentStringsW(const_cast<wchar_t*>(all));
  block += L"ProgramFiles=" + programFiles + L'\0';
  return block;
}

Running Start(const std::wstring& exe, std::wstring& environment) {
  Running r;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  std::wstring commandLine = L"\"" + exe + L"\"";
  const double before = Now();
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup,
                      &r.process)) {
    Fail("CreateProcessW failed");
  }
  if (!PollFor([&] { return (r.window = MainWindowInPlace(r.process.dwProcessId)) != nullptr; },
               30000)) {
    Fail("no window at the top-right within 30 s");
  }
  r.startMs = Now() - before;
  r.linuxPid = LinuxPidOf(exe);
  if (r.linuxPid == 0) Fail("no Linux process found for the program");
  return r;
}

void Stop(Running& r) {
  PostMessageW(r.window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(r.process.hProcess, 10000) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "bench_driver: a program did not close; it is terminated\n");
    TerminateProcess(r.process.hProcess, 1);
    WaitForSingleObject(r.process.hProcess, 10000);
  }
  DWORD code = 0;
  GetExitCodeProcess(r.process.hProcess, &code);
  if (code != 0) std::fprintf(stderr, "bench_driver: a program exited with %lu\n", code);
  CloseHandle(r.process.hProcess);
  CloseHandle(r.process.hThread);
}

Memory ReadMemory(const Running& r) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(r.process.hProcess, &counters, sizeof counters)) {
    Fail("GetProcessMemoryInfo failed");
  }
  return {static_cast<double>(counters.PeakWorkingSetSize), LinuxPeakResident(r.linuxPid)};
}

Cpu ReadCpu(const Running& r) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(r.process.hProcess, &created, &exited, &kernel, &user)) {
    Fail("GetProcessTimes failed");
  }
  auto ms = [](FILETIME t) {
    return static_cast<double>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) /
           1e4;
  };
  return {ms(kernel) + ms(user), LinuxCpuMs(r.linuxPid), LinuxScheduledMs(r.linuxPid)};
}

Commands::Commands(Running& running, SharedStamps* shared, LONG slot)
    : r_(running), shared_(shared), slot_(slot), stamps_(&shared->slots[slot]) {
  button1_ = FindWindowExW(r_.window, nullptr, L"Button", nullptr);
  if (button1_ == nullptr) Fail("the program has no button");
}

void Commands::Click(DWORD childMs) {
  stamps_->runMilliseconds = static_cast<LONG>(childMs);
  InterlockedExchange(&stamps_->processId, 0);
  InterlockedExchange64(&stamps_->started, 0);
  InterlockedExchange64(&stamps_->ended, 0);
  InterlockedExchange(&shared_->nextSlot, slot_);
  // Two programs' windows may lie one over the other at the top-right: this one is put on top,
  // without activating it, so that the click reaches its button.
  SetWindowPos(r_.window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  RECT r{};
  GetWindowRect(button1_, &r);
  const POINT middle{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  if (!PollFor([&] { return WindowFromPoint(middle) == button1_; }, 5000)) {
    Fail("Button 1 is covered");
  }
  clickedMs_ = Now();
  ClickWithMouse(button1_);
  if (!PollFor([&] { return Read64(&stamps_->started) != 0; }, 10000)) {
    Fail("Button 1 started no child within 10 s");
  }
  child_ = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(stamps_->processId));
  if (child_ == nullptr) Fail("cannot open the child");
}

double Commands::ChildStartedMs() const {
  return Milliseconds(Read64(&stamps_->started));
}

bool Commands::ChildEnded() const {
  return WaitForSingleObject(child_, 0) == WAIT_OBJECT_0;
}

double Commands::ChildEndedMs() const {
  const LONGLONG ended = Read64(&stamps_->ended);
  return ended == 0 ? 0 : Milliseconds(ended);
}

Result Commands::AwaitResult() {
  if (WaitForSingleObject(child_, kLongRunMs + 10000) != WAIT_OBJECT_0) {
    Fail("the child did not end");
  }
  const double handle = Now();
  CloseHandle(child_);
  HWND box = nullptr;
  double created = 0;
  if (!PollFor(
          [&] {
            const double at = Now();
            if (created == 0 && VisibleWindowOf(r_.process.dwProcessId, L"#32770", false)) {
              created = at;
            }
            return (box = VisibleWindowOf(r_.process.dwProcessId, L"#32770")) != nullptr;
          },
          10000)) {
    Fail("no result box within 10 s");
  }
  const double visible = Now();
  const double ended = ChildEndedMs();
  if (created == 0) created = visible;
  wchar_t caption[16], text[64];
  GetWindowTextW(box, caption, 16);
  GetDlgItemTextW(box, kResultBoxText, text, 64);
  if (lstrcmpW(caption, L"結果") != 0 || lstrcmpW(text, L"エクセルが終了しました") != 0) {
    Fail("the result box does not say that the program ended");
  }
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
  if (!PollFor([&] { return !IsWindow(box) && IsWindowEnabled(r_.window); }, 10000)) {
    Fail("the window was not enabled again after its result box");
  }
  return {handle - ended, created - ended, visible - ended, ended - clickedMs_};
}
