// The main window built in this process from its layout resource: what the layout gives it, and
// how it takes the activation and the focus back after the result box.
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "forms/layout.h"
#include "tests/support/recorded_boxes.h"
#include "tests/support/test_support.h"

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

// Forms made one after another leave no font, small icon or object behind. Wine counts no objects
// (docs/soak.md), so handles are checked too: each form's class, registered anew, keeps its icon.
TEST(FormLifetimeTest, FormsMadeOneAfterAnotherLeaveNoFontIconOrObjectBehind) {
  const DWORD userBefore = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  const DWORD gdiBefore = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  constexpr int kForms = 20;
  std::set<HICON> icons;
  for (int i = 0; i < kForms; ++i) {
    HFONT font = nullptr;
    {
      TForm1 form;
      font = reinterpret_cast<HFONT>(SendMessageW(form.Button1->Handle(), WM_GETFONT, 0, 0));
      ASSERT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));
      icons.insert(reinterpret_cast<HICON>(GetClassLongPtrW(form.Handle(), GCLP_HICONSM)));
    }
    // GetObjectType knows no deleted object.
    EXPECT_EQ(GetObjectType(font), 0u) << "the font of form " << i << " outlived it";
    ASSERT_TRUE(UnregisterClassW(L"TForm1", GetModuleHandleW(nullptr)));
  }
  int iconsAlive = 0;
  for (const HICON icon : icons) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) continue;
    ++iconsAlive;
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
  EXPECT_LE(iconsAlive, 1) << "small icons alive after " << kForms << " forms";
  // Fewer than one a form: what the first form makes once, as the shared icons.
  EXPECT_LT(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS), userBefore + kForms);
  EXPECT_LT(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), gdiBefore + kForms);
}

// A control whose window someone else destroyed forgets it, so that its destructor calls nothing
// on a handle that Windows may have given to another window since.
struct OutsideDestruction {
  const char* name;
  bool wholeForm;       // the form's window, and with it its buttons; else a lone button
  bool pointerCleared;  // the lone button's object pointer cleared first: its class serves it
};

class ControlDestroyedFromOutsideTest : public testing::TestWithParam<OutsideDestruction> {};

TEST_P(ControlDestroyedFromOutsideTest, ForgetsItsHandleAndItsDestructorLeavesItAlone) {
  // Bit 29 marks an error code as the application's: no system call sets this one.
  constexpr DWORD kUntouched = 0x20000001;
  DWORD lastError = 0;
  if (GetParam().wholeForm) {
    auto form = std::make_unique<TForm1>();
    ASSERT_TRUE(DestroyWindow(form->Handle()));
    EXPECT_EQ(form->Handle(), nullptr);
    EXPECT_EQ(form->Button1->Handle(), nullptr);
    EXPECT_EQ(form->Button2->Handle(), nullptr);
    SetLastError(kUntouched);
    form.reset();
    lastError = GetLastError();
  } else {
    const HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 100, nullptr,
                                        nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    auto button = std::make_unique<TButton>(parent, 1, L"button", RECT{0, 0, 100, 30});
    ASSERT_NE(button->Handle(), nullptr);
    if (GetParam().pointerCleared) SetWindowLongPtrW(button->Handle(), GWLP_USERDATA, 0);
    ASSERT_TRUE(DestroyWindow(button->Handle()));
    EXPECT_EQ(button->Handle(), nullptr);
    // A window made since, which Windows may give the freed handle.
    const HWND since = CreateWindowExW(0, L"BUTTON", L"since", WS_CHILD, 0, 40, 100, 30, parent,
                                       nullptr, nullptr, nullptr);
    ASSERT_NE(since, nullptr);
    SetLastError(kUntouched);
    button.reset();
    lastError = GetLastError();
    EXPECT_TRUE(IsWindow(since)) << "the button's destructor destroyed a window made since";
    DestroyWindow(parent);
  }
  // DestroyWindow on a handle that is gone fails and sets the last error.
  EXPECT_EQ(lastError, kUntouched) << "a destructor called Windows on a destroyed window";
}

