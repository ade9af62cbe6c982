#include "forms/form.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "forms/application.h"

using forms::FormDesign;
using forms::LayoutError;

namespace {

// A failure for the error box, in the user's language: what failed, and the call and the error
// code that Windows gave it (none for GDI's calls, which set none).
std::runtime_error Failure(const char* what, const char* call, DWORD error = 0) {
  std::string text = std::string(what) + " (" + call;
  if (error != 0) text += " のエラー コード " + std::to_string(error);
  return std::runtime_error(text + ")。");
}

}  // namespace

TForm::~TForm() {
  Application->FormDestroyed(this);
  const HWND window = Handle();
  if (window == nullptr) return;
  // From here on the window's messages go to DefWindowProcW: this object is half destroyed.
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  controls_.clear();
  DestroyWindow(window);
  SetHandle(nullptr);
}

void TForm::ReadLayout() {
  const HMODULE module = GetModuleHandleW(nullptr);
  const HRSRC found = FindResourceW(module, ClassName(), MAKEINTRESOURCEW(10));  // RT_RCDATA
  const HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) throw LayoutError(0, std::wstring(L"no layout resource ") + ClassName());
  ReadLayout(forms::ParseLayout(
      std::string_view(static_cast<const char*>(bytes), SizeofResource(module, found))));
}

void TForm::ReadLayout(const forms::LayoutObject& layout) {
  if (layout.className != ClassName()) {
    throw LayoutError(layout.line, L"the layout describes " + layout.className);
  }
  const HDC screen = GetDC(nullptr);
  const int screenPixelsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  const FormDesign design = forms::DesignOf(layout, screenPixelsPerInch);
  if (!design.onShow.empty()) {
    OnShow = MethodAddress(design.onShow);
    if (!OnShow) throw LayoutError(design.line, L"the form has no handler " + design.onShow);
  }
  CreateFormWindow(design);
  CreateControls(design);
}

void TForm::CreateFormWindow(const FormDesign& d) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = StaticWndProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, L"MAINICON");
  // Shared: every form loads it, and only the first registration keeps it.
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // The class brush of a system colour is its index plus one.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(d.color + 1));
  wc.lpszClassName = ClassName();
  if (RegisterClassExW(&wc) == 0) {
    const DWORD error = GetLastError();
    if (error != ERROR_CLASS_ALREADY_EXISTS) {
      throw Failure("ウィンドウ クラスを登録できませんでした", "RegisterClassExW", error);
    }
  }

  const DWORD exStyle = d.exStyle | (Application->MainFormOnTaskBar ? WS_EX_APPWINDOW : 0);
  RECT outer{0, 0, d.clientWidth, d.clientHeight};
  AdjustWindowRectEx(&outer, d.style, FALSE, exStyle);
  // The window stays hidden, at a place Windows picks, until Show.
  const HWND window = CreateWindowExW(exStyle, ClassName(), d.caption.c_str(), d.style,
                                      CW_USEDEFAULT, CW_USEDEFAULT, outer.right - outer.left,
                                      outer.bottom - outer.top, nullptr, nullptr, instance, this);
  if (window == nullptr) {
    throw Failure("ウィンドウを作成できませんでした", "CreateWindowExW", GetLastError());
  }
}

