// The exe's own start-up, its first work before the application object is used: where the
// process may take a DLL from that is loaded by name, and then the common controls.
#pragma once

#include <windows.h>

namespace startup {

// How the start-up finds a function in a DLL: GetProcAddress. A test puts one here that finds
// no such function, as an older Windows would not, or one that records the call.
extern FARPROC (*FindFunction)(HMODULE module, const char* name);

// From here on a DLL loaded by name comes from System32 alone where Windows can say so; where
// it cannot, the current folder is left out and kLoadedFromSystem32 is loaded from System32.
void KeepDllSearchToSystem32();

// The DLLs that Windows' own DLLs load by name for this program; which and why, and what each
// costs: docs/downloaded-exe.md.
inline constexpr const wchar_t* kLoadedFromSystem32[] = {
    L"uxtheme.dll", L"dwmapi.dll",  L"msimg32.dll",   L"oleacc.dll",
    L"version.dll", L"apphelp.dll", L"cryptbase.dll",
};

// Loads the common controls that the manifest asks for (version 6) and registers the standard
// control classes; returns the DLL, which stays loaded. Throws std::runtime_error, with a
// message for the user, when it cannot.
HMODULE LoadCommonControls();

// Both, in this order: the main block's first call.
void Protect();

}  // namespace startup
