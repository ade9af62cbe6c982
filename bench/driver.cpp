// The benchmark driver. It starts the launcher, the baseline and the wait loop in turn, drives
// them as a user would, and measures start-up, the cost and responsiveness of the launcher's wait
// beside the wait loop's, the time from the child's end to the result box, size and memory. It
// prints a table and writes the same figures as JSON.
//
// Usage: bench_driver LAUNCHER.exe BASELINE.exe WAITLOOP.exe PROGRAMFILES ICON JSON
//   PROGRAMFILES  the folder given to the launcher as %ProgramFiles%, which holds the timed child
//                 as Microsoft Office\Office12\EXCEL.EXE
//   ICON          the launcher's icon file, whose size is reported beside the exe's
//   JSON          the file the figures are written to
//
// Linux figures come from /proc through Wine's Z: drive.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/child_stamps.h"

namespace {

constexpr int kStartRuns = 20;       // start-up runs of each program, after one warm-up each
constexpr int kResultRuns = 20;      // commands timed from the child's end to the result box
constexpr int kWaitRounds = 4;       // rounds of long runs of the launcher and the wait loop
constexpr int kCpuRunsPerRound = 2;  // long runs of both at once in each round, for CPU time
constexpr DWORD kLongRunMs = 10000;  // the child's run time for the waiting figures
constexpr DWORD kSliceMs = 100;      // the wait's slice, in the launcher and in the wait loop
// The part of a long run whose CPU time is counted, from the child's start.
constexpr double kCpuFromMs = 250, kCpuToMs = 9750;
constexpr DWORD kSettleMs = 300;        // idle time after a window shows before memory is read
constexpr double kUserHz = 100.0;       // the clock ticks of /proc/<pid>/stat on Linux
constexpr int kResultBoxText = 0xFFFF;  // the control id of a message box's text

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "bench_driver: %s (error %lu)\n", what, GetLastError());
  std::exit(1);
}

double Milliseconds(LONGLONG ticks) {
  static const LONGLONG frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  return 1000.0 * static_cast<double>(ticks) / static_cast<double>(frequency);
}

LONGLONG Ticks() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

double Now() {
  return Milliseconds(Ticks());
}

LONGLONG Read64(volatile LONGLONG* value) {
  return InterlockedCompareExchange64(value, 0, 0);
}

// Calls done() every millisecond until it is true or timeoutMs has passed; true when it was.
template <class Done>
bool PollFor(Done done, double timeoutMs) {
  const double until = Now() + timeoutMs;
  for (;;) {
    if (done()) return true;
    if (Now() > until) return false;
    Sleep(1);
  }
}

// --- Windows of other processes ------------------------------------------------------------

struct WindowQuery {
  DWORD processId;
  const wchar_t* className;  // nullptr: any class but a dialog's
  HWND found = nullptr;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
  auto& q = *reinterpret_cast<WindowQuery*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != q.processId || !IsWindowVisible(window)) return TRUE;
  wchar_t name[64];
  GetClassNameW(window, name, 64);
  const bool dialog = lstrcmpW(name, L"#32770") == 0;
  if (q.className != nullptr ? lstrcmpW(name, q.className) != 0 : dialog) return TRUE;
  q.found = window;
  return FALSE;
}

// The visible top-level window of a process with the given class.
HWND VisibleWindowOf(DWORD processId, const wchar_t* className) {
  WindowQuery query{processId, className};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&query));
  return query.found;
}

// The main window of a process once it is visible at its final place, the top-right corner.
HWND MainWindowInPlace(DWORD processId) {
  const HWND window = VisibleWindowOf(processId, nullptr);
  RECT r{};
  if (window == nullptr || !GetWindowRect(window, &r)) return nullptr;
  return r.right == GetSystemMetrics(SM_CXSCREEN) && r.top == 0 ? window : nullptr;
}

// Says on stderr where a main window differs from the one both programs should show.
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

// Clicks the middle of a button with the mouse, through SendInput.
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

// --- The Linux process that hosts a Windows one --------------------------------------------

