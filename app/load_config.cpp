// The image's load configuration, which the linker points the PE header at when the exe defines
// it (LLVM's linker does; GNU ld keeps it as plain data).
#include <windows.h>

namespace {

// LOAD_LIBRARY_SEARCH_SYSTEM32: where the DLLs that the exe's own DLLs import at start-up are
// looked for, on Windows 10 1607 and later; never the Downloads folder that the exe sits in.
constexpr WORD kDependentsFromSystem32 = 0x0800;

// Size is 64, the size that Windows XP's loader requires of a 32-bit image's load configuration
// (it reads the safe exception handler fields behind it all the same, here zero); later Windows
// read what those 64 bytes hold, DependentLoadFlags among them, still called Reserved1 in
// MinGW-w64's headers. The image has no exception handler table: it uses no structured exception
// frames, and its header says so (NO_SEH).
constexpr IMAGE_LOAD_CONFIG_DIRECTORY32 LoadConfig() {
  IMAGE_LOAD_CONFIG_DIRECTORY32 config{};
  config.Size = 64;
  config.Reserved1 = kDependentsFromSystem32;
  return config;
}

}  // namespace

// Constant: the loader reads it before any of the program's code runs.
extern "C" __attribute__((used)) constinit const IMAGE_LOAD_CONFIG_DIRECTORY32 _load_config_used =
    LoadConfig();
