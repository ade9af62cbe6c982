#include "forms/form_design.h"

#include <algorithm>
#include <utility>

namespace forms {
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

// A value that this layer takes only as the one it has anyway.
void RequireName(const LayoutProperty& property, std::wstring_view only) {
  Lookup(property, NameOf(property), {{only, 0}});
}

// Windows hands a window its place and size in 16-bit halves of an LPARAM (WM_MOVE, WM_SIZE,
// the mouse messages): a place or an edge beyond a signed 16-bit number could not reach it.
constexpr long long kMinCoordinate = -32768, kMaxCoordinate = 32767;

// A place or size as the layout gives it, and the property that gave it; a default is named by
// its property and its object's line.
struct Pixels {
  long long value;
  int line;
  std::wstring_view name;
};

Pixels PixelsOf(const LayoutProperty& property) {
  return {NumberOf(property), property.line, property.name};
}

// The far edge of a control, at the later line of its place and its size.
Pixels Edge(const Pixels& place, const Pixels& size) {
  const Pixels& later = place.line > size.line ? place : size;
  return {place.value + size.value, later.line, later.name};
}

Pixels Size(const LayoutProperty& property) {
  const Pixels size = PixelsOf(property);
  if (size.value < 0) throw LayoutError(property.line, property.name + L" cannot be negative");
  return size;
}

// From the layout's pixels to the screen's, rounded as MulDiv rounds.
class Scale {
 public:
  Scale(int from, int to) : from_(from), to_(to) {}

  int operator()(const Pixels& pixels) const {
    // In 64 bits, where MulDiv would give -1 for a result beyond an int.
    const long long product = pixels.value * to_;
    const long long half = from_ / 2;
    const long long result = (product < 0 ? product - half : product + half) / from_;
    if (result < kMinCoordinate || result > kMaxCoordinate) {
      throw LayoutError(pixels.line, std::wstring(pixels.name) +
                                         L" gives a place or size beyond what a window can take");
    }
    return static_cast<int>(result);
  }

 private:
  long long from_, to_;
};

// What the layout says of one button, before scaling.
struct ButtonPixels {
  Pixels left, top, width, height;
  ButtonDesign design;
};

ButtonPixels ReadButton(const LayoutObject& object, int tabOrder) {
  if (object.className != L"TButton") {
    throw LayoutError(object.line, L"this layer has no control class " + object.className);
  }
  if (!object.children.empty()) {
    throw LayoutError(object.children.front().line, L"a TButton holds no controls");
  }
  ButtonPixels b{{0, object.line, L"Left"},
                 {0, object.line, L"Top"},
                 {75, object.line, L"Width"},
                 {25, object.line, L"Height"},
                 {}};
  b.design.name = object.name;
  b.design.line = object.line;
  b.design.tabOrder = tabOrder;
  for (const LayoutProperty& p : object.properties) {
    if (p.name == L"Left") {
      b.left = PixelsOf(p);
    } else if (p.name == L"Top") {
      b.top = PixelsOf(p);
    } else if (p.name == L"Width") {
      b.width = Size(p);
    } else if (p.name == L"Height") {
      b.height = Size(p);
    } else if (p.name == L"Caption") {
      b.design.caption = TextOf(p);
    } else if (p.name == L"TabOrder") {
      b.design.tabOrder = NumberOf(p);
    } else if (p.name == L"OnClick") {
      b.design.onClick = NameOf(p);
    } else {
      throw LayoutError(p.line, L"a TButton has no property " + p.name);
    }
  }
  return b;
}

}  // namespace

