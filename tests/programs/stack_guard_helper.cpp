// A program built as the launcher is, with its stack protector and its entry point
// (app/stack_guard.cpp), and its load configuration (app/load_config.cpp), which names the guard
// for the loader: "guard FILE" writes the guard that this run got to FILE; "mix FILE"
// writes what the loader left in the guard, the guard, and the guard made from the two and the
// start values that the entry point's calls returned; "overflow" writes 16 bytes into a buffer
// of 16 and then the guard's complement over the word after it, where the guard lies.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "app/stack_guard.h"

extern "C" std::uintptr_t __stack_chk_guard;

namespace {

// What the first call of each of the entry point's calls for its start values returned, and
// the guard as the loader left it, which the entry point has not replaced yet at the first.
struct {
  FILETIME time;
  LARGE_INTEGER counter;
  DWORD tick;
  std::uintptr_t stack, loaderValue;
  bool timeSeen, counterSeen, tickSeen;
} firstCalls;

template <class Function>
Function* Kernel32(const char* name) {
  return reinterpret_cast<Function*>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// The calls that give start values whose later calls cannot give the same. Each calls the
// function that it stands in for; the entry point's struct of values begins with the time, so
// where that is written is where the values lie.
__attribute__((no_stack_protector)) void WINAPI FirstTime(FILETIME* time) {
  Kernel32<void WINAPI(FILETIME*)>("GetSystemTimeAsFileTime")(time);
  if (firstCalls.timeSeen) return;
  firstCalls.time = *time;
  firstCalls.stack = reinterpret_cast<std::uintptr_t>(time);
  firstCalls.loaderValue = __stack_chk_guard;
  firstCalls.timeSeen = true;
}

__attribute__((no_stack_protector)) BOOL WINAPI FirstCounter(LARGE_INTEGER* counter) {
  const BOOL done = Kernel32<BOOL WINAPI(LARGE_INTEGER*)>("QueryPerformanceCounter")(counter);
  if (!firstCalls.counterSeen) firstCalls.counter = *counter;
  firstCalls.counterSeen = true;
  return done;
}

__attribute__((no_stack_protector)) DWORD WINAPI FirstTick() {
  const DWORD tick = Kernel32<DWORD WINAPI()>("GetTickCount")();
  if (!firstCalls.tickSeen) firstCalls.tick = tick;
  firstCalls.tickSeen = true;
  return tick;
}

}  // namespace

// This program's import addresses for them, which the linker takes in place of kernel32's
// import library's: every call of these in the program goes through them.
extern "C" {
[[gnu::used]] void(WINAPI* importedTime)(FILETIME*) __asm__("__imp__GetSystemTimeAsFileTime@4") =
    FirstTime;
[[gnu::used]] BOOL(WINAPI* importedCounter)(LARGE_INTEGER*) __asm__(
    "__imp__QueryPerformanceCounter@4") = FirstCounter;
[[gnu::used]] DWORD(WINAPI* importedTick)() __asm__("__imp__GetTickCount@0") = FirstTick;
}

namespace {

// The length comes from outside the compiler's sight, so that it neither warns nor drops the copy.
volatile std::size_t overflowLength = 16 + sizeof(std::uintptr_t);

__attribute__((noinline)) void CopyIntoSixteenBytes(const unsigned char* source) {
  char buffer[16];
  std::memcpy(buffer, source, overflowLength);
  // The buffer is used, so the copy stays.
  __asm__ volatile("" : : "r"(buffer) : "memory");
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
  if (std::wcsncmp(commandLine, L"guard ", 6) == 0) {
    FILE* file = _wfopen(commandLine + 6, L"w");
    if (file == nullptr) return 2;
    std::fprintf(file, "%08lx\n", static_cast<unsigned long>(__stack_chk_guard));
    std::fclose(file);
    return 0;
  }
  if (std::wcsncmp(commandLine, L"mix ", 4) == 0) {
    if (!firstCalls.timeSeen || !firstCalls.counterSeen || !firstCalls.tickSeen) return 4;
    const stack_guard::StartValues values{firstCalls.time,       firstCalls.counter,
                                          GetCurrentProcessId(), GetCurrentThreadId(),
                                          firstCalls.tick,       firstCalls.stack};
    FILE* file = _wfopen(commandLine + 4, L"w");
    if (file == nullptr) return 2;
    std::fprintf(file, "%08lx %08lx %08lx\n", static_cast<unsigned long>(firstCalls.loaderValue),
                 static_cast<unsigned long>(__stack_chk_guard),
                 static_cast<unsigned long>(stack_guard::NewGuard(firstCalls.loaderValue, values)));
    std::fclose(file);
    return 0;
  }
  if (std::wcscmp(commandLine, L"overflow") == 0) {
    // Every byte of the complement differs from the guard's: a fixed byte would leave the guard
    // as it was in the one run in 256 whose guard has that byte there.
    unsigned char source[16 + sizeof(std::uintptr_t)];
    std::memset(source, 'a', 16);
    const std::uintptr_t complement = ~__stack_chk_guard;
    std::memcpy(source + 16, &complement, sizeof complement);
    CopyIntoSixteenBytes(source);
    return 0;  // the guard did not catch it
  }
  return 3;
}
