#include "forms/form.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "forms/application.h"

using forms::LayoutError;
using forms::LayoutObject;
using forms::LayoutProperty;

namespace {

struct NamedValue {
  std::wstring_view name;
  int value;
};

int Lookup(const LayoutProperty& property, std::wstring_view name,
           std::initializer_list<NamedValue> table) {
  for (const NamedValue& entry : table) {
    if (entry.name == name) return entry.value;
  }
  throw LayoutError(property.line, property.name + L" cannot be " + std::wstring(name));
}

// The system colours a layout may name, as indices for GetSysColor.
int SystemColor(const LayoutProperty& property) {
  return Lookup(property, forms::NameOf(property),
                {{L"clBtnFace", COLOR_BTNFACE},
                 {L"clWindow", COLOR_WINDOW},
                 {L"clWindowText", COLOR_WINDOWTEXT},
                 {L"clBtnText", COLOR_BTNTEXT}});
}

void RequireFalse(const LayoutProperty& property) {
  // A visible scroll bar would mean scrolling the form, which this layer does not do.
  if (forms::BooleanOf(property))
    throw LayoutError(property.line, property.name + L" must be False");
}

// Windows hands a window its place and size in 16-bit halves of an LPARAM (WM_MOVE, WM_SIZE,
// the mouse messages): a place or an edge beyond a signed 16-bit number could not reach it.
constexpr long long kMinCoordinate = -32768, kMaxCoordinate = 32767;

// A place or size as the layout gives it, and the line it came from (0 for a default).
struct Pixels {
  long long value;
  int line;
};

// The far edge of a control, at the later line of its place and its size.
Pixels Edge(const Pixels& place, const Pixels& size) {
  return {place.value + size.value, std::max(place.line, size.line)};
}

Pixels Size(const LayoutProperty& property) {
  const int size = forms::NumberOf(property);
  if (size < 0) throw LayoutError(property.line, property.name + L" cannot be negative");
  return {size, property.line};
}

// What the layout says of one button.
struct ButtonDesign {
  const LayoutObject* object = nullptr;
  Pixels left{0, 0}, top{0, 0}, width{75, 0}, height{25, 0};
  std::wstring caption, onClick;
  int tabOrder = 0;
};

ButtonDesign ReadButton(const LayoutObject& object, int tabOrder) {
  if (object.className != L"TButton") {
    throw LayoutError(object.line, L"this layer has no control class " + object.className);
  }
  if (!object.children.empty()) {
    throw LayoutError(object.children.front().line, L"a TButton holds no controls");
  }
  ButtonDesign b;
  b.object = &object;
  b.tabOrder = tabOrder;
  for (const LayoutProperty& p : object.properties) {
    if (p.name == L"Left") {
      b.left = {forms::NumberOf(p), p.line};
    } else if (p.name == L"Top") {
      b.top = {forms::NumberOf(p), p.line};
    } else if (p.name == L"Width") {
      b.width = Size(p);
    } else if (p.name == L"Height") {
      b.height = Size(p);
    } else if (p.name == L"Caption") {
      b.caption = forms::TextOf(p);
    } else if (p.name == L"TabOrder") {
      b.tabOrder = forms::NumberOf(p);
    } else if (p.name == L"OnClick") {
      b.onClick = forms::NameOf(p);
    } else {
      throw LayoutError(p.line, L"a TButton has no property " + p.name);
    }
  }
  return b;
}

}  // namespace

// What the layout says of the form's own window.
struct TForm::Design {
  std::wstring caption;
  Pixels clientWidth{0, 0}, clientHeight{0, 0};
  int fontHeightLine = 0;
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME;  // bsSizeable
  DWORD icons = WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  DWORD exStyle = 0;
  int color = COLOR_BTNFACE;
  bool scaled = true;
  int pixelsPerInch = 96;
  std::wstring onShow;
};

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

std::wstring TForm::Caption() const {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(Handle())) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(Handle(), text.data(), static_cast<int>(text.size()))));
  return text;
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

