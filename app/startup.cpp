#include "app/startup.h"

#include <commctrl.h>

#include <stdexcept>
#include <string>

namespace startup {

namespace {

// LOAD_LIBRARY_SEARCH_SYSTEM32, which the headers for Windows XP do not have.
constexpr DWORD kSearchSystem32 = 0x00000800;

FARPROC FindWithGetProcAddress(HMODULE module, const char* name) {
  return GetProcAddress(module, name);
}

// A function of a DLL that this Windows may lack; nullptr where it does.
template <class Function>
Function Find(HMODULE module, const char* name) {
  // Through the generic function pointer type, which converts to any other without a warning.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(FindFunction(module, name)));
}

}  // namespace

FARPROC (*FindFunction)(HMODULE module, const char* name) = FindWithGetProcAddress;

// What each path keeps out, and why: docs/downloaded-exe.md.
void KeepDllSearchToSystem32() {
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD directoryFlags);
  using SetDllDirectoryFunction = BOOL(WINAPI*)(LPCWSTR pathName);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto setDefault =
      Find<SetDefaultDllDirectoriesFunction>(kernel, "SetDefaultDllDirectories");
  if (setDefault != nullptr && setDefault(kSearchSystem32)) return;
  const auto setDirectory = Find<SetDllDirectoryFunction>(kernel, "SetDllDirectoryW");
  // The empty text, not nullptr: nullptr puts the current folder back.
  if (setDirectory != nullptr) setDirectory(L"");

  // The exe's folder still comes first: a later load by name takes these, loaded now from
  // System32 with what they import. A name that this Windows lacks fails to load, and is left.
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  for (const wchar_t* name : kLoadedFromSystem32) {
    const std::wstring path = std::wstring(folder, length) + L"\\" + name;
    LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
}

// Loaded here, not imported (why: docs/downloaded-exe.md). Loaded by name, it is the
// side-by-side copy of version 6 that the manifest names, found before any folder.
HMODULE LoadCommonControls() {
  using InitCommonControlsExFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX* controls);
  const HMODULE controls = LoadLibraryW(L"comctl32.dll");
  const auto initialize = controls != nullptr
                              ? Find<InitCommonControlsExFunction>(controls, "InitCommonControlsEx")
                              : nullptr;
  const INITCOMMONCONTROLSEX standard{sizeof standard, ICC_STANDARD_CLASSES};
  if (initialize == nullptr || !initialize(&standard)) {
    throw std::runtime_error(
        "ウィンドウの部品 (comctl32.dll のコモン コントロール) を準備できませんでした。");
  }
  return controls;
}

void Protect() {
  // First, before anything loads a DLL by name: the common controls load the theme DLL so.
  KeepDllSearchToSystem32();
  LoadCommonControls();
}

}  // namespace startup
