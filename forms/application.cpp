#include "forms/application.h"

#include <exception>
#include <string>

#include "forms/text.h"

namespace {
TApplication application;
TScreen screen;

// An exception's message, which is UTF-8 when this program wrote it; the runtime's own may be in
// the system's code page.
std::wstring Message(const std::exception& e) {
  return forms::Utf16(e.what(), forms::InvalidUtf8::Replace).value_or(std::wstring());
}

}  // namespace

TApplication* Application = &application;
TScreen* Screen = &screen;

TApplication::~TApplication() {
  // The last forms made go first, so none outlives a form it may refer to.
  while (!forms_.empty()) forms_.pop_back();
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
  // A box re-enables only an owner that was enabled, and a disabled owner loses the activation
  // to another program: the form asks for it again once it is enabled.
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
    } catch (const forms::LayoutError& e) {
      text = L"ウィンドウのレイアウトを読めませんでした。\n\n" + Message(e);
    } catch (const std::exception& e) {
      text += L"\n\n" + Message(e);
    } catch (...) {
    }
    MessageBox(text.c_str(), L"エラー", MB_OK | MB_ICONERROR);
  } catch (...) {
    // Out of memory even for the message: nothing more can be said.
  }
}