std::string ReadLinuxFile(const std::wstring& path) {
  std::string text;
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

// The fields of /proc/<pid>/stat after the command name; fields[0] is field 3, the state.
std::vector<std::string> StatFields(int linuxPid) {
  const std::string stat = ReadLinuxFile(L"Z:\\proc\\" + std::to_wstring(linuxPid) + L"\\stat");
  std::vector<std::string> fields;
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return fields;
  size_t at = close + 2;
  while (at < stat.size()) {
    const size_t space = stat.find(' ', at);
    fields.push_back(stat.substr(at, space - at));
    if (space == std::string::npos) break;
    at = space + 1;
  }
  return fields;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The WINEPREFIX entry of a Linux process's environment; "self" for the driver's own.
std::string WinePrefixOf(const std::wstring& pid) {
  const std::string variables = ReadLinuxFile(L"Z:\\proc\\" + pid + L"\\environ");
  for (size_t at = 0; at < variables.size();) {
    const std::string entry = variables.c_str() + at;
    if (entry.rfind("WINEPREFIX=", 0) == 0) return entry;
    at += entry.size() + 1;
  }
  return {};
}

// The newest Linux process of this Wine prefix whose first argument is the exe's path: Wine
// shows the Windows command line of the program that a process hosts as its own.
int LinuxPidOf(const std::wstring& exePath) {
  std::string wanted;
  for (wchar_t c : exePath) wanted += static_cast<char>(c < 128 ? c : '?');
  wanted = Lower(wanted);
  static const std::string prefix = WinePrefixOf(L"self");
  int best = 0;
  unsigned long long bestStart = 0;
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileW(L"Z:\\proc\\*", &entry);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    const int pid = _wtoi(entry.cFileName);
    if (pid <= 0) continue;
    std::string first = ReadLinuxFile(L"Z:\\proc\\" + std::to_wstring(pid) + L"\\cmdline").c_str();
    first.erase(std::remove(first.begin(), first.end(), '"'), first.end());
    if (Lower(first) != wanted || WinePrefixOf(entry.cFileName) != prefix) continue;
    const std::vector<std::string> fields = StatFields(pid);
    const unsigned long long start = fields.size() > 19 ? std::stoull(fields[19]) : 0;
    if (best == 0 || start > bestStart) {
      best = pid;
      bestStart = start;
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return best;
}

// utime + stime of a Linux process, in milliseconds.
double LinuxCpuMs(int linuxPid) {
  const std::vector<std::string> fields = StatFields(linuxPid);
  if (fields.size() < 13) Fail("cannot read /proc/<pid>/stat");
  return 1000.0 * static_cast<double>(std::stoull(fields[11]) + std::stoull(fields[12])) / kUserHz;
}

// Time on CPU of all the threads of a Linux process, in milliseconds, at nanosecond resolution.
double LinuxScheduledMs(int linuxPid) {
  const std::wstring tasks = L"Z:\\proc\\" + std::to_wstring(linuxPid) + L"\\task\\";
  double ns = 0;
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileW((tasks + L"*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) Fail("cannot list the threads of a Linux process");
  do {
    if (_wtoi(entry.cFileName) > 0) {
      ns += std::atof(ReadLinuxFile(tasks + entry.cFileName + L"\\schedstat").c_str());
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return ns / 1e6;
}

// VmHWM of a Linux process, in bytes.
double LinuxPeakResident(int linuxPid) {
  const std::string status = ReadLinuxFile(L"Z:\\proc\\" + std::to_wstring(linuxPid) + L"\\status");
  const size_t at = status.find("VmHWM:");
  if (at == std::string::npos) Fail("cannot read VmHWM");
  return 1024.0 * std::atof(status.c_str() + at + 6);
}

// --- The programs under test ---------------------------------------------------------------

struct Running {
  PROCESS_INFORMATION process{};
  HWND window = nullptr;
  double startMs = 0;  // from CreateProcessW until the window is visible at its final place
  int linuxPid = 0;
};

// The driver's environment with ProgramFiles set to the test folder, for CreateProcessW.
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

// Closes the window, as its close box does, and waits for the process to end.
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

struct Memory {
  double peakWorkingSet = 0;  // PROCESS_MEMORY_COUNTERS.PeakWorkingSetSize
  double vmHwm = 0;           // of the hosting Linux process
};

Memory ReadMemory(const Running& r) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(r.process.hProcess, &counters, sizeof counters)) {
    Fail("GetProcessMemoryInfo failed");
  }
  return {static_cast<double>(counters.PeakWorkingSetSize), LinuxPeakResident(r.linuxPid)};
}

// CPU time of a process so far, as Windows and as Linux count it, in milliseconds.
struct Cpu {
  double processTimes = 0, procStat = 0, schedStat = 0;

  Cpu& operator+=(const Cpu& more) {
    processTimes += more.processTimes;
    procStat += more.procStat;
    schedStat += more.schedStat;
    return *this;
  }
  Cpu operator-(const Cpu& earlier) const {
    return {processTimes - earlier.processTimes, procStat - earlier.procStat,
            schedStat - earlier.schedStat};
  }
};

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

// --- One command: Button 1, the child's run, the result box -----------------------------------

// The commands of the launcher, or of the wait loop, which answers Button 1 the same way. Each
// program's children take a slot of the shared stamps of its own.
class Commands {
 public:
  Commands(Running& running, SharedStamps* shared, LONG slot)
      : r_(running), shared_(shared), slot_(slot), stamps_(&shared->slots[slot]) {
    button1_ = FindWindowExW(r_.window, nullptr, L"Button", nullptr);
    if (button1_ == nullptr) Fail("the program has no button");
  }

  // Sets the child's run time, clicks Button 1 and waits until the child has started.
  void Click(DWORD childMs) {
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
    ClickWithMouse(button1_);
    if (!PollFor([&] { return Read64(&stamps_->started) != 0; }, 10000)) {
      Fail("Button 1 started no child within 10 s");
    }
    child_ = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(stamps_->processId));
    if (child_ == nullptr) Fail("cannot open the child");
  }

  double ChildStartedMs() const { return Milliseconds(Read64(&stamps_->started)); }
  bool ChildEnded() const { return WaitForSingleObject(child_, 0) == WAIT_OBJECT_0; }
  // When the child ended, by its own last stamp; 0 while it runs.
  double ChildEndedMs() const {
    const LONGLONG ended = Read64(&stamps_->ended);
    return ended == 0 ? 0 : Milliseconds(ended);
  }

  // Waits for the child to end and the result box to show; returns the time from the child's
  // last stamp to the box being visible. Then dismisses the box with its OK button and waits for
  // the window to be enabled again.
  double AwaitResult() {
    if (WaitForSingleObject(child_, kLongRunMs + 10000) != WAIT_OBJECT_0) {
      Fail("the child did not end");
    }
    CloseHandle(child_);
    HWND box = nullptr;
    if (!PollFor(
            [&] { return (box = VisibleWindowOf(r_.process.dwProcessId, L"#32770")) != nullptr; },
            10000)) {
      Fail("no result box within 10 s");
    }
    const double latency = Now() - ChildEndedMs();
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
    return latency;
  }

 private:
  Running& r_;
  SharedStamps* shared_;
  LONG slot_;
  ChildStamps* stamps_;
  HWND button1_ = nullptr;
  HANDLE child_ = nullptr;
};

// --- The wait: its cost and how soon it answers ----------------------------------------------

// Pauses before a round-trip probe: 0 to 99 ms after the last answer, each once in every 100
// draws, in a random order. Answers come just after a pump pass, when a slice begins, so the
// probes' phases within a slice spread evenly over it. Drawn without replacement, they leave the
// median of a few hundred round trips with only the timing's own noise; independent draws would
// add some of theirs, about 50 / sqrt(n) ms for n probes.
class Pauses {
 public:
  explicit Pauses(unsigned seed) : random_(seed) {
    for (DWORD ms = 0; ms < kSliceMs; ++ms) order_.push_back(ms);
  }

  DWORD Next() {
    if (next_ == 0) std::shuffle(order_.begin(), order_.end(), random_);
    const DWORD pause = order_[next_];
    next_ = (next_ + 1) % order_.size();
    return pause;
  }

 private:
  std::mt19937 random_;
  std::vector<DWORD> order_;
  size_t next_ = 0;
};

// The CPU time of a program so far, and when it was read.
struct CpuReading {
  double at;
  Cpu cpu;
};

CpuReading ReadCpuNow(const Running& r) {
  const double at = Now();
  return {at, ReadCpu(r)};
}

// The waiting figures of one program, over all its long runs.
struct Waiting {
  Cpu cpu;                      // over the counted spans of the CPU runs
  double cpuSeconds = 0;        // how long those spans were
  std::vector<double> cpuRuns;  // schedstat ms/s of each CPU run
  std::vector<double> roundTrips;

  void AddCpu(const CpuReading& from, const CpuReading& to) {
    const double seconds = (to.at - from.at) / 1000;
    const Cpu spent = to.cpu - from.cpu;
    cpu += spent;
    cpuSeconds += seconds;
    cpuRuns.push_back(spent.schedStat / seconds);
  }
  // The CPU time of all the CPU runs, per second of them.
  Cpu PerSecond() const {
    return {cpu.processTimes / cpuSeconds, cpu.procStat / cpuSeconds, cpu.schedStat / cpuSeconds};
  }
};

// A program whose wait is measured: it runs all through the rounds, beside the other one.
struct WaitingProgram {
  WaitingProgram(const char* name, const std::wstring& exe, std::wstring& environment,
                 SharedStamps* shared, LONG slot, unsigned pauseSeed)
      : running(Start(exe, environment)), commands(running, shared, slot), pauses(pauseSeed) {
    CheckWindow(name, running.window);
  }
  WaitingProgram(const WaitingProgram&) = delete;
  WaitingProgram& operator=(const WaitingProgram&) = delete;

  Running running;
  Commands commands;
  Pauses pauses;
  Waiting figures;
};

void SleepUntil(double ms) {
  Sleep(static_cast<DWORD>(std::max(0.0, ms - Now())));
}

// One long run of two programs at once, with nothing else to do: the CPU time of each from
// kCpuFromMs after the later child started until kCpuToMs after the earlier one did, which leaves
// out the children's start-up and the programs' work once a child has ended. Both spans are the
// same time, so what the machine's other work costs them it costs both.
void MeasureWaitCpu(WaitingProgram& first, WaitingProgram& second) {
  first.commands.Click(kLongRunMs);
  second.commands.Click(kLongRunMs);
  SleepUntil(second.commands.ChildStartedMs() + kCpuFromMs);
  const CpuReading firstFrom = ReadCpuNow(first.running);
  const CpuReading secondFrom = ReadCpuNow(second.running);
  SleepUntil(first.commands.ChildStartedMs() + kCpuToMs);
  const CpuReading firstTo = ReadCpuNow(first.running);
  const CpuReading secondTo = ReadCpuNow(second.running);
  if (first.commands.ChildEnded() || second.commands.ChildEnded()) {
    Fail("a child ended before the CPU time was read");
  }
  first.figures.AddCpu(firstFrom, firstTo);
  second.figures.AddCpu(secondFrom, secondTo);
  first.commands.AwaitResult();
  second.commands.AwaitResult();
}

// One long run with WM_NULL sent to the program's window all through it, each after a pause
// from its pauses. A send that the result box's loop answered is not counted.
void MeasureRoundTrips(WaitingProgram& p) {
  p.commands.Click(kLongRunMs);
  while (!p.commands.ChildEnded()) {
    Sleep(p.pauses.Next());
    const double sent = Now();
    DWORD_PTR answer = 0;
    const bool answered =
        SendMessageTimeoutW(p.running.window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &answer) != 0;
    const double back = Now();
    const double ended = p.commands.ChildEndedMs();
    if (ended != 0 && ended < back) break;
    p.figures.roundTrips.push_back(answered ? back - sent : 5000);
  }
  p.commands.AwaitResult();
}

// --- Statistics and the report ---------------------------------------------------------------

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Nearest rank.
double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
  return v[std::max<size_t>(rank, 1) - 1];
}

double Max(const std::vector<double>& v) {
  return *std::max_element(v.begin(), v.end());
}

double FileBytes(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) Fail("no such file");
  return static_cast<double>((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) |
                             data.nFileSizeLow);
}

// What a launcher figure is set beside: the same figure of the baseline or of the wait loop.
struct Reference {
  const char* key = nullptr;  // "baseline" or "wait_loop"; nullptr: nothing
  double value = 0;
};

Reference Baseline(double value) {
  return {"baseline", value};
}

Reference WaitLoop(double value) {
  return {"wait_loop", value};
}

struct Figure {
  Figure(const char* key, const char* label, double launcher, Reference reference = {},
         const char* target = "", std::optional<bool> met = {})
      : key(key),
        label(label),
        launcher(launcher),
        reference(reference),
        target(target),
        met(met) {}
  const char* key;
  const char* label;
  double launcher;
  Reference reference;
  const char* target;
  std::optional<bool> met;

  bool Beside(const char* referenceKey) const {
    return reference.key != nullptr && std::strcmp(reference.key, referenceKey) == 0;
  }
  std::optional<double> Ratio() const {
    if (reference.key == nullptr || reference.value <= 0) return {};
    return launcher / reference.value;
  }
};

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, v == std::floor(v) ? "%.0f" : "%.2f", v);
  return text;
}

