// How the entry point makes the stack protector's guard (app/stack_guard.cpp): from what the
// loader left in it and from values that differ between one start and the next.
#pragma once

#include <windows.h>

#include <cstdint>

namespace stack_guard {

// The values that differ between starts: the time (which moves at the clock's tick, though it
// counts in 100 ns), the performance counter, the process and thread, the milliseconds since
// boot, and where the entry point's stack lies, which the randomised layout moves.
struct StartValues {
  FILETIME time;
  LARGE_INTEGER counter;
  DWORD process, thread, tick;
  std::uintptr_t stack;
};

// The guard for a start: every bit of loaderValue (a random value on Windows 8 and later and
// Wine) and of each start value reaches every bit of it.
std::uintptr_t NewGuard(std::uintptr_t loaderValue, const StartValues& values);

}  // namespace stack_guard
