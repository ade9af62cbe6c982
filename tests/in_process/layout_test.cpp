// The reader of the layout text that forms are built from.
#include "forms/layout.h"

#include <gtest/gtest.h>

#include <string>

#include "forms/form.h"

namespace {

using forms::LayoutError;
using forms::ParseLayout;

// The text mixes LF and CRLF line ends and opens with a comment line, so the reader must accept
// both kinds of ending and skip the comment. Between them the five properties cover text, a
// number, sets and a boolean.
TEST(LayoutTest, ReadsObjectsPropertiesAndEveryKindOfValue) {
  const auto form = ParseLayout(
      "// a comment\n"
      "object Form1: TForm1\r\n"
      "  Caption = 'It''s ＭＳ'\n"
      "  Font.Height = -12\n"
      "  BorderIcons = [biSystemMenu, biMinimize]\n"
      "  Font.Style = []\n"
      "  Scaled = False\n"
      "  object Button1: TButton\n"
      "    Left = 76\n"
      "  end\n"
      "end\n");
  EXPECT_EQ(form.name, L"Form1");
  EXPECT_EQ(form.className, L"TForm1");
  // An ASSERT, because the lines below index the properties up to 4 and must not run on a shorter
  // list.
  ASSERT_EQ(form.properties.size(), 5u);
  // Two quotes in a row stand for one quote within the text, so 'It''s' gives It's and does not
  // end at the second quote.
  EXPECT_EQ(forms::TextOf(form.properties[0]), L"It's ＭＳ");
  // A dotted name stays whole as the name of one property; the reader builds no nested Font object
  // from it.
  EXPECT_EQ(form.properties[1].name, L"Font.Height");
  EXPECT_EQ(forms::NumberOf(form.properties[1]), -12);
  EXPECT_EQ(forms::SetOf(form.properties[2]),
            (std::vector<std::wstring>{L"biSystemMenu", L"biMinimize"}));
  // Empty brackets are a value in their own right: a set with no names, not a missing value.
  EXPECT_TRUE(forms::SetOf(form.properties[3]).empty());
  EXPECT_FALSE(forms::BooleanOf(form.properties[4]));
  ASSERT_EQ(form.children.size(), 1u);
  EXPECT_EQ(form.children[0].name, L"Button1");
  EXPECT_EQ(forms::NumberOf(form.children[0].properties[0]), 76);
  // The accessors check the kind of value: asking for a number where the layout holds text throws,
  // and does not yield 0.
  EXPECT_THROW(forms::NumberOf(form.properties[0]), LayoutError);
}

TEST(LayoutTest, NumbersSpanTheRangeOfInt) {
  const auto form = ParseLayout("object F: T\n  Low = -2147483648\n  High = 2147483647\nend\n");
  // Written as a subtraction because 2147483648 by itself does not fit an int, and a minus sign
  // applies only after the literal has its type.
  EXPECT_EQ(forms::NumberOf(form.properties[0]), -2147483647 - 1);
  EXPECT_EQ(forms::NumberOf(form.properties[1]), 2147483647);
}

// A form built from any layout of class TTestForm: every control has a field, no handler exists.
class TTestForm final : public TForm {
 public:
  // The layout is read in this constructor's body, where virtual calls reach the overrides below
  // and control_ is already set to null. During TForm's own constructor they would not reach this
  // class.
  explicit TTestForm(const forms::LayoutObject& layout) { ReadLayout(layout); }

 protected:
  const wchar_t* ClassName() const override { return L"TTestForm"; }
  TNotifyEvent MethodAddress(std::wstring_view) override { return nullptr; }
  // One slot serves whatever name is asked for, so a row of the table is not refused for want of a
  // field. The tests never read the slot.
  TButton** FieldAddress(std::wstring_view) override { return &control_; }