INSTANTIATE_TEST_SUITE_P(Windows, ControlDestroyedFromOutsideTest,
                         testing::Values(OutsideDestruction{"Button", false, false},
                                         OutsideDestruction{"ButtonWithoutItsPointer", false, true},
                                         OutsideDestruction{"Form", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A button whose object pointer someone else cleared is still a button: its class's own
// procedure serves it, to its end.
TEST(ButtonTest, ButtonWhosePointerWasClearedIsServedByItsClass) {
  const HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                                      nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  auto button = std::make_unique<TButton>(parent, 1, L"button", RECT{0, 0, 100, 30});
  const HWND window = button->Handle();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(SetWindowLongPtrW(window, GWLP_USERDATA, 0), reinterpret_cast<LONG_PTR>(button.get()));
  EXPECT_EQ(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0), 6);
  SendMessageW(window, BM_SETSTATE, TRUE, 0);
  EXPECT_NE(SendMessageW(window, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
  button.reset();
  EXPECT_FALSE(IsWindow(window));
  DestroyWindow(parent);
}

// A button whose window Windows refused keeps the code of that refusal, whatever the calls made
// since left as the thread's last error: the form reports it after other calls.
TEST(ButtonTest, RefusedButtonKeepsTheErrorOfItsCreation) {
  // A child window without a parent.
  const TButton button(nullptr, 1, L"button", RECT{0, 0, 100, 30});
  ASSERT_EQ(button.Handle(), nullptr);
  // A call since that fails with an error of its own.
  EXPECT_FALSE(DestroyWindow(nullptr));
  ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
  EXPECT_EQ(button.CreationError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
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
  {
    test::RecordedBoxes boxes;
    boxes.whileShown = [other] { SetForegroundWindow(other); };
    form.Button1Click(nullptr);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].owner, form.Handle());
    EXPECT_FALSE(boxes.shown[0].ownerEnabled);
  }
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
  test::RecordedBoxes boxes;
  form.Button1Click(nullptr);

  EXPECT_TRUE(Application->Terminated());
  EXPECT_GE(pumps, 3) << "the wait went on after the quit message";
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, test::kEnded);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) << "quit posted again";
}

// How the focus leaves the form before the form is activated again, as Windows takes it away.
struct FocusAway {
  const char* name;
  void (*leave)(TForm1& form);
  WPARAM activation;
  bool focusBack;  // false: the form's controls stay without the focus
};

void DisableAndEnable(TForm1& form) {
  form.SetEnabled(false);
  // Windows takes the focus from a window's controls as it disables the window; Wine leaves it.
  SetFocus(nullptr);
  form.SetEnabled(true);
}

void Deactivate(TForm1& form) {
  SendMessageW(form.Handle(), WM_ACTIVATE, WA_INACTIVE, 0);
  // Windows hands the focus with the activation to the other program's window.
  SetFocus(nullptr);
}

class FocusReturnTest : public testing::TestWithParam<FocusAway> {};

TEST_P(FocusReturnTest, ActivationGivesTheFocusBackToTheControlThatHadIt) {
  TForm1 form;
  form.Show();
  SetForegroundWindow(form.Handle());
  // Not the first in tab order, which the form would also pick for want of a remembered one.
  SetFocus(form.Button2->Handle());
  ASSERT_EQ(GetFocus(), form.Button2->Handle());

  GetParam().leave(form);
  ASSERT_EQ(GetFocus(), nullptr);
  // Sent, not made: Windows gives a window that handles WM_ACTIVATE itself no focus; Wine does.
  SendMessageW(form.Handle(), WM_ACTIVATE, GetParam().activation, 0);
  EXPECT_EQ(GetFocus(), GetParam().focusBack ? form.Button2->Handle() : nullptr);
}

INSTANTIATE_TEST_SUITE_P(Ways, FocusReturnTest,
                         testing::Values(FocusAway{"Disabled", DisableAndEnable, WA_ACTIVE, true},
                                         FocusAway{"Deactivated", Deactivate, WA_CLICKACTIVE, true},
                                         FocusAway{"ActivatedMinimised", Deactivate,
                                                   MAKEWPARAM(WA_ACTIVE, TRUE), false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Accessibility and scripting tools press a button with BM_CLICK, which reaches an enabled button
// in a disabled window: there the click must run nothing. The form's procedure, wrapped, shows
// that the press reached it as BN_CLICKED either way, so that only the button's refusal can keep
// OnClick from running.
struct ClickedWindow {
  const char* name;
  bool enabled;
};

WNDPROC formProcedure = nullptr;
int clickedCommands = 0;
LRESULT CALLBACK CountClickedCommands(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) ++clickedCommands;
  return CallWindowProcW(formProcedure, window, message, wParam, lParam);
}

class ClickByMessageTest : public testing::TestWithParam<ClickedWindow> {};

TEST_P(ClickByMessageTest, RunsOnClickOnlyInAnEnabledWindow) {
  TForm1 form;
  form.Show();
  int clicks = 0;
  form.Button1->OnClick = [&clicks](TObject*) { ++clicks; };
  form.SetEnabled(GetParam().enabled);
  ASSERT_TRUE(IsWindowEnabled(form.Button1->Handle()));
  clickedCommands = 0;
  formProcedure = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      form.Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountClickedCommands)));
  SendMessageW(form.Button1->Handle(), BM_CLICK, 0, 0);
  Application->ProcessMessages();
  SetWindowLongPtrW(form.Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(formProcedure));
  form.SetEnabled(true);
  ASSERT_EQ(clickedCommands, 1) << "the press did not reach the form as BN_CLICKED";
  EXPECT_EQ(clicks, GetParam().enabled ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Windows, ClickByMessageTest,
                         testing::Values(ClickedWindow{"Enabled", true},
                                         ClickedWindow{"Disabled", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A window of its own class that counts the WM_APP messages it gets.
int countedMessages = 0;
LRESULT CALLBACK CountMessages(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) {
    ++countedMessages;
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A square popup window of a class of the test's own, with the given procedure and more styles.
HWND PopupOfClass(const wchar_t* name, WNDPROC procedure, DWORD styles, int size) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = name;
  RegisterClassW(&windowClass);
  return CreateWindowExW(0, name, L"", WS_POPUP | styles, 0, 0, size, size, nullptr, nullptr,
                         windowClass.hInstance, nullptr);
}

// One pass of the pump handles everything that waits, so that a command that pumps while it
// waits leaves nothing to pile up. The messages are posted: a sent one is handled inside
// PeekMessage itself, whatever the pump does with the queue.
TEST(ApplicationTest, ProcessMessagesEmptiesTheQueue) {
  const HWND window = PopupOfClass(L"MessageCounter", CountMessages, 0, 1);
  ASSERT_NE(window, nullptr);
  countedMessages = 0;
  constexpr int kPosted = 5;
  for (int i = 0; i < kPosted; ++i) ASSERT_TRUE(PostMessageW(window, WM_APP, 0, 0));

  Application->ProcessMessages();
  EXPECT_EQ(countedMessages, kPosted);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_POSTMESSAGE))
      << "message " << msg.message << " was left in the queue";
  DestroyWindow(window);
}

// The pass that the wait makes between its slices paints: a window made invalid is painted, and
// so valid again, after one pass (the window is kept disabled during the wait, still drawn).
TEST(BothApplicationTest, ProcessMessagesPaintsAnInvalidWindow) {
  const HWND window = PopupOfClass(L"PaintedWindow", DefWindowProcW, WS_VISIBLE | WS_DISABLED, 40);
  ASSERT_NE(window, nullptr);
  Application->ProcessMessages();
  InvalidateRect(window, nullptr, TRUE);
  ASSERT_TRUE(GetUpdateRect(window, nullptr, FALSE)) << "the window was not made invalid";

  Application->ProcessMessages();
  EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE)) << "the pass did not paint the window";
  DestroyWindow(window);
}

