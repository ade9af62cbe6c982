// A program built as the launcher is, with its stack protector and its entry point
// (app/stack_guard.cpp): "guard FILE" writes the guard that this run got to FILE, "overflow"
// writes 16 bytes into a buffer of 16 and then the guard's complement over the word after it,
// where the guard lies.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

extern "C" std::uintptr_t __stack_chk_guard;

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
