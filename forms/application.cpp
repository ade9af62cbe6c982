#include "forms/application.h"

#include <commctrl.h>

#include <exception>
#include <string>

namespace {
TApplication application;
TScreen screen;

// LOAD_LIBRARY_SEARCH_SYSTEM32, which the headers for Windows XP do not have.
constexpr DWORD kSearchSystem32 = 0x00000800;

// A function of kernel32 that this Windows may lack; nullptr where it does.
template <class Function>
Function KernelFunction(const char* name) {
  const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name);
  // Through the generic function pointer type, which converts to any other without a warning.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

// A program started from the Downloads folder shares it with whatever else was downloaded, and
// Windows looks for a DLL that is not a known one in the program's folder first: also for the
// DLLs that Windows' own DLLs load by name (uxtheme, dwmapi, version and more). From here on such
// a DLL comes from System32 alone where Windows can say so (Windows 8 and later, and Vista and 7
// with update KB2533623); elsewhere (Windows XP SP1 and later) at least the current folder is
// no longer searched.
void KeepDllSearchToSystem32() {
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD directoryFlags);
  using SetDllDirectoryFunction = BOOL(WINAPI*)(LPCWSTR pathName);
  const auto setDefault =
      KernelFunction<SetDefaultDllDirectoriesFunction>("SetDefaultDllDirectories");
  if (setDefault != nullptr && setDefault(kSearchSystem32)) return;
  const auto setDirectory = KernelFunction<SetDllDirectoryFunction>("SetDllDirectoryW");
  if (setDirectory != nullptr) setDirectory(L"");
}

}  // namespace

TApplication* Application = &application;
TScreen* Screen = &screen;

TApplication::~TApplication() {
  // The last forms made go first, so none outlives a form it may refer to.
  while (!forms_.empty()) forms_.pop_back();
}

void TApplication::Initialize() {
  // First, before anything loads a DLL by name: the common controls load the theme DLL so.
  KeepDllSearchToSystem32();
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
}

void TApplication::Run() {
  if (mainForm_ != nullptr) mainForm_->Show();
  while (!terminated_) {
    if (!ProcessMessage()) WaitMessage();
  }
}

void TApplication::ProcessMessages() {
  while (ProcessMessage()) {
  }
}

bool TApplication::ProcessMessage() {
  MSG msg;
  if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  if (msg.message == WM_QUIT) {
    // Neither dispatched nor posted again: the mark alone ends the loop.
    terminated_ = true;
    return true;
  }
  // The form's dialog keys are handled in its window procedure, as every other event is, so
  // that an exception from a button pressed by Enter meets the same catch as one from a click.
  const TForm* form =
      msg.message == WM_KEYDOWN ? TForm::FromHandle(GetAncestor(msg.hwnd, GA_ROOT)) : nullptr;
  if (form == nullptr || SendMessageW(form->Handle(), TForm::kDialogKey, msg.wParam, 0) == 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

int TApplication::MessageBox(const wchar_t* Text, const wchar_t* Caption, UINT Flags) {
  // Disabling a window, or another program coming to the front, may leave the thread with no
  // active window; the form that was active last still owns the box.
  TForm* ownerForm = activeForm_ != nullptr ? activeForm_ : mainForm_;
  const HWND owner = ownerForm != nullptr ? ownerForm->Handle() : GetActiveWindow();
  // A modal box enables its owner again on closing only if it was enabled when the box opened.
  // A disabled owner cannot take the activation back, so Windows hands it to another program;
  // the form asks for it again once it is enabled.
  const bool ownerDisabled = owner != nullptr && !IsWindowEnabled(owner);
  const int result = ShowMessageBox(owner, Text, Caption, Flags);
  if (ownerDisabled && ownerForm != nullptr) {
    PostMessageW(owner, TForm::kActivateAgain, 0, 0);
  }
  return result;
}

void TApplication::HandleException() noexcept {
  try {
    std::wstring text = L"予期しないエラーが発生しました。";
    try {
      throw;
    } catch (const std::exception& e) {
      const std::string what = e.what();
      std::wstring detail(what.size(), L'\0');
      detail.resize(static_cast<size_t>(
          MultiByteToWideChar(CP_UTF8, 0, what.data(), static_cast<int>(what.size()), detail.data(),
                              static_cast<int>(detail.size()))));
      text += L"\n\n" + detail;
    } catch (...) {
    }
    MessageBox(text.c_str(), L"エラー", MB_OK | MB_ICONERROR);
  } catch (...) {
    // Out of memory even for the message: nothing more can be said.
  }
}
