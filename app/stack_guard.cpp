// The stack protector's guard and its failure, the program's own: GCC's libssp sets its guard up
// from CryptoAPI as the program starts, which slows the start-up (docs/downloaded-exe.md). The
// entry point mixes values that differ between runs into what the loader left in the guard,
// before the C runtime starts. Nothing here is protected: it runs before the guard is set, and
// the failure must not check the guard again.
#include "app/stack_guard.h"

#include <windows.h>

#include <cstdint>

// GCC 11 and later and Clang 11 and later know the attribute.
#define UNPROTECTED __attribute__((no_stack_protector))

namespace {

// Not defined in the headers for Windows XP.
constexpr DWORD kFastFailAvailable = 23;          // PF_FASTFAIL_AVAILABLE
constexpr UINT kStackBufferOverrun = 0xC0000409;  // STATUS_STACK_BUFFER_OVERRUN
constexpr unsigned kStackCookieCheckFailure = 2;  // FAST_FAIL_STACK_COOKIE_CHECK_FAILURE

// Mixes the bits of a value into the guard (a multiply-rotate step of 32-bit hashing).
UNPROTECTED std::uint32_t Mix(std::uint32_t guard, std::uint32_t value) {
  guard ^= value * 0x9E3779B1u;
  return (guard << 13 | guard >> 19) * 5u + 0xE6546B64u;
}

}  // namespace

namespace stack_guard {

UNPROTECTED std::uintptr_t NewGuard(std::uintptr_t loaderValue, const StartValues& values) {
  const std::uint32_t mixed[] = {
      static_cast<std::uint32_t>(loaderValue),
      values.time.dwLowDateTime,
      values.time.dwHighDateTime,
      values.process,
      values.thread,
      values.tick,
      values.counter.LowPart,
      static_cast<std::uint32_t>(values.counter.HighPart),
      static_cast<std::uint32_t>(values.stack),
  };
  std::uint32_t guard = 0x2B992DDFu;
  for (const std::uint32_t value : mixed) guard = Mix(guard, value);
  // A final avalanche, so that every bit of every value reaches every bit of the guard.
  guard ^= guard >> 16;
  guard *= 0x85EBCA6Bu;
  guard ^= guard >> 13;
  return guard;
}

}  // namespace stack_guard

extern "C" {

// Checked by every protected function on its return. The load configuration names it
// (app/load_config.cpp), and the loader replaces this value, the default that it looks for,
// with a random one where it does so. Without the entry point, as in a test program that starts
// at the C runtime's own entry, the guard is what the loader left.
std::uintptr_t __stack_chk_guard = 0xBB40E64E;

// A protected function found its guard overwritten: the stack is not to be trusted, so the
// process ends at once, with no unwinding, no handlers and no message. Windows 8 and later do
// it with a fast fail; older ones end the process with the same code.
[[noreturn]] UNPROTECTED void __stack_chk_fail() {
  if (IsProcessorFeaturePresent(kFastFailAvailable)) {
    __asm__ volatile("int $0x29" : : "c"(kStackCookieCheckFailure));
  }
  TerminateProcess(GetCurrentProcess(), kStackBufferOverrun);
  __builtin_trap();
}

// The C runtime's entry point for a Unicode GUI program (crt2u.o), which never returns.
int WinMainCRTStartup();

// The exe's entry point (-Wl,-e): the guard first, then the C runtime, which runs the static
// constructors and wWinMain, all of them protected.
UNPROTECTED int GuardedStartup() {
  stack_guard::StartValues values;
  GetSystemTimeAsFileTime(&values.time);
  QueryPerformanceCounter(&values.counter);
  values.process = GetCurrentProcessId();
  values.thread = GetCurrentThreadId();
  values.tick = GetTickCount();
  values.stack = reinterpret_cast<std::uintptr_t>(&values);
  __stack_chk_guard = stack_guard::NewGuard(__stack_chk_guard, values);
  return WinMainCRTStartup();
}
}
