// The controls of the window layer: the common base of every window it makes, and the push button.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

// Base of everything that can send an event.
class TObject {
 public:
  virtual ~TObject() = default;
};

// An event handler; Sender is the object whose event it is.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// A window that this layer made and owns: destroyed with the object, never copied. Once the
// window is destroyed, by whatever means, Handle() is nullptr.
class TWinControl : public TObject {
 public:
  TWinControl(const TWinControl&) = delete;
  TWinControl& operator=(const TWinControl&) = delete;
  ~TWinControl() override;

  HWND Handle() const { return handle_; }

  // The window's text: a form's title, a button's label.
  std::wstring Caption() const;

  // Position in the parent's client area, or on the screen for a top-level window; outer size.
  int Left() const { return Bounds().left; }
  int Top() const { return Bounds().top; }
  int Width() const;
  int Height() const;
  void SetLeft(int left);
  void SetTop(int top);

  bool Enabled() const { return IsWindowEnabled(handle_) != FALSE; }
  virtual void SetEnabled(bool enabled) { EnableWindow(handle_, enabled ? TRUE : FALSE); }

 protected:
  TWinControl() = default;
  void SetHandle(HWND handle) { handle_ = handle; }

 private:
  RECT Bounds() const;
  void Move(int left, int top);

  HWND handle_ = nullptr;
};

// A push button that reports a click through OnClick.
class TButton : public TWinControl {
 public:
  // Creates the button as a child of parent; id is its control identifier there.
  TButton(HWND parent, int id, const std::wstring& caption, RECT bounds);
  // Destroys the window while the button is whole: its procedure reads the button to the end.
  ~TButton() override;

  void SetCaption(const std::wstring& caption) { SetWindowTextW(Handle(), caption.c_str()); }

  // The error code of the window's creation when it failed (Handle() is nullptr), else 0.
  DWORD CreationError() const { return creationError_; }

  // Place in the tab order of its form, 0 first.
  int TabOrder = 0;
  TNotifyEvent OnClick;

  // Runs OnClick, unless the button or its window is disabled: BM_CLICK from accessibility and
  // scripting tools still reaches an enabled button in a disabled window.
  void Click() {
    const HWND window = GetParent(Handle());
    if (!Enabled() || (window != nullptr && !IsWindowEnabled(window))) return;
    if (OnClick) OnClick(this);
  }

 private:
  // Runs before the BUTTON class's own procedure, to hear of the window's end (WM_NCDESTROY).
  static LRESULT CALLBACK ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  WNDPROC classProc_ = nullptr;
  DWORD creationError_ = 0;
};
