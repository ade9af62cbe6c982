// What the driver and the timed child share: a named file mapping that the driver makes before
// it starts the launcher, which the child (started by the launcher) opens by name.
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
