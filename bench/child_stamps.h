// What the driver and the timed child share: a named file mapping that the driver makes before
// it starts any program, which each child (started by the program under test) opens by name.
// Two children may run at once, one for each of two programs whose waits are measured together:
// each has a slot, and a child takes the one that the driver named before the click that
// started it.
#pragma once

#include <windows.h>

inline constexpr wchar_t kChildStampsName[] = L"Local\\ExcelLauncherBenchChild";

// The 64-bit fields are read and written with Interlocked calls: the other side may be polling.
struct ChildStamps {
  LONG runMilliseconds;  // how long the child runs, set by the driver before each command
  LONG processId;        // the child's, set when it starts
  LONGLONG started;      // QueryPerformanceCounter when the child started
  LONGLONG ended;        // QueryPerformanceCounter just before the child exits
};

struct SharedStamps {
  ChildStamps slots[2];
  LONG nextSlot;  // the slot that the next child takes
};
