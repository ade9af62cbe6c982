#include "forms/controls.h"

namespace {

// The property under which a button's window names its object. Unlike GWLP_USERDATA, which any
// code of the process may write, only this layer touches it: through it the window's end reaches
// the object even when the pointer there was cleared.
constexpr wchar_t kOwnerProperty[] = L"forms.TButton";

}  // namespace

TWinControl::~TWinControl() {
  if (handle_ != nullptr) DestroyWindow(handle_);
}

std::wstring TWinControl::Caption() const {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(handle_)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(handle_, text.data(), static_cast<int>(text.size()))));
  return text;
}

RECT TWinControl::Bounds() const {
  RECT r{};
  GetWindowRect(handle_, &r);
  if ((GetWindowLongW(handle_, GWL_STYLE) & WS_CHILD) != 0) {
    MapWindowPoints(HWND_DESKTOP, GetParent(handle_), reinterpret_cast<POINT*>(&r), 2);
  }
  return r;
}

int TWinControl::Width() const {
  const RECT r = Bounds();
  return r.right - r.left;
}

int TWinControl::Height() const {
  const RECT r = Bounds();
  return r.bottom - r.top;
}

void TWinControl::Move(int left, int top) {
  SetWindowPos(handle_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWinControl::SetLeft(int left) {
  Move(left, Top());
}

void TWinControl::SetTop(int top) {
  Move(Left(), top);
}

TButton::TButton(HWND parent, int id, const std::wstring& caption, RECT bounds) {
  // BS_PUSHBUTTON, not BS_DEFPUSHBUTTON: a button pressed by Enter is the focused one.
  const HWND button = CreateWindowExW(
      0, L"BUTTON", caption.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
      bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (button == nullptr) {
    // Read here: whatever runs after this constructor may set another.
    creationError_ = GetLastError();
    return;
  }
  SetHandle(button);
  // SetWindowLongPtrW, not SetWindowSubclass: that is comctl32's, which the exe does not import.
  SetWindowLongPtrW(button, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetPropW(button, kOwnerProperty, this);
  classProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ButtonProc)));
}

TButton::~TButton() {
  if (Handle() != nullptr) DestroyWindow(Handle());
}

LRESULT CALLBACK TButton::ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The constructor sets the pointer before it puts this procedure in, and WM_NCDESTROY below
  // takes the procedure out before it clears the pointer: a message that comes here finds it,
  // unless someone else cleared it. Then the class's own procedure serves the window, and at its
  // end the property tells the object, so that its destructor leaves the handle alone.
  auto* button = reinterpret_cast<TButton*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (button == nullptr) {
    if (message == WM_NCDESTROY) {
      if (auto* owner = static_cast<TButton*>(RemovePropW(window, kOwnerProperty))) {
        owner->SetHandle(nullptr);
      }
    }
    const auto classProc = reinterpret_cast<WNDPROC>(GetClassLongPtrW(window, GCLP_WNDPROC));
    return CallWindowProcW(classProc, window, message, wParam, lParam);
  }
  const WNDPROC classProc = button->classProc_;
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(classProc));
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    RemovePropW(window, kOwnerProperty);
    button->SetHandle(nullptr);
  }
  return CallWindowProcW(classProc, window, message, wParam, lParam);
}
