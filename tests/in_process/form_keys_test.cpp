// The keys that a form takes for itself: those that move the focus along the tab order, and Enter,
// which presses the focused button; with Ctrl or Alt held, each goes on to the control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/form.h"

namespace {

// Three buttons whose tab order, A C B, is neither the layout's order nor a rotation of it.
constexpr char kLayout[] =
    "object F: TKeysForm\n"
    "  Caption = 'Keys'\n"
    "  object A: TButton\n    Caption = 'A'\n    TabOrder = 0\n    OnClick = Pressed\n  end\n"
    "  object B: TButton\n    Top = 30\n    Caption = 'B'\n    TabOrder = 2\n"
    "    OnClick = Pressed\n  end\n"
    "  object C: TButton\n    Top = 60\n    Caption = 'C'\n    TabOrder = 1\n"
    "    OnClick = Pressed\n  end\n"
    "end\n";

class TKeysForm final : public TForm {
 public:
  TKeysForm() { ReadLayout(forms::ParseLayout(kLayout)); }

  TButton *A = nullptr, *B = nullptr, *C = nullptr;
  std::vector<std::wstring> pressed;  // the captions of the buttons pressed

 protected:
  const wchar_t* ClassName() const override { return L"TKeysForm"; }
  TNotifyEvent MethodAddress(std::wstring_view Name) override {
    if (Name != L"Pressed") return nullptr;
    return [this](TObject* Sender) { pressed.push_back(static_cast<TButton*>(Sender)->Caption()); };
  }
  TButton** FieldAddress(std::wstring_view Name) override {
    return Name == L"A" ? &A : Name == L"B" ? &B : Name == L"C" ? &C : nullptr;
  }
};

// Holds a key down in this thread's keyboard state, where GetKeyState reads it, until it goes.
class HeldKey {
 public:
  explicit HeldKey(BYTE key) : key_(key) { Set(0x80); }
  ~HeldKey() { Set(0); }

 private:
  void Set(BYTE state) {
    BYTE keyboard[256];
    GetKeyboardState(keyboard);
    keyboard[key_] = state;
    SetKeyboardState(keyboard);
  }
  BYTE key_;
};

struct KeyCase {
  const char* name;
  WPARAM key;
  BYTE held;               // a key held down with it, or 0
  bool taken;              // the form took the key
  const wchar_t* focus;    // caption of the button with the focus after it, from C
  const wchar_t* pressed;  // caption of the button pressed, if any
};

const KeyCase kKeyCases[] = {
    {"Tab", VK_TAB, 0, true, L"B", nullptr},
    {"ShiftTab", VK_TAB, VK_SHIFT, true, L"A", nullptr},
    {"Right", VK_RIGHT, 0, true, L"B", nullptr},
    {"Down", VK_DOWN, 0, true, L"B", nullptr},
    {"Left", VK_LEFT, 0, true, L"A", nullptr},
    {"Up", VK_UP, 0, true, L"A", nullptr},
    {"Enter", VK_RETURN, 0, true, L"C", L"C"},
    {"Escape", VK_ESCAPE, 0, false, L"C", nullptr},
    {"CtrlTab", VK_TAB, VK_CONTROL, false, L"C", nullptr},
    {"CtrlEnter", VK_RETURN, VK_CONTROL, false, L"C", nullptr},
    {"AltLeft", VK_LEFT, VK_MENU, false, L"C", nullptr},
};

class FormKeysTest : public testing::TestWithParam<KeyCase> {};

TEST_P(FormKeysTest, MoveTheFocusInTabOrderOrPressTheFocusedButton) {
  TKeysForm form;
  ASSERT_EQ(form.Caption(), L"Keys");
  form.Show();
  SetForegroundWindow(form.Handle());
  SetFocus(form.C->Handle());
  ASSERT_EQ(GetFocus(), form.C->Handle());

  const KeyCase& c = GetParam();
  bool taken = false;
  {
    HeldKey held(c.held);
    taken = form.DialogKey(c.key);
  }
  EXPECT_EQ(taken, c.taken);
  wchar_t focus[8] = L"";
  GetWindowTextW(GetFocus(), focus, 8);
  EXPECT_STREQ(focus, c.focus);
  EXPECT_EQ(form.pressed, c.pressed != nullptr ? std::vector<std::wstring>{c.pressed}
                                               : std::vector<std::wstring>{});
}

INSTANTIATE_TEST_SUITE_P(Keys, FormKeysTest, testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