// An exception from a handler is told to the user in an error box, and the program goes on,
// whether the button was clicked or pressed by Enter.
struct HandlerPath {
  const char* name;
  void (*press)(HWND button);
};

struct HandlerError {
  const char* name;
  void (*raise)();
  const wchar_t* text;  // what the box says
};

class HandlerExceptionTest : public testing::TestWithParam<std::tuple<HandlerPath, HandlerError>> {
};

TEST_P(HandlerExceptionTest, ReachesTheApplicationsHandlerAndTheLoopGoesOn) {
  const auto& [path, error] = GetParam();
  TForm1 form;
  form.Show();
  SetForegroundWindow(form.Handle());
  SetFocus(form.Button1->Handle());
  ASSERT_EQ(GetFocus(), form.Button1->Handle());
  const auto raise = error.raise;
  form.Button1->OnClick = [raise](TObject*) { raise(); };
  test::RecordedBoxes boxes;
  path.press(form.Button1->Handle());
  EXPECT_NO_THROW(Application->ProcessMessages());
  const auto& shown = boxes.shown;
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, L"エラー");
  EXPECT_EQ(shown[0].text, error.text);
  EXPECT_EQ(shown[0].flags, static_cast<UINT>(MB_OK | MB_ICONERROR));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, HandlerExceptionTest,
    testing::Combine(
        testing::Values(
            HandlerPath{"Click", [](HWND b) { PostMessageW(b, BM_CLICK, 0, 0); }},
            HandlerPath{"Enter", [](HWND b) { PostMessageW(b, WM_KEYDOWN, VK_RETURN, 0x1C0001); }}),
        testing::Values(
            HandlerError{"Ascii", [] { throw std::runtime_error("handler failed"); },
                         L"予期しないエラーが発生しました。\n\nhandler failed"},
            // A layout error's message is UTF-8, and it names the layout's own Japanese text.
            HandlerError{"Layout",
                         [] { throw forms::LayoutError(12, L"ボタン「起動」の幅が負です"); },
                         L"ウィンドウのレイアウトを読めませんでした。\n\nlayout line 12: "
                         L"ボタン「起動」の幅が負です"},
            // The runtime's own messages may be in the system's code page (here Shift_JIS's
            // あ): each byte that is not UTF-8 shows as U+FFFD, as Windows converts it from Vista
            // on, and the rest of the message stays.
            HandlerError{"NotUtf8", [] { throw std::runtime_error("\x82\xa0 failed"); },
                         L"予期しないエラーが発生しました。\n\n\uFFFD\uFFFD failed"},
            HandlerError{"NotAnException", [] { throw 42; }, L"予期しないエラーが発生しました。"})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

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
