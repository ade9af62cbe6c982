// What a layout asks of a form: its window, its font and its buttons, in the screen's pixels.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "forms/layout.h"

namespace forms {

// Font of a form and of the controls on it.
struct FontDesign {
  int charset = DEFAULT_CHARSET;
  int height = -11;  // pixels; negative: the character height without internal leading
  std::wstring name = L"Tahoma";
  bool bold = false, italic = false, underline = false, strikeOut = false;
  bool operator==(const FontDesign&) const = default;
};

// A rectangle in the form's client area, in pixels.
struct Bounds {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Bounds&) const = default;
};

// A push button on the form.
struct ButtonDesign {
  std::wstring name;  // of the field that holds the button
  int line = 0;       // of the button's object in the layout
  Bounds bounds;
  std::wstring caption;
  int tabOrder = 0;
  std::wstring onClick;  // the handler's name; empty for none
  bool operator==(const ButtonDesign&) const = default;
};

// The form's window, at a place that Windows picks.
struct FormDesign {
  int line = 0;  // of the form's object in the layout
  std::wstring caption;
  int clientWidth = 0, clientHeight = 0;
  DWORD style =
      WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  DWORD exStyle = 0;
  int color = COLOR_BTNFACE;  // index of the system colour of the background
  FontDesign font;
  std::wstring onShow;                // the handler's name; empty for none
  std::vector<ButtonDesign> buttons;  // in tab order
  bool operator==(const FormDesign&) const = default;
};

// The design of the form that layout describes and of its buttons, scaled to screenPixelsPerInch
// and in tab order as docs/design.md says, which also lists what is read and ignored. Throws
// LayoutError naming the property and its line for a value that this layer cannot follow.
FormDesign DesignOf(const LayoutObject& layout, int screenPixelsPerInch);

}  // namespace forms