 private:
  TButton* control_ = nullptr;
};

struct BrokenLayout {
  const char* name;  // what is broken
  const char* text;
  // Lines count from 1; the row with invalid UTF-8 expects 0, as its fault is tied to no line.
  int line;           // where the reader, or the form that reads the layout, says the fault is
  const char* fault;  // a part of the message that names the fault
};

class BrokenLayoutTest : public testing::TestWithParam<BrokenLayout> {};

// Both stages stand in one try block, since a fault may surface while the text is parsed or only
// when the form applies the values. An exception of another type is not caught here, and
// GoogleTest reports it as a failure.
TEST_P(BrokenLayoutTest, IsRefusedNamingTheFaultAndItsLine) {
  try {
    const forms::LayoutObject layout = ParseLayout(GetParam().text);
    TTestForm form(layout);
    // Reached only if neither the parser nor the form threw.
    ADD_FAILURE() << "read without complaint";
  } catch (const LayoutError& e) {
    EXPECT_EQ(e.Line(), GetParam().line) << e.what();
    EXPECT_NE(std::string(e.what()).find(GetParam().fault), std::string::npos) << e.what();
  }
}

const BrokenLayout kBrokenLayouts[] = {
    {"Empty", "", 1, "holds no object"},
    {"ObjectWithoutEnd", "object F: T\n  A = 1\n", 1, "F has no end"},
    {"EndWithoutObject", "object F: T\nend\nend\n", 3, "end without object"},
    {"PropertyOutsideAnyObject", "A = 1\n", 1, "outside any object"},
    {"ClassWithoutColon", "object F T\nend\n", 1, "':' is missing"},
    {"TextWithoutClosingQuote", "object F: T\n  Caption = 'open\nend\n", 2, "no closing quote"},
    {"NumberOfElevenDigits", "object F: T\n  Left = 99999999999\nend\n", 2, "out of range"},
    {"SetWithoutComma", "object F: T\n  Set = [a b]\nend\n", 2, "',' is missing"},
    {"TwoValues", "object F: T\n  Left = 1 2\nend\n", 2, "unexpected text after the value"},
    {"SecondTopObject", "object F: T\nend\nobject G: T\nend\n", 3, "one top object"},
    {"InvalidUtf8", "object F: T\n  Caption = '\xff'\nend\n", 0, "not valid UTF-8"},
    // Digits and letters of other scripts (a Japanese input method types them), and a dotted
    // name with an empty part.
    {"FullWidthDigits", "object F: T\n  Left = ７６\nend\n", 2, "ASCII digits"},
    {"JapaneseName", "object F: T\n  キャプション = 'x'\nend\n", 2, "ASCII letters"},
    {"DottedNameWithAnEmptyPart", "object F: T\n  Font..Height = 1\nend\n", 2, "name is missing"},
    {"NumberBelowInt", "object F: T\n  Left = -2147483649\nend\n", 2, "out of range"},
    {"NumberAboveInt", "object F: T\n  Left = 2147483648\nend\n", 2, "out of range"},
    // Places and sizes that no window can take, before and after scaling.
    {"RightEdgeBeyondInt",
     "object F: TTestForm\n  object B: TButton\n    Left = 2147483600\n    Width = 100\n  end\n"
     "end\n",
     3, "beyond what a window can take"},
    {"RightEdgeBeyondAWindow",
     "object F: TTestForm\n  object B: TButton\n    Left = 32700\n    Width = 100\n  end\nend\n", 4,
     "beyond what a window can take"},
    {"TopAtTheLeastInt",
     "object F: TTestForm\n  object B: TButton\n    Top = -2147483648\n  end\nend\n", 3,
     "beyond what a window can take"},
    {"NegativeHeight", "object F: TTestForm\n  object B: TButton\n    Height = -1\n  end\nend\n", 3,
     "Height cannot be negative"},
    {"WidthBeyondAWindowOnceScaled",
     "object F: TTestForm\n  PixelsPerInch = 1\n  object B: TButton\n    Width = 100000000\n"
     "  end\nend\n",
     4, "beyond what a window can take"},
    {"ClientWidthBeyondAWindow", "object F: TTestForm\n  ClientWidth = 40000\nend\n", 2,
     "beyond what a window can take"},
    {"FontHeightBeyondAWindow", "object F: TTestForm\n  Font.Height = 2147483647\nend\n", 2,
     "beyond what a window can take"},
    // The byte-order mark that Windows editors write, and nowhere else.
    {"FaultAfterAByteOrderMark", "\xEF\xBB\xBFobject F: T\n  Left = 1 2\nend\n", 2,
     "unexpected text after the value"},
    {"ByteOrderMarkWithinTheText", "object F: T\n\xEF\xBB\xBF  Left = 1\nend\n", 2,
     "ASCII letters"},
    {"ButtonHoldingAControl",
     "object F: TTestForm\n  object B: TButton\n    object C: TButton\n    end\n  end\nend\n", 3,
     "holds no controls"},
    // One level deeper than the controls inside a container control.
    {"NestedTooDeep",
     "object A: T\n object B: T\n  object C: T\n   object D: T\n   end\n  end\n end\nend\n", 4,
     "nest too deep"},
};

// The row's name becomes the end of the test's name, so it must be unique in the table and hold
// only ASCII letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Faults, BrokenLayoutTest, testing::ValuesIn(kBrokenLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