void TForm::ReadLayout(const LayoutObject& layout) {
  if (layout.className != ClassName()) {
    throw LayoutError(layout.line, L"the layout describes " + layout.className);
  }
  Design d;
  d.fontHeightLine = layout.line;
  for (const LayoutProperty& p : layout.properties) {
    const std::wstring& n = p.name;
    if (n == L"Caption") {
      d.caption = forms::TextOf(p);
    } else if (n == L"ClientWidth") {
      d.clientWidth = Size(p);
    } else if (n == L"ClientHeight") {
      d.clientHeight = Size(p);
    } else if (n == L"BorderStyle") {
      d.style =
          static_cast<DWORD>(Lookup(p, forms::NameOf(p),
                                    {{L"bsSizeable", WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME},
                                     {L"bsSingle", WS_OVERLAPPED | WS_CAPTION},
                                     {L"bsNone", static_cast<int>(WS_POPUP)}}));
    } else if (n == L"BorderIcons") {
      d.icons = 0;
      for (const std::wstring& icon : forms::SetOf(p)) {
        d.icons |= static_cast<DWORD>(Lookup(p, icon,
                                             {{L"biSystemMenu", WS_SYSMENU},
                                              {L"biMinimize", WS_MINIMIZEBOX},
                                              {L"biMaximize", WS_MAXIMIZEBOX}}));
      }
    } else if (n == L"FormStyle") {
      d.exStyle = static_cast<DWORD>(
          Lookup(p, forms::NameOf(p), {{L"fsNormal", 0}, {L"fsStayOnTop", WS_EX_TOPMOST}}));
    } else if (n == L"Color") {
      d.color = SystemColor(p);
    } else if (n == L"Font.Charset") {
      Font.Charset = Lookup(p, forms::NameOf(p),
                            {{L"DEFAULT_CHARSET", DEFAULT_CHARSET},
                             {L"ANSI_CHARSET", ANSI_CHARSET},
                             {L"SHIFTJIS_CHARSET", SHIFTJIS_CHARSET}});
    } else if (n == L"Font.Color") {
      Font.Color = GetSysColor(SystemColor(p));
    } else if (n == L"Font.Height") {
      Font.Height = forms::NumberOf(p);
      d.fontHeightLine = p.line;
    } else if (n == L"Font.Name") {
      Font.Name = forms::TextOf(p);
    } else if (n == L"Font.Style") {
      for (const std::wstring& style : forms::SetOf(p)) {
        bool& flag = style == L"fsBold"        ? Font.Bold
                     : style == L"fsItalic"    ? Font.Italic
                     : style == L"fsUnderline" ? Font.Underline
                     : style == L"fsStrikeOut"
                         ? Font.StrikeOut
                         : throw LayoutError(p.line, L"no font style " + style);
        flag = true;
      }
    } else if (n == L"Scaled") {
      d.scaled = forms::BooleanOf(p);
    } else if (n == L"PixelsPerInch") {
      d.pixelsPerInch = forms::NumberOf(p);
    } else if (n == L"TextHeight") {
      forms::NumberOf(p);  // only the design's record: sizes scale by the pixel density alone
    } else if (n == L"HorzScrollBar.Visible" || n == L"VertScrollBar.Visible") {
      RequireFalse(p);
    } else if (n == L"OnShow") {
      d.onShow = forms::NameOf(p);
    } else {
      throw LayoutError(p.line, L"a form has no property " + n);
    }
  }
  if (d.pixelsPerInch <= 0) throw LayoutError(layout.line, L"PixelsPerInch must be positive");
  if (d.scaled) {
    const HDC screen = GetDC(nullptr);
    scaleTo_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    scaleFrom_ = d.pixelsPerInch;
  }
  if (!d.onShow.empty()) {
    OnShow = MethodAddress(d.onShow);
    if (!OnShow) throw LayoutError(layout.line, L"the form has no handler " + d.onShow);
  }
  CreateFormWindow(d);
  CreateControls(layout, d);
}

