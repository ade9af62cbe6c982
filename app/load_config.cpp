// The image's load configuration, which the linker points the PE header at when the exe defines
// it (LLVM's linker does; GNU ld keeps it as plain data).
#include <windows.h>

#include <cstddef>
#include <cstdint>

// The stack protector's guard (app/stack_guard.cpp).
extern "C" std::uintptr_t __stack_chk_guard;

namespace {

// IMAGE_LOAD_CONFIG_DIRECTORY32 up to its exception handler table, with the cookie's address as
// a pointer, which the linker relocates and a constant initialiser may hold, where the header's
// field is a DWORD.
struct LoadConfiguration {
  DWORD size;
  DWORD timeDateStampToProcessAffinityMask[12];
  WORD csdVersion;
  // DependentLoadFlags, still called Reserved1 in MinGW-w64's headers.
  WORD dependentLoadFlags;
  DWORD editList;
  std::uintptr_t* securityCookie;
  DWORD exceptionHandlerTable;
  DWORD exceptionHandlerCount;
};
static_assert(offsetof(LoadConfiguration, csdVersion) ==
              offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, CSDVersion));
static_assert(offsetof(LoadConfiguration, dependentLoadFlags) ==
              offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, Reserved1));
static_assert(offsetof(LoadConfiguration, securityCookie) ==
              offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, SecurityCookie));
static_assert(offsetof(LoadConfiguration, exceptionHandlerCount) ==
              offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, SEHandlerCount));

// LOAD_LIBRARY_SEARCH_SYSTEM32 for the DLLs that the exe's own DLLs import at start-up, on
// Windows 10 1607 and later (why: docs/downloaded-exe.md).
constexpr WORD kDependentsFromSystem32 = 0x0800;

// Size is 64, the size that Windows XP's loader requires of a 32-bit image's load configuration
// (it reads the safe exception handler fields behind it all the same, here zero); later Windows
// read what those 64 bytes hold. The image has no exception handler table: it uses no structured
// exception frames, and its header says so (NO_SEH). The cookie is the stack protector's guard,
// to which Windows 8 and later, and Wine, give a random value while it holds the default.
constexpr LoadConfiguration LoadConfig() {
  LoadConfiguration config{};
  config.size = 64;
  config.dependentLoadFlags = kDependentsFromSystem32;
  config.securityCookie = &__stack_chk_guard;
  return config;
}

}  // namespace

// Constant: the loader reads it before any of the program's code runs.
extern "C" __attribute__((used)) constinit const LoadConfiguration _load_config_used = LoadConfig();
