// What every part of the benchmark driver uses: the high-resolution clock, polling against it,
// and the way out when a step cannot go on.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>

// Says what failed, with the last Windows error, and ends the driver.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "bench_driver: %s (error %lu)\n", what, GetLastError());
  std::exit(1);
}

inline double Milliseconds(LONGLONG ticks) {
  static const LONGLONG frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  return 1000.0 * static_cast<double>(ticks) / static_cast<double>(frequency);
}

inline LONGLONG Ticks() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

inline double Now() {
  return Milliseconds(Ticks());
}

inline LONGLONG Read64(volatile LONGLONG* value) {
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
