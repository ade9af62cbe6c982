// The design that a layout gives a form, with no window made: what each value that the window
// layer takes does, and what it refuses.
#include "forms/form_design.h"

#include <gtest/gtest.h>

#include <string>

namespace forms {

// Shown when a comparison fails.
void PrintTo(const FormDesign& d, std::ostream* out) {
  using testing::PrintToString;
  *out << "line " << d.line << ", " << PrintToString(d.caption) << ", " << d.clientWidth << "x"
       << d.clientHeight << ", style " << std::hex << d.style << ", ex " << d.exStyle << std::dec
       << ", colour " << d.color << ", font " << d.font.charset << " " << d.font.height << " "
       << PrintToString(d.font.name) << " " << d.font.bold << d.font.italic << d.font.underline
       << d.font.strikeOut << ", OnShow " << PrintToString(d.onShow);
  for (const ButtonDesign& b : d.buttons) {
    *out << "\n  " << PrintToString(b.name) << " line " << b.line << " (" << b.bounds.left << ","
         << b.bounds.top << ")-(" << b.bounds.right << "," << b.bounds.bottom << ") "
         << PrintToString(b.caption) << " tab " << b.tabOrder << " " << PrintToString(b.onClick);
  }
}

}  // namespace forms

namespace {

using forms::Bounds;
using forms::ButtonDesign;
using forms::DesignOf;
using forms::FormDesign;
using forms::LayoutError;
using forms::ParseLayout;

// A form on line 1 that holds these lines, from line 2 on.
std::string Form(const char* lines) {
  return std::string("object F: T\n") + lines + "end\n";
}

constexpr DWORD kSizeable = WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME;
constexpr DWORD kAllIcons = WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

ButtonDesign Button(const wchar_t* name, int line, Bounds bounds, int tabOrder) {
  return {name, line, bounds, L"", tabOrder, L""};
}

struct DesignCase {
  const char* name;
  const char* lines;
  int screenPixelsPerInch;
  // From the design of a form with no properties, at 96 pixels per inch, to the one expected.
  void (*expect)(FormDesign& design);
};

const DesignCase kDesignCases[] = {
    {"NoProperties", "", 96, [](FormDesign&) {}},
    {"Caption", "Caption = 'Form1'\n", 96, [](FormDesign& d) { d.caption = L"Form1"; }},
    {"ClientSize", "ClientWidth = 334\nClientHeight = 112\n", 96,
     [](FormDesign& d) {
       d.clientWidth = 334;
       d.clientHeight = 112;
     }},
    {"Sizeable", "BorderStyle = bsSizeable\n", 96, [](FormDesign&) {}},
    {"Single", "BorderStyle = bsSingle\n", 96,
     [](FormDesign& d) { d.style = WS_OVERLAPPED | WS_CAPTION | kAllIcons; }},
    {"NoBorder", "BorderStyle = bsNone\n", 96,
     [](FormDesign& d) { d.style = WS_POPUP | kAllIcons; }},
    {"SystemMenuOnly", "BorderIcons = [biSystemMenu]\n", 96,
     [](FormDesign& d) { d.style = kSizeable | WS_SYSMENU; }},
    {"NoIcons", "BorderIcons = []\n", 96, [](FormDesign& d) { d.style = kSizeable; }},
    // The border and the icons go together, whichever comes first.
    {"IconsThenBorder", "BorderIcons = [biMinimize, biMaximize]\nBorderStyle = bsSingle\n", 96,
     [](FormDesign& d) { d.style = WS_OVERLAPPED | WS_CAPTION | WS_MINIMIZEBOX | WS_MAXIMIZEBOX; }},
    {"Normal", "FormStyle = fsNormal\n", 96, [](FormDesign&) {}},
    {"StayOnTop", "FormStyle = fsStayOnTop\n", 96,
     [](FormDesign& d) { d.exStyle = WS_EX_TOPMOST; }},
    {"ButtonFace", "Color = clBtnFace\n", 96, [](FormDesign&) {}},
    {"WindowColor", "Color = clWindow\n", 96, [](FormDesign& d) { d.color = COLOR_WINDOW; }},
    {"WindowTextColor", "Color = clWindowText\n", 96,
     [](FormDesign& d) { d.color = COLOR_WINDOWTEXT; }},
    {"ButtonTextColor", "Color = clBtnText\n", 96, [](FormDesign& d) { d.color = COLOR_BTNTEXT; }},
    {"DefaultCharset", "Font.Charset = DEFAULT_CHARSET\n", 96, [](FormDesign&) {}},
    {"AnsiCharset", "Font.Charset = ANSI_CHARSET\n", 96,
     [](FormDesign& d) { d.font.charset = ANSI_CHARSET; }},
    {"ShiftJisCharset", "Font.Charset = SHIFTJIS_CHARSET\n", 96,
     [](FormDesign& d) { d.font.charset = SHIFTJIS_CHARSET; }},
    {"FontHeight", "Font.Height = -12\n", 96, [](FormDesign& d) { d.font.height = -12; }},
    {"FontName", "Font.Name = 'ＭＳ Ｐゴシック'\n", 96,
     [](FormDesign& d) { d.font.name = L"ＭＳ Ｐゴシック"; }},
    {"PlainFont", "Font.Style = []\n", 96, [](FormDesign&) {}},
    {"Bold", "Font.Style = [fsBold]\n", 96, [](FormDesign& d) { d.font.bold = true; }},
    {"Italic", "Font.Style = [fsItalic]\n", 96, [](FormDesign& d) { d.font.italic = true; }},
    {"Underline", "Font.Style = [fsUnderline]\n", 96,
     [](FormDesign& d) { d.font.underline = true; }},
    {"StrikeOut", "Font.Style = [fsStrikeOut]\n", 96,
     [](FormDesign& d) { d.font.strikeOut = true; }},
    {"OnShow", "OnShow = FormShow\n", 96, [](FormDesign& d) { d.onShow = L"FormShow"; }},
    // Read and ignored.
    {"TextHeight", "TextHeight = 99\n", 96, [](FormDesign&) {}},
    {"FontColor", "Font.Color = clWindowText\n", 96, [](FormDesign&) {}},
    {"NoScrollBars", "HorzScrollBar.Visible = False\nVertScrollBar.Visible = False\n", 96,
     [](FormDesign&) {}},
    {"UnscaledKeepsPixels",
     "Scaled = False\nPixelsPerInch = 120\nClientWidth = 3\n"
     "  object B: TButton\n    Left = -3\n  end\n",
     144,
     [](FormDesign& d) {
       d.clientWidth = 3;
       d.buttons = {Button(L"B", 5, {-3, 0, 72, 25}, 0)};
     }},
    // Scaled from the layout's density to the screen's, rounded half away from zero.
    {"ScaledUp",
     "Scaled = True\nClientWidth = 3\nClientHeight = 1\n"
     "  object B: TButton\n    Left = -3\n  end\n",
     144,
     [](FormDesign& d) {
       d.clientWidth = 5;
       d.clientHeight = 2;
       d.font.height = -17;
       d.buttons = {Button(L"B", 5, {-5, 0, 108, 38}, 0)};
     }},
    {"ScaledDown", "PixelsPerInch = 120\nClientWidth = 100\n", 96,
     [](FormDesign& d) {
       d.clientWidth = 80;
       d.font.height = -9;
     }},
    {"ButtonDefaults", "object B: TButton\nend\n", 96,
     [](FormDesign& d) {
       d.buttons = {Button(L"B", 2, {0, 0, 75, 25}, 0)};
     }},
    {"Button",
     "object B: TButton\n  Left = 76\n  Top = 26\n  Width = 175\n  Height = 26\n"
     "  Caption = 'エクセル'\n  TabOrder = 4\n  OnClick = Button1Click\nend\n",
     96,
     [](FormDesign& d) {
       d.buttons = {{L"B", 2, {76, 26, 251, 52}, L"エクセル", 4, L"Button1Click"}};
     }},
    // The tab order follows TabOrder, not the order of the layout; buttons of the same TabOrder
    // keep the layout's order.
    {"TabOrderOverLayoutOrder",
     "object A: TButton\n  TabOrder = 1\nend\nobject B: TButton\n  TabOrder = 0\nend\n"
     "object C: TButton\n  TabOrder = 1\nend\n",
     96,
     [](FormDesign& d) {
       d.buttons = {Button(L"B", 5, {0, 0, 75, 25}, 0), Button(L"A", 2, {0, 0, 75, 25}, 1),
                    Button(L"C", 8, {0, 0, 75, 25}, 1)};
     }},
    // With no TabOrder a button's is its place among the buttons.
    {"TabOrderByDefaultIsThePlace",
     "object A: TButton\nend\nobject B: TButton\nend\nobject C: TButton\n  TabOrder = 0\nend\n", 96,
     [](FormDesign& d) {
       d.buttons = {Button(L"A", 2, {0, 0, 75, 25}, 0), Button(L"C", 6, {0, 0, 75, 25}, 0),
                    Button(L"B", 4, {0, 0, 75, 25}, 1)};
     }},
};

class DesignTest : public testing::TestWithParam<DesignCase> {};

TEST_P(DesignTest, GivesTheFormWhatTheLayoutSays) {
  FormDesign expected;
  expected.line = 1;
  GetParam().expect(expected);
  EXPECT_EQ(DesignOf(ParseLayout(Form(GetParam().lines)), GetParam().screenPixelsPerInch),
            expected);
}

INSTANTIATE_TEST_SUITE_P(Values, DesignTest, testing::ValuesIn(kDesignCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DesignTest, ShippedLayoutGivesTheLauncherItsWindowAtAnyDensity) {
  const HMODULE module = GetModuleHandleW(nullptr);
  const HRSRC found = FindResourceW(module, L"TForm1", MAKEINTRESOURCEW(10));  // RT_RCDATA
  ASSERT_NE(found, nullptr);
  const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
  const forms::LayoutObject layout =
      ParseLayout(std::string_view(bytes, SizeofResource(module, found)));

  FormDesign expected;
  expected.line = 2;
  expected.caption = L"Form1";
  expected.clientWidth = 334;
  expected.clientHeight = 112;
  expected.style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
  expected.exStyle = WS_EX_TOPMOST;
  expected.color = COLOR_BTNFACE;
  expected.font = {SHIFTJIS_CHARSET, -12, L"ＭＳ Ｐゴシック"};
  expected.onShow = L"FormShow";
  expected.buttons = {
      {L"Button1", 21, {76, 26, 251, 52}, L"エクセルを起動して終了を待つ", 0, L"Button1Click"},
      {L"Button2", 30, {77, 54, 252, 80}, L"閉じる", 1, L"Button2Click"}};
  for (int screen : {96, 120, 144, 192}) {
    EXPECT_EQ(DesignOf(layout, screen), expected) << screen << " pixels per inch";
  }
}

struct RefusedCase {
  const char* name;
  const char* lines;
  int line;
  const char* message;  // what the error says after "layout line N: "
};

class RefusedTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTest, NamesThePropertyAndItsLine) {
  try {
    DesignOf(ParseLayout(Form(GetParam().lines)), 96);
    ADD_FAILURE() << "taken without complaint";
  } catch (const LayoutError& e) {
    EXPECT_EQ(e.Line(), GetParam().line);
    EXPECT_EQ(e.what(),
              "layout line " + std::to_string(GetParam().line) + ": " + GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, RefusedTest,
    testing::Values(
        RefusedCase{"FormLeft", "Left = 1\n", 2, "a form has no property Left"},
        RefusedCase{"CaptionName", "Caption = Form1\n", 2, "Caption needs a quoted text"},
        RefusedCase{"NegativeClientWidth", "ClientWidth = -1\n", 2,
                    "ClientWidth cannot be negative"},
        RefusedCase{"ClientHeightBeyondAWindow", "ClientHeight = 40000\n", 2,
                    "ClientHeight gives a place or size beyond what a window can take"},
        RefusedCase{"BorderStyle", "BorderStyle = bsDialog\n", 2, "BorderStyle cannot be bsDialog"},
        RefusedCase{"BorderIcon", "BorderIcons = [biSystemMenu, biHelp]\n", 2,
                    "BorderIcons cannot be biHelp"},
        RefusedCase{"FormStyle", "FormStyle = fsMDIForm\n", 2, "FormStyle cannot be fsMDIForm"},
        RefusedCase{"Color", "Color = clRed\n", 2, "Color cannot be clRed"},
        RefusedCase{"Charset", "Font.Charset = GB2312_CHARSET\n", 2,
                    "Font.Charset cannot be GB2312_CHARSET"},
        RefusedCase{"FontColor", "Font.Color = clBtnText\n", 2, "Font.Color cannot be clBtnText"},
        RefusedCase{"FontHeightText", "Font.Height = 'big'\n", 2, "Font.Height needs a number"},
        RefusedCase{"FontStyle", "Font.Style = [fsBold, fsBlink]\n", 2,
                    "Font.Style cannot be fsBlink"},
        RefusedCase{"ScaledYes", "Scaled = Yes\n", 2, "Scaled needs True or False"},
        RefusedCase{"PixelsPerInchZero", "Caption = 'x'\nPixelsPerInch = 0\n", 3,
                    "PixelsPerInch must be positive"},
        RefusedCase{"TextHeightText", "TextHeight = 'x'\n", 2, "TextHeight needs a number"},
        RefusedCase{"HorzScrollBar", "HorzScrollBar.Visible = True\n", 2,
                    "HorzScrollBar.Visible cannot be True"},
        RefusedCase{"VertScrollBar", "VertScrollBar.Visible = True\n", 2,
                    "VertScrollBar.Visible cannot be True"},
        RefusedCase{"OnShowText", "OnShow = 'FormShow'\n", 2, "OnShow needs a name"},
        RefusedCase{"Label", "object L: TLabel\nend\n", 2,
                    "this layer has no control class TLabel"},
        RefusedCase{"ButtonDefault", "object B: TButton\n  Default = True\nend\n", 3,
                    "a TButton has no property Default"},
        RefusedCase{"TabOrderName", "object B: TButton\n  TabOrder = first\nend\n", 3,
                    "TabOrder needs a number"},
        RefusedCase{"RightEdgeBeyondAWindow", "object B: TButton\n  Left = 32700\nend\n", 3,
                    "Left gives a place or size beyond what a window can take"},
        RefusedCase{"BottomEdgeBeyondAWindow",
                    "object B: TButton\n  Top = 32700\n  Height = 100\nend\n", 4,
                    "Height gives a place or size beyond what a window can take"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
