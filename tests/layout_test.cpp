// The reader of the layout text that forms are built from.
#include "forms/layout.h"

#include <gtest/gtest.h>

namespace {

using forms::LayoutError;
using forms::ParseLayout;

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
  ASSERT_EQ(form.properties.size(), 5u);
  EXPECT_EQ(forms::TextOf(form.properties[0]), L"It's ＭＳ");
  EXPECT_EQ(form.properties[1].name, L"Font.Height");
  EXPECT_EQ(forms::NumberOf(form.properties[1]), -12);
  EXPECT_EQ(forms::SetOf(form.properties[2]),
            (std::vector<std::wstring>{L"biSystemMenu", L"biMinimize"}));
  EXPECT_TRUE(forms::SetOf(form.properties[3]).empty());
  EXPECT_FALSE(forms::BooleanOf(form.properties[4]));
  ASSERT_EQ(form.children.size(), 1u);
  EXPECT_EQ(form.children[0].name, L"Button1");
  EXPECT_EQ(forms::NumberOf(form.children[0].properties[0]), 76);
  EXPECT_THROW(forms::NumberOf(form.properties[0]), LayoutError);
}

struct BrokenLayout {
  const char* text;
  int line;  // where the reader says the fault is
};

class BrokenLayoutTest : public testing::TestWithParam<BrokenLayout> {};

TEST_P(BrokenLayoutTest, IsRefusedWithTheLineAtFault) {
  try {
    ParseLayout(GetParam().text);
    ADD_FAILURE() << "read without complaint";
  } catch (const LayoutError& e) {
    EXPECT_EQ(e.Line(), GetParam().line) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenLayoutTest,
    testing::Values(BrokenLayout{"", 1}, BrokenLayout{"object F: T\n  A = 1\n", 1},
                    BrokenLayout{"object F: T\nend\nend\n", 3}, BrokenLayout{"A = 1\n", 1},
                    BrokenLayout{"object F T\nend\n", 1},
                    BrokenLayout{"object F: T\n  Caption = 'open\nend\n", 2},
                    BrokenLayout{"object F: T\n  Left = 99999999999\nend\n", 2},
                    BrokenLayout{"object F: T\n  Set = [a b]\nend\n", 2},
                    BrokenLayout{"object F: T\n  Left = 1 2\nend\n", 2},
                    BrokenLayout{"object F: T\nend\nobject G: T\nend\n", 3},
                    BrokenLayout{"object F: T\n  Caption = '\xff'\nend\n", 0},
                    // Digits and letters of other scripts (a Japanese input method types them), and
                    // a dotted name with an empty part.
                    BrokenLayout{"object F: T\n  Left = ７６\nend\n", 2},
                    BrokenLayout{"object F: T\n  キャプション = 'x'\nend\n", 2},
                    BrokenLayout{"object F: T\n  Font..Height = 1\nend\n", 2},
                    // The byte-order mark that Windows editors write, and nowhere else.
                    BrokenLayout{"\xEF\xBB\xBFobject F: T\n  Left = 1 2\nend\n", 2},
                    BrokenLayout{"object F: T\n\xEF\xBB\xBF  Left = 1\nend\n", 2},
                    // One level deeper than the controls inside a container control.
                    BrokenLayout{"object A: T\n object B: T\n  object C: T\n   object D: T\n"
                                 "   end\n  end\n end\nend\n",
                                 4}));

}  // namespace
