// The programs under test and their windows: starting and stopping them, finding their windows
// and clicking them, their memory and CPU time, and one command of Button 1: the child's run and
// the result box.
#pragma once

#include <windows.h>

#include <string>

#include "bench/child_stamps.h"

// The longest run of a command's child: the child's run time for the waiting figures.
constexpr DWORD kLongRunMs = 10000;

// The visible top-level window of a process with the given class; nullptr: any class but a
// dialog's. With visible false, also one not yet shown.
HWND VisibleWindowOf(DWORD processId, const wchar_t* className, bool visible = true);

// Says on stderr where a main window differs from the one all the programs should show.
void CheckWindow(const char* program, HWND window);

// Clicks the middle of a button with the mouse, through SendInput.
void ClickWithMouse(HWND button);

// The size of a file, in bytes.
double FileBytes(const std::wstring& path);

// A program that was started and shows its main window.
struct Running {
  PROCESS_INFORMATION process{};
  HWND window = nullptr;
  double startMs = 0;  // from CreateProcessW until the window is visible at its final place
  int linuxPid = 0;
};

// The driver's environment with ProgramFiles set to the test folder, for CreateProcessW.
std::wstring EnvironmentWith(const std::wstring& programFiles);

// Starts a program and waits until its window is visible at its final place, the top-right.
Running Start(const std::wstring& exe, std::wstring& environment);

// Closes the window, as its close box does, and waits for the process to end.
void Stop(Running& r);

struct Memory {
  double peakWorkingSet = 0;  // PROCESS_MEMORY_COUNTERS.PeakWorkingSetSize
  double vmHwm = 0;           // of the hosting Linux process
};

Memory ReadMemory(const Running& r);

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

Cpu ReadCpu(const Running& r);

// One command's way from the child's end to the result box, in ms from the child's last stamp:
// when the driver's wait on the child's handle returned, when the program's box first existed
// (shown or not) and when it was visible; and when the child ended after Button 1 was clicked.
struct Result {
  double handleMs = 0, createdMs = 0, visibleMs = 0;
  double endedAfterClickMs = 0;
};

// The commands of the launcher, or of the wait loop, which answers Button 1 the same way. Each
// program's children take a slot of the shared stamps of its own.
class Commands {
 public:
  Commands(Running& running, SharedStamps* shared, LONG slot);

  // Sets the child's run time, clicks Button 1 and waits until the child has started.
  void Click(DWORD childMs);

  double ChildStartedMs() const;
  bool ChildEnded() const;
  // When the child ended, by its own last stamp; 0 while it runs.
  double ChildEndedMs() const;

  // Waits for the child to end and the result box to show; visibleMs is the time from the
  // child's last stamp to the box being visible. Then dismisses the box with its OK button and
  // waits for the window to be enabled again.
  Result AwaitResult();

 private:
  Running& r_;
  SharedStamps* shared_;
  LONG slot_;
  ChildStamps* stamps_;
  HWND button1_ = nullptr;
  HANDLE child_ = nullptr;
  double clickedMs_ = 0;
};
