// The main window built in this process from its layout resource: what the layout gives it, and
// how it takes the activation and the focus back after the result box.
#include "app/main_window.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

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
  const ProcessCalls real = ProcessCalls::Platform();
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
  EXPECT_EQ(shown, L"エクセルが終了しました");
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) << "quit posted again";
}

}  // namespace