FormDesign DesignOf(const LayoutObject& layout, int screenPixelsPerInch) {
  FormDesign d;
  d.line = layout.line;
  Pixels clientWidth{0, layout.line, L"ClientWidth"}, clientHeight{0, layout.line, L"ClientHeight"};
  Pixels fontHeight{d.font.height, layout.line, L"Font.Height"};
  DWORD border = WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME;  // bsSizeable
  DWORD icons = WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  bool scaled = true;
  int pixelsPerInch = 96;
  for (const LayoutProperty& p : layout.properties) {
    const std::wstring& n = p.name;
    if (n == L"Caption") {
      d.caption = TextOf(p);
    } else if (n == L"ClientWidth") {
      clientWidth = Size(p);
    } else if (n == L"ClientHeight") {
      clientHeight = Size(p);
    } else if (n == L"BorderStyle") {
      border =
          static_cast<DWORD>(Lookup(p, NameOf(p),
                                    {{L"bsSizeable", WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME},
                                     {L"bsSingle", WS_OVERLAPPED | WS_CAPTION},
                                     {L"bsNone", static_cast<int>(WS_POPUP)}}));
    } else if (n == L"BorderIcons") {
      icons = 0;
      for (const std::wstring& icon : SetOf(p)) {
        icons |= static_cast<DWORD>(Lookup(p, icon,
                                           {{L"biSystemMenu", WS_SYSMENU},
                                            {L"biMinimize", WS_MINIMIZEBOX},
                                            {L"biMaximize", WS_MAXIMIZEBOX}}));
      }
    } else if (n == L"FormStyle") {
      d.exStyle = static_cast<DWORD>(
          Lookup(p, NameOf(p), {{L"fsNormal", 0}, {L"fsStayOnTop", WS_EX_TOPMOST}}));
    } else if (n == L"Color") {
      d.color = Lookup(p, NameOf(p),
                       {{L"clBtnFace", COLOR_BTNFACE},
                        {L"clWindow", COLOR_WINDOW},
                        {L"clWindowText", COLOR_WINDOWTEXT},
                        {L"clBtnText", COLOR_BTNTEXT}});
    } else if (n == L"Font.Charset") {
      d.font.charset = Lookup(p, NameOf(p),
                              {{L"DEFAULT_CHARSET", DEFAULT_CHARSET},
                               {L"ANSI_CHARSET", ANSI_CHARSET},
                               {L"SHIFTJIS_CHARSET", SHIFTJIS_CHARSET}});
    } else if (n == L"Font.Color") {
      RequireName(p, L"clWindowText");
    } else if (n == L"Font.Height") {
      fontHeight = PixelsOf(p);
    } else if (n == L"Font.Name") {
      d.font.name = TextOf(p);
    } else if (n == L"Font.Style") {
      for (const std::wstring& style : SetOf(p)) {
        bool* const flags[] = {&d.font.bold, &d.font.italic, &d.font.underline, &d.font.strikeOut};
        const int flag = Lookup(
            p, style, {{L"fsBold", 0}, {L"fsItalic", 1}, {L"fsUnderline", 2}, {L"fsStrikeOut", 3}});
        *flags[flag] = true;
      }
    } else if (n == L"Scaled") {
      scaled = BooleanOf(p);
    } else if (n == L"PixelsPerInch") {
      pixelsPerInch = NumberOf(p);
      if (pixelsPerInch <= 0) throw LayoutError(p.line, L"PixelsPerInch must be positive");
    } else if (n == L"TextHeight") {
      NumberOf(p);  // the design's record: sizes scale by the pixel density alone
    } else if (n == L"HorzScrollBar.Visible" || n == L"VertScrollBar.Visible") {
      RequireName(p, L"False");
    } else if (n == L"OnShow") {
      d.onShow = NameOf(p);
    } else {
      throw LayoutError(p.line, L"a form has no property " + n);
    }
  }
  d.style = border | icons;

  const Scale scale = scaled ? Scale(pixelsPerInch, screenPixelsPerInch) : Scale(1, 1);
  d.font.height = scale(fontHeight);
  d.clientWidth = scale(clientWidth);
  d.clientHeight = scale(clientHeight);

  // Each button goes in after every one whose tab order is not greater, so buttons of the same
  // tab order keep the layout's order.
  const auto byTabOrder = [](const ButtonPixels& a, const ButtonPixels& b) {
    return a.design.tabOrder < b.design.tabOrder;
  };
  std::vector<ButtonPixels> buttons;
  for (const LayoutObject& child : layout.children) {
    ButtonPixels button = ReadButton(child, static_cast<int>(buttons.size()));
    const auto place = std::upper_bound(buttons.begin(), buttons.end(), button, byTabOrder);
    buttons.insert(place, std::move(button));
  }
  for (ButtonPixels& b : buttons) {
    b.design.bounds = {scale(b.left), scale(b.top), scale(Edge(b.left, b.width)),
                       scale(Edge(b.top, b.height))};
    d.buttons.push_back(std::move(b.design));
  }
  return d;
}

}  // namespace forms