std::string RatioText(const Figure& f) {
  const std::optional<double> ratio = f.Ratio();
  if (!ratio) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", *ratio);
  return text;
}

const char* Verdict(const Figure& f) {
  if (!f.met) return "";
  return *f.met ? "yes" : "NO";
}

void PrintTable(const std::vector<Figure>& figures) {
  const char* format = "%-46s %10s %10s %10s %7s  %-14s %s\n";
  std::printf(format, "figure", "launcher", "baseline", "wait loop", "ratio", "target", "met");
  for (const Figure& f : figures) {
    const std::string reference = f.reference.key != nullptr ? Number(f.reference.value) : "";
    std::printf(
        format, f.label, Number(f.launcher).c_str(), f.Beside("baseline") ? reference.c_str() : "",
        f.Beside("wait_loop") ? reference.c_str() : "", RatioText(f).c_str(), f.target, Verdict(f));
  }
}

// A named list of samples for the JSON file.
struct Samples {
  const char* key;
  const std::vector<double>* values;
};

void WriteJson(const std::wstring& path, const std::vector<Figure>& figures,
               const std::vector<Samples>& milliseconds,
               const std::vector<Samples>& millisecondsPerSecond) {
  FILE* out = _wfopen(path.c_str(), L"w");
  if (out == nullptr) Fail("cannot write the JSON file");
  std::fprintf(out, "{\n  \"figures\": {\n");
  for (size_t i = 0; i < figures.size(); ++i) {
    const Figure& f = figures[i];
    std::fprintf(out, "    \"%s\": {\"label\": \"%s\", \"launcher\": %s", f.key, f.label,
                 Number(f.launcher).c_str());
    if (f.reference.key != nullptr) {
      std::fprintf(out, ", \"%s\": %s", f.reference.key, Number(f.reference.value).c_str());
      if (f.Ratio()) std::fprintf(out, ", \"ratio\": %s", RatioText(f).c_str());
    }
    if (f.met)
      std::fprintf(out, ", \"target\": \"%s\", \"met\": %s", f.target, *f.met ? "true" : "false");
    std::fprintf(out, "}%s\n", i + 1 < figures.size() ? "," : "");
  }
  auto lists = [out](const char* name, const std::vector<Samples>& all, bool last) {
    std::fprintf(out, "  \"%s\": {\n", name);
    for (size_t n = 0; n < all.size(); ++n) {
      std::fprintf(out, "    \"%s\": [", all[n].key);
      const std::vector<double>& v = *all[n].values;
      for (size_t i = 0; i < v.size(); ++i) {
        std::fprintf(out, "%s%s", i > 0 ? ", " : "", Number(v[i]).c_str());
      }
      std::fprintf(out, "]%s\n", n + 1 < all.size() ? "," : "");
    }
    std::fprintf(out, "  }%s\n", last ? "" : ",");
  };
  std::fprintf(out, "  },\n");
  lists("samples_ms", milliseconds, false);
  lists("samples_ms_per_s", millisecondsPerSecond, true);
  std::fprintf(out, "}\n");
  std::fclose(out);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: bench_driver LAUNCHER BASELINE WAITLOOP PROGRAMFILES ICON JSON\n");
    return 2;
  }
  const std::wstring launcherExe = argv[1], baselineExe = argv[2], waitLoopExe = argv[3];
  std::wstring environment = EnvironmentWith(argv[4]);
  std::mt19937 random(20240601);

  const HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                            sizeof(SharedStamps), kChildStampsName);
  auto* stamps = static_cast<SharedStamps*>(
      MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(SharedStamps)));
  if (stamps == nullptr) Fail("cannot share the child's stamps");

  const double begun = Now();
  std::fprintf(stderr, "start-up and memory, %d runs of each...\n", kStartRuns);
  // 1. Start-up, A B A B ..., after one warm-up start of each; memory once each has settled.
  std::vector<double> launcherStarts, baselineStarts;
  std::vector<double> launcherPeak, launcherHwm, baselinePeak, baselineHwm;
  for (int run = 0; run <= kStartRuns; ++run) {
    for (const bool isLauncher : {true, false}) {
      Running r = Start(isLauncher ? launcherExe : baselineExe, environment);
      if (run == 0) CheckWindow(isLauncher ? "the launcher" : "the baseline", r.window);
      Sleep(kSettleMs);
      const Memory m = ReadMemory(r);
      Stop(r);
      if (run == 0) continue;
      (isLauncher ? launcherStarts : baselineStarts).push_back(r.startMs);
      (isLauncher ? launcherPeak : baselinePeak).push_back(m.peakWorkingSet);
      (isLauncher ? launcherHwm : baselineHwm).push_back(m.vmHwm);
    }
  }

  std::fprintf(stderr, "commands, after %.0f s...\n", (Now() - begun) / 1000);
  // 6. Memory after one command. The baseline's Button 1 does nothing; it is clicked all the same.
  Running baseline = Start(baselineExe, environment);
  ClickWithMouse(FindWindowExW(baseline.window, nullptr, L"Button", nullptr));
  Sleep(kSettleMs);
  const Memory baselineAfter = ReadMemory(baseline);
  Stop(baseline);

  Running running = Start(launcherExe, environment);
  Commands launcher(running, stamps, 0);
  std::uniform_int_distribution<DWORD> childMs(200, 700);
  launcher.Click(childMs(random));
  const double firstResult = launcher.AwaitResult();
  Sleep(kSettleMs);
  const Memory launcherAfter = ReadMemory(running);

  // 4. Exit to result.
  std::vector<double> results;
  for (int run = 0; run < kResultRuns; ++run) {
    launcher.Click(childMs(random));
    results.push_back(launcher.AwaitResult());
  }
  Stop(running);

  std::fprintf(stderr, "the wait, %d rounds of the launcher and the wait loop, after %.0f s...\n",
               kWaitRounds, (Now() - begun) / 1000);
  // 2 and 3. The wait's cost and round trips, beside the wait loop's. Both programs run through
  // all the rounds; in each, one program and then the other (the order alternates: A B, B A, ...)
  // has a long run for round trips, with the same pauses drawn for both, and then both have
  // long runs for CPU time at once.
  constexpr unsigned kPauseSeed = 20240602;
  WaitingProgram waitingLauncher("the launcher", launcherExe, environment, stamps, 0, kPauseSeed);
  WaitingProgram waitLoop("the wait loop", waitLoopExe, environment, stamps, 1, kPauseSeed);
  for (int round = 0; round < kWaitRounds; ++round) {
    WaitingProgram& first = round % 2 == 0 ? waitingLauncher : waitLoop;
    WaitingProgram& second = round % 2 == 0 ? waitLoop : waitingLauncher;
    MeasureRoundTrips(first);
    MeasureRoundTrips(second);
    for (int run = 0; run < kCpuRunsPerRound; ++run) MeasureWaitCpu(first, second);
  }
  Stop(waitingLauncher.running);
  Stop(waitLoop.running);

  std::fprintf(stderr, "done in %.0f s\n", (Now() - begun) / 1000);

  // 5. Size.
  const double launcherBytes = FileBytes(launcherExe), baselineBytes = FileBytes(baselineExe);
  const double iconBytes = FileBytes(argv[5]);

  const double startLauncher = Median(launcherStarts), startBaseline = Median(baselineStarts);
  const Cpu cpuLauncher = waitingLauncher.figures.PerSecond();
  const Cpu cpuWaitLoop = waitLoop.figures.PerSecond();
  const std::vector<double>& rtLauncher = waitingLauncher.figures.roundTrips;
  const std::vector<double>& rtWaitLoop = waitLoop.figures.roundTrips;
  const double rtMedian = Median(rtLauncher), rtMedianWaitLoop = Median(rtWaitLoop);
  const double rtMax = Max(rtLauncher);
  const double resMedian = Median(results), resMax = Max(results);
  const double mib = 1024.0 * 1024.0;
  const Memory launcherStart{Median(launcherPeak), Median(launcherHwm)};
  const Memory baselineStart{Median(baselinePeak), Median(baselineHwm)};
  auto within = [mib](double launcherBytes, double baselineBytes) {
    return launcherBytes <= baselineBytes + mib;
  };
  const std::vector<Figure> figures = {
      {"startup_median_ms", "start-up, median ms", startLauncher, Baseline(startBaseline),
       "<= 1.10x", startLauncher <= 1.10 * startBaseline},
      // Wine does not keep another process's times up to date; and what a timed wake-up costs is
      // Wine's: the absolute figures are shown, not judged.
      {"wait_cpu_process_times_ms_per_s", "waiting CPU, GetProcessTimes, ms/s",
       cpuLauncher.processTimes, WaitLoop(cpuWaitLoop.processTimes)},
      {"wait_cpu_proc_stat_ms_per_s", "waiting CPU, /proc stat, ms/s", cpuLauncher.procStat,
       WaitLoop(cpuWaitLoop.procStat)},
      {"wait_cpu_ratio_to_wait_loop", "waiting CPU, /proc schedstat, ms/s", cpuLauncher.schedStat,
       WaitLoop(cpuWaitLoop.schedStat), "<= 1.10x",
       cpuLauncher.schedStat <= 1.10 * cpuWaitLoop.schedStat},
      {"round_trip_median_ratio_to_wait_loop", "WM_NULL round trip, median ms", rtMedian,
       WaitLoop(rtMedianWaitLoop), "<= 1.10x", rtMedian <= 1.10 * rtMedianWaitLoop},
      {"round_trip_p99_ms", "WM_NULL round trip, p99 ms", Percentile(rtLauncher, 99),
       WaitLoop(Percentile(rtWaitLoop, 99))},
      {"round_trip_max_ms", "WM_NULL round trip, max ms", rtMax, WaitLoop(Max(rtWaitLoop)),
       "<= 110 ms", rtMax <= 110},
      {"round_trip_count", "WM_NULL round trips, count", static_cast<double>(rtLauncher.size()),
       WaitLoop(static_cast<double>(rtWaitLoop.size()))},
      {"exit_to_result_first_ms", "exit to result, first command ms", firstResult},
      {"exit_to_result_median_ms",
       "exit to result, median ms",
       resMedian,
       {},
       "<= 60 ms",
       resMedian <= 60},
      {"exit_to_result_p99_ms", "exit to result, p99 ms", Percentile(results, 99)},
      {"exit_to_result_max_ms", "exit to result, max ms", resMax, {}, "<= 120 ms", resMax <= 120},
      {"exe_bytes", "exe bytes", launcherBytes, Baseline(baselineBytes), "<= 184320",
       launcherBytes <= 184320},
      {"icon_bytes", "icon bytes (launcher.ico, in the exe)", iconBytes},
      {"peak_working_set_startup_mib", "peak working set after start-up, MiB",
       launcherStart.peakWorkingSet / mib, Baseline(baselineStart.peakWorkingSet / mib),
       "<= baseline+1", within(launcherStart.peakWorkingSet, baselineStart.peakWorkingSet)},
      {"peak_working_set_command_mib", "peak working set after a command, MiB",
       launcherAfter.peakWorkingSet / mib, Baseline(baselineAfter.peakWorkingSet / mib),
       "<= baseline+1", within(launcherAfter.peakWorkingSet, baselineAfter.peakWorkingSet)},
      {"vm_hwm_startup_mib", "VmHWM after start-up, MiB", launcherStart.vmHwm / mib,
       Baseline(baselineStart.vmHwm / mib), "<= baseline+1",
       within(launcherStart.vmHwm, baselineStart.vmHwm)},
      {"vm_hwm_command_mib", "VmHWM after a command, MiB", launcherAfter.vmHwm / mib,
       Baseline(baselineAfter.vmHwm / mib), "<= baseline+1",
       within(launcherAfter.vmHwm, baselineAfter.vmHwm)},
  };
  PrintTable(figures);
  WriteJson(argv[6], figures,
            {{"startup_launcher", &launcherStarts},
             {"startup_baseline", &baselineStarts},
             {"round_trip_launcher", &rtLauncher},
             {"round_trip_wait_loop", &rtWaitLoop},
             {"exit_to_result", &results}},
            {{"wait_cpu_schedstat_launcher", &waitingLauncher.figures.cpuRuns},
             {"wait_cpu_schedstat_wait_loop", &waitLoop.figures.cpuRuns}});
  UnmapViewOfFile(stamps);
  CloseHandle(mapping);
  return 0;
}