int TForm::Scaled(long long pixels, int line) const {
  // In 64 bits, where MulDiv would give -1 for a result beyond an int.
  const long long product = pixels * scaleTo_;
  const long long half = scaleFrom_ / 2;
  const long long result = (product < 0 ? product - half : product + half) / scaleFrom_;
  if (result < kMinCoordinate || result > kMaxCoordinate) {
    throw LayoutError(line, L"a place or size beyond what a window can take");
  }
  return static_cast<int>(result);
}

void TForm::CreateFormWindow(const Design& d) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = StaticWndProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, L"MAINICON");
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // The class brush of a system colour is its index plus one.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(d.color + 1));
  wc.lpszClassName = ClassName();
  if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    throw std::runtime_error("RegisterClassExW failed");
  }

  const DWORD style = d.style | d.icons;
  const DWORD exStyle = d.exStyle | (Application->MainFormOnTaskBar ? WS_EX_APPWINDOW : 0);
  RECT outer{0, 0, Scaled(d.clientWidth.value, d.clientWidth.line),
             Scaled(d.clientHeight.value, d.clientHeight.line)};
  AdjustWindowRectEx(&outer, style, FALSE, exStyle);
  // The window stays hidden, at a place Windows picks, until Show.
  const HWND window = CreateWindowExW(exStyle, ClassName(), d.caption.c_str(), style, CW_USEDEFAULT,
                                      CW_USEDEFAULT, outer.right - outer.left,
                                      outer.bottom - outer.top, nullptr, nullptr, instance, this);
  if (window == nullptr) throw std::runtime_error("CreateWindowExW failed for a form");
}

void TForm::CreateControls(const LayoutObject& layout, const Design& d) {
  LOGFONTW lf{};
  lf.lfHeight = Scaled(Font.Height, d.fontHeightLine);
  lf.lfWeight = Font.Bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = Font.Italic;
  lf.lfUnderline = Font.Underline;
  lf.lfStrikeOut = Font.StrikeOut;
  lf.lfCharSet = static_cast<BYTE>(Font.Charset);
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = DEFAULT_QUALITY;
  lf.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  Font.Name.copy(lf.lfFaceName, LF_FACESIZE - 1);
  font_.reset(CreateFontIndirectW(&lf));
  if (!font_) throw std::runtime_error("CreateFontIndirectW failed");

  // Windows walks the tab order in the order the children were made. Each button goes in after
  // every one whose tab order is not greater, so buttons of the same tab order keep the layout's
  // order.
  const auto byTabOrder = [](const ButtonDesign& a, const ButtonDesign& b) {
    return a.tabOrder < b.tabOrder;
  };
  std::vector<ButtonDesign> buttons;
  for (const LayoutObject& child : layout.children) {
    ButtonDesign design = ReadButton(child, static_cast<int>(buttons.size()));
    const auto place = std::upper_bound(buttons.begin(), buttons.end(), design, byTabOrder);
    buttons.insert(place, std::move(design));
  }

  const auto scaled = [this](const Pixels& pixels) { return Scaled(pixels.value, pixels.line); };
  for (const ButtonDesign& design : buttons) {
    const RECT bounds{scaled(design.left), scaled(design.top),
                      scaled(Edge(design.left, design.width)),
                      scaled(Edge(design.top, design.height))};
    const int id = static_cast<int>(controls_.size()) + 1;
    auto button = std::make_unique<TButton>(Handle(), id, design.caption, bounds);
    if (button->Handle() == nullptr)
      throw std::runtime_error("CreateWindowExW failed for a button");
    button->TabOrder = design.tabOrder;
    SendMessageW(button->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    if (!design.onClick.empty()) {
      button->OnClick = MethodAddress(design.onClick);
      if (!button->OnClick) {
        throw LayoutError(design.object->line, L"the form has no handler " + design.onClick);
      }
    }
    TButton** field = FieldAddress(design.object->name);
    if (field == nullptr) {
      throw LayoutError(design.object->line, L"the form has no field " + design.object->name);
    }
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
