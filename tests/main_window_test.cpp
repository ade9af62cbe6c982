// The main window built in this process from its layout resource: what the layout gives it, and
// how it takes the activation and the focus back after the result box.
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {
// Set to make the next allocation of this test program fail, as when memory runs out.
bool failNextAllocation = false;
}  // namespace

// Every allocation of this test program comes here. The blocks come from the process heap, not
// from malloc, which GCC would take for a mismatch with operator delete.
void* operator new(size_t size) {
  if (failNextAllocation) {
    failNextAllocation = false;
    throw std::bad_alloc();
  }
  if (void* block = HeapAlloc(GetProcessHeap(), 0, size != 0 ? size : 1)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}
void operator delete(void* block, size_t) noexcept {
  operator delete(block);
}

namespace {

TEST(MainWindowTest, ButtonsUseTheFormsJapaneseFont) {
  TForm1 form;
  for (TButton* button : {form.Button1, form.Button2}) {
    const auto font = reinterpret_cast<HFONT>(SendMessageW(button->Handle(), WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTW lf{};
    ASSERT_NE(GetObjectW(font, sizeof lf, &lf), 0);
    EXPECT_EQ(lf.lfHeight, -12);
    EXPECT_EQ(lf.lfCharSet, SHIFTJIS_CHARSET);
    EXPECT_EQ(lf.lfWeight, FW_NORMAL);
    EXPECT_FALSE(lf.lfItalic || lf.lfUnderline || lf.lfStrikeOut);
    EXPECT_STREQ(lf.lfFaceName, L"ＭＳ Ｐゴシック");
  }
  EXPECT_EQ(form.Button1->TabOrder, 0);
  EXPECT_EQ(form.Button2->TabOrder, 1);
}

// The font that the form makes for its buttons goes with the form. Nothing else would show a font
// left behind: Wine's GetGuiResources counts no GDI objects, and the program builds its form once.
TEST(MainWindowTest, FormsFontIsDeletedWithTheForm) {
  HFONT font = nullptr;
  {
    TForm1 form;
    font = reinterpret_cast<HFONT>(SendMessageW(form.Button1->Handle(), WM_GETFONT, 0, 0));
    ASSERT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));
  }
  // GetObjectType knows no deleted object.
  EXPECT_EQ(GetObjectType(font), 0u) << "the form's font outlived it";
}

// Windows' own behaviour, which Wine's message box does not show: a box whose owner was
// disabled leaves the owner disabled and hands the activation to some other window.
TEST(MainWindowTest, AfterTheResultBoxTheWindowIsActiveWithTheFocusWhereItWas) {
  test::ScopedVariable programFiles(L"ProgramFiles", nullptr);
  TForm1 form;
  form.Show();
  SetForegroundWindow(form.Handle());
  SetFocus(form.Button2->Handle());
  ASSERT_EQ(GetFocus(), form.Button2->Handle());

  const HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPED | WS_VISIBLE, 0, 300,
                                     200, 100, nullptr, nullptr, nullptr, nullptr);
  bool ownerWasDisabled = false;
  Application->ShowMessageBox = [&](HWND owner, const wchar_t*, const wchar_t*, UINT) {
    ownerWasDisabled = owner == form.Handle() && !IsWindowEnabled(owner);
    SetForegroundWindow(other);
    return IDOK;
  };
  form.Button1Click(nullptr);
  Application->ShowMessageBox = ::MessageBoxW;
  EXPECT_TRUE(ownerWasDisabled);
  ASSERT_EQ(GetForegroundWindow(), other);

  Application->ProcessMessages();  // back in the message loop
  EXPECT_EQ(GetForegroundWindow(), form.Handle());
  EXPECT_EQ(GetFocus(), form.Button2->Handle());
  DestroyWindow(other);
}

// A quit message that the pump takes during the wait only marks the application as ending.
TEST(MainWindowTest, QuitDuringTheWaitLetsTheCommandFinish) {
  test::ScratchFolder folder;
  const std::wstring target = folder.Path() + L"\\Microsoft Office\\Office12";
  test::CreateFolders(target);
  ASSERT_TRUE(CopyFileW(test::HelperPath().c_str(), (target + L"\\EXCEL.EXE").c_str(), FALSE));
  test::ScopedVariable programFiles(L"ProgramFiles", folder.Path().c_str());
  test::ScopedVariable sleep(L"HELPER_SLEEP_MS", L"500");

  TForm1 form;
  int pumps = 0;
  const ProcessCalls real = form.Process;
  form.Process.ProcessMessages = [&] {
    if (++pumps == 1) Application->Terminate();
    real.ProcessMessages();
  };
  std::wstring shown;
  Application->ShowMessageBox = [&](HWND, const wchar_t* text, const wchar_t*, UINT) {
    shown = text;
    return IDOK;
  };
  form.Button1Click(nullptr);
  Application->ShowMessageBox = ::MessageBoxW;

  EXPECT_TRUE(Application->Terminated());
  EXPECT_GE(pumps, 3) << "the wait went on after the quit message";
  EXPECT_EQ(shown, test::kEnded);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) << "quit posted again";
}

// An exception from a handler is told to the user, and the program goes on, whether the button
// was clicked or pressed by Enter.
struct HandlerPath {
  const char* name;
  void (*press)(HWND button);
};

class HandlerExceptionTest : public testing::TestWithParam<HandlerPath> {};

TEST_P(HandlerExceptionTest, ReachesTheApplicationsHandlerAndTheLoopGoesOn) {
  TForm1 form;
  form.Show();
  SetForegroundWindow(form.Handle());
  SetFocus(form.Button1->Handle());
  ASSERT_EQ(GetFocus(), form.Button1->Handle());
  form.Button1->OnClick = [](TObject*) { throw std::runtime_error("handler failed"); };
  std::vector<std::wstring> shown;
  Application->ShowMessageBox = [&](HWND, const wchar_t* text, const wchar_t* caption, UINT) {
    shown.push_back(std::wstring(caption) + L": " + text);
    return IDOK;
  };
  GetParam().press(form.Button1->Handle());
  EXPECT_NO_THROW(Application->ProcessMessages());
  Application->ShowMessageBox = ::MessageBoxW;
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], L"エラー: 予期しないエラーが発生しました。\n\nhandler failed");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, HandlerExceptionTest,
    testing::Values(HandlerPath{"Click", [](HWND b) { PostMessageW(b, BM_CLICK, 0, 0); }},
                    HandlerPath{"Enter",
                                [](HWND b) { PostMessageW(b, WM_KEYDOWN, VK_RETURN, 0x1C0001); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A form with no window that, once made, has the next allocation fail: the one that keeps it.
class UnkeepableForm final : public TForm {
 public:
  UnkeepableForm() { failNextAllocation = true; }

 protected:
  const wchar_t* ClassName() const override { return L"UnkeepableForm"; }
  TNotifyEvent MethodAddress(std::wstring_view) override { return nullptr; }
  TButton** FieldAddress(std::wstring_view) override { return nullptr; }
};

TEST(MainWindowTest, FormThatCannotBeKeptLeavesNoReferenceToIt) {
  TApplication application;
  UnkeepableForm* reference = nullptr;
  EXPECT_THROW(application.CreateForm(reference), std::bad_alloc);
  EXPECT_EQ(reference, nullptr);
  EXPECT_EQ(application.MainForm(), nullptr);
}

}  // namespace