void TForm::CreateControls(const FormDesign& d) {
  LOGFONTW lf{};
  lf.lfHeight = d.font.height;
  lf.lfWeight = d.font.bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = d.font.italic;
  lf.lfUnderline = d.font.underline;
  lf.lfStrikeOut = d.font.strikeOut;
  lf.lfCharSet = static_cast<BYTE>(d.font.charset);
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = DEFAULT_QUALITY;
  lf.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  d.font.name.copy(lf.lfFaceName, LF_FACESIZE - 1);
  font_.reset(CreateFontIndirectW(&lf));
  if (!font_) throw Failure("ボタンのフォントを作成できませんでした", "CreateFontIndirectW");

  // Windows walks the tab order in the order the children were made.
  for (const forms::ButtonDesign& design : d.buttons) {
    const RECT bounds{design.bounds.left, design.bounds.top, design.bounds.right,
                      design.bounds.bottom};
    const int id = static_cast<int>(controls_.size()) + 1;
    auto button = std::make_unique<TButton>(Handle(), id, design.caption, bounds);
    if (button->Handle() == nullptr) {
      throw Failure("ボタンを作成できませんでした", "CreateWindowExW", button->CreationError());
    }
    button->TabOrder = design.tabOrder;
    SendMessageW(button->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    if (!design.onClick.empty()) {
      button->OnClick = MethodAddress(design.onClick);
      if (!button->OnClick) {
        throw LayoutError(design.line, L"the form has no handler " + design.onClick);
      }
    }
    TButton** field = FieldAddress(design.name);
    if (field == nullptr) throw LayoutError(design.line, L"the form has no field " + design.name);
    *field = button.get();
    controls_.push_back(std::move(button));
  }
}

void TForm::SetEnabled(bool enabled) {
  // Disabling the window takes the focus away from its control; remember which one had it.
  if (!enabled) RememberFocus();
  TWinControl::SetEnabled(enabled);
}

void TForm::Show() {
  if (IsWindowVisible(Handle())) return;
  if (OnShow) OnShow(this);
  // SW_SHOWDEFAULT follows the show mode that whoever started the program asked for.
  ShowWindow(Handle(), SW_SHOWDEFAULT);
  UpdateWindow(Handle());
}

void TForm::Close() {
  if (Application->MainForm() == this) {
    Application->Terminate();
  } else {
    ShowWindow(Handle(), SW_HIDE);
  }
}

void TForm::SelectNext(bool forward) {
  const HWND next = GetNextDlgTabItem(Handle(), GetFocus(), forward ? FALSE : TRUE);
  if (next != nullptr) SetFocus(next);
  // The keyboard is in use: show where the focus is.
  SendMessageW(Handle(), WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
}

bool TForm::DialogKey(WPARAM key) {
  if ((GetKeyState(VK_CONTROL) < 0) || (GetKeyState(VK_MENU) < 0)) return false;
  switch (key) {
    case VK_TAB:
      SelectNext(GetKeyState(VK_SHIFT) >= 0);
      return true;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
      SelectNext(key == VK_RIGHT || key == VK_DOWN);
      return true;
    case VK_RETURN:
      // Enter presses the focused button; with no default button, it does nothing elsewhere.
      for (const auto& control : controls_) {
        if (control->Handle() == GetFocus()) {
          control->Click();
          return true;
        }
      }
      return false;
    default:
      return false;
  }
}

TForm* TForm::FromHandle(HWND window) {
  if (window == nullptr ||
      GetWindowLongPtrW(window, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(StaticWndProc)) {
    return nullptr;
  }
  return reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void TForm::RememberFocus() {
  const HWND focus = GetFocus();
  if (focus != nullptr && IsChild(Handle(), focus)) activeControl_ = focus;
}

void TForm::FocusActiveControl() {
  if (activeControl_ == nullptr || !IsChild(Handle(), activeControl_) ||
      !IsWindowEnabled(activeControl_)) {
    activeControl_ = GetNextDlgTabItem(Handle(), nullptr, FALSE);
  }
  if (activeControl_ != nullptr) SetFocus(activeControl_);
}

LRESULT TForm::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // Returns the focus to the control that had it, or to the first in tab order.
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        RememberFocus();
      } else {
        Application->FormActivated(this);
        if (HIWORD(wParam) == 0) FocusActiveControl();  // not minimised
      }
      return 0;

    // The form itself got the focus (restored from the taskbar, say): hand it on.
    case WM_SETFOCUS:
      FocusActiveControl();
      return 0;

    // A button was pressed: run its OnClick.
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED && lParam != 0) {
        for (const auto& control : controls_) {
          if (control->Handle() == reinterpret_cast<HWND>(lParam)) {
            control->Click();
            return 0;
          }
        }
      }
      break;

    // The close box, the system menu and Alt+F4 all close the form.
    case WM_CLOSE:
      Close();
      return 0;

    // An installer or updater asks, through the Restart Manager, that the program end so that
    // it can replace files in use: the application ends as it does on a quit message. A session
    // that ends without that flag (log-off, shut-down) ends the process by itself.
    case WM_ENDSESSION:
      if (wParam != FALSE && (lParam & ENDSESSION_CLOSEAPP) != 0 &&
          Application->MainForm() == this) {
        Application->Terminate();
      }
      return 0;

    // A key that went down on the form, for its dialog handling.
    case kDialogKey:
      return DialogKey(wParam) ? 1 : 0;

    // A message box whose owner was disabled closed and left the activation elsewhere.
    case kActivateAgain:
      if (IsWindowEnabled(Handle()) && IsWindowVisible(Handle())) SetForegroundWindow(Handle());
      return 0;
  }
  return DefWindowProcW(Handle(), message, wParam, lParam);
}

LRESULT CALLBACK TForm::StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The form travels in CreateWindowExW's last argument and is kept in GWLP_USERDATA.
  if (message == WM_NCCREATE) {
    auto* form = static_cast<TForm*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    form->SetHandle(window);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    form->SetHandle(nullptr);
    return DefWindowProcW(window, message, wParam, lParam);
  }
  // No exception may unwind through Windows' own frames.
  try {
    return form->WndProc(message, wParam, lParam);
  } catch (...) {
    Application->HandleException();
    return 0;
  }
}
