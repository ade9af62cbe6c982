// The stack protector's guard and its failure, the program's own: GCC's libssp sets its guard up
// from CryptoAPI as the program starts, which slows the start-up (docs/downloaded-exe.md). The
// entry point mixes values that differ between runs into what the loader left in the guard,
// before the C runtime starts. Nothing here is protected: it runs before the guard is set, and
// the failure must not check the guard again.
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

// What the loader left (a random value on Windows 8 and later and Wine), the time (which moves
// at the clock's tick, though it counts in 100 ns), the process and thread, the milliseconds
// since boot, the performance counter and where the stack lies, which the randomised layout
// moves: no two starts alike.
UNPROTECTED std::uintptr_t NewGuard(std::uintptr_t loaderValue) {
  FILETIME time;
  GetSystemTimeAsFileTime(&time);
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  int onStack = 0;
  const std::uint32_t values[] = {
      static_cast<std::uint32_t>(loaderValue),
      time.dwLowDateTime,
      time.dwHighDateTime,
      GetCurrentProcessId(),
      GetCurrentThreadId(),
      GetTickCount(),
      counter.LowPart,
      static_cast<std::uint32_t>(counter.HighPart),
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&onStack)),
  };
  std::uint32_t guard = 0x2B992DDFu;
  for (const std::uint32_t value : values) guard = Mix(guard, value);
  // A final avalanche, so that every bit of every value reaches every bit of the guard.
  guard ^= guard >> 16;
  guard *= 0x85EBCA6Bu;
  guard ^= guard >> 13;
  return guard;
}

}  // namespace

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
  __stack_chk_guard = NewGuard(__stack_chk_guard);
  return WinMainCRTStartup();
}
}
