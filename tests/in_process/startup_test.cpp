// The exe's start-up (app/startup.cpp), in this process: where a DLL that the process, or a
// Windows DLL on its behalf, loads by name comes from once the DLL search is restricted, which
// common controls it then loads, and what the main block does when they cannot be prepared or
// the main window cannot be made.
// The DLL search of a process is changed for good, so each test runs in a process of its own,
// as ctest runs every test.
#include "app/startup.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which defines its types.
#include <shlwapi.h>

#include <string>
#include <vector>

#include "forms/application.h"
#include "tests/support/recorded_boxes.h"
#include "tests/support/test_support.h"

namespace {

// Loads the DLL by name alone, as Windows' own DLLs load theirs, and unloads it again; true when
// it was found. Once unloaded, the next load by the same name searches again.
bool LoadsByName(const wchar_t* name) {
  const HMODULE module = LoadLibraryW(name);
  if (module == nullptr) return false;
  FreeLibrary(module);
  EXPECT_EQ(GetModuleHandleW(name), nullptr) << "still loaded: " << test::Utf8(name);
  return true;
}

// planted.dll is built beside this test program; a copy of it under another name sits in the
// current folder. Windows finds both before the start-up runs.
class BothDllSearchTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::wstring besideExe = test::ModuleFolder() + L"\\planted.dll";
    ASSERT_NE(GetFileAttributesW(besideExe.c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(CopyFileW(besideExe.c_str(), (folder.Path() + L"\\current.dll").c_str(), FALSE));
    ASSERT_TRUE(LoadsByName(L"planted.dll"));
    ASSERT_TRUE(LoadsByName(L"current.dll"));
    // Only a DLL that was not loaded before the start-up shows what the start-up loaded.
    for (const wchar_t* name : startup::kLoadedFromSystem32) {
      if (GetModuleHandleW(name) == nullptr) notLoaded.push_back(name);
    }
    ASSERT_FALSE(notLoaded.empty()) << "every DLL was loaded before the start-up";
  }
  void TearDown() override { startup::FindFunction = lookUp; }

  test::ScratchFolder folder;
  test::CurrentFolder current{folder.Path()};
  decltype(startup::FindFunction) lookUp = startup::FindFunction;
  std::vector<const wchar_t*> notLoaded;
};

// The file of a module of this process, in lower case; empty when none of that name is loaded.
std::wstring LoadedFile(const wchar_t* name) {
  const HMODULE module = GetModuleHandleW(name);
  if (module == nullptr) return {};
  wchar_t path[MAX_PATH] = L"";
  GetModuleFileNameW(module, path, MAX_PATH);
  return test::Lower(path);
}

std::wstring InFolder(UINT(WINAPI* folderOf)(LPWSTR, UINT), const wchar_t* name) {
  wchar_t folder[MAX_PATH] = L"";
  folderOf(folder, MAX_PATH);
  return test::Lower(std::wstring(folder) + L"\\" + name);
}

std::wstring System32(const wchar_t* name) {
  return InFolder(GetSystemDirectoryW, name);
}

// Whether a loaded file is the one of the 32-bit system folder. Under WoW64 that folder is
// SysWOW64, which this process also reaches as System32 (the file system redirects it), so
// either name may give a module's path: Wine gives System32's (8.0).
bool FromSystemFolder(const std::wstring& loaded, const wchar_t* name) {
  return loaded == System32(name) ||
         (test::Wow64() && loaded == InFolder(GetSystemWow64DirectoryW, name));
}

TEST_F(BothDllSearchTest, AfterStartUpADllBesideTheExeOrInTheCurrentFolderIsNotLoaded) {
  startup::KeepDllSearchToSystem32();

  EXPECT_FALSE(LoadsByName(L"planted.dll")) << "taken from the exe's folder";
  EXPECT_FALSE(LoadsByName(L"current.dll")) << "taken from the current folder";
  // A DLL of System32 that is not one of the known DLLs, which Windows maps from its own list.
  EXPECT_TRUE(LoadsByName(L"msimg32.dll"));
  // Where Windows keeps the search to System32, the start-up loads nothing ahead.
  for (const wchar_t* name : notLoaded) {
    EXPECT_EQ(GetModuleHandleW(name), nullptr) << "loaded ahead: " << test::Utf8(name);
  }
}

// What the start-up handed SetDllDirectoryW, one entry a call: "(null)" for nullptr.
std::vector<std::wstring> directoriesSet;

BOOL WINAPI RecordSetDllDirectory(LPCWSTR path) {
  directoriesSet.push_back(path != nullptr ? path : L"(null)");
  return SetDllDirectoryW(path);
}

// Kernel32 without SetDefaultDllDirectories, and with SetDllDirectoryW recorded.
FARPROC FindAsOnWindowsXp(HMODULE module, const char* name) {
  if (module == GetModuleHandleW(L"kernel32.dll")) {
    if (std::string(name) == "SetDefaultDllDirectories") return nullptr;
    if (std::string(name) == "SetDllDirectoryW") {
      return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(RecordSetDllDirectory));
    }
  }
  return GetProcAddress(module, name);
}

// Windows XP SP2 to Vista, and Vista and 7 without update KB2533623, have no
// SetDefaultDllDirectories: the start-up takes the current folder out of the search, and loads
// from System32 each DLL that Windows' own DLLs would load by name, which this Windows has.
TEST_F(BothDllSearchTest, WithoutSetDefaultDllDirectoriesTheCurrentFolderIsLeftOut) {
  startup::FindFunction = FindAsOnWindowsXp;
  startup::KeepDllSearchToSystem32();

  // The empty text: nullptr would put the current folder back, and a folder would be searched.
  EXPECT_EQ(directoriesSet, std::vector<std::wstring>{L""});
  // Wine's SetDllDirectoryW(L"") leaves the current folder in the search (Wine 8.0).
  if (!test::UnderWine()) {
    EXPECT_FALSE(LoadsByName(L"current.dll")) << "taken from the current folder";
  }
  for (const wchar_t* name : notLoaded) {
    const std::wstring inSystem32 = System32(name);
    if (GetFileAttributesW(inSystem32.c_str()) == INVALID_FILE_ATTRIBUTES) {
      EXPECT_EQ(GetModuleHandleW(name), nullptr) << test::Utf8(name);
      continue;
    }
    EXPECT_TRUE(FromSystemFolder(LoadedFile(name), name))
        << test::Utf8(name) << " from " << test::Utf8(LoadedFile(name));
  }
}

// The manifest that this test program carries is the launcher's own (launcher_resources). Under
// Wine this process has loaded comctl32 before the start-up runs, for a window class that the
// manifest redirects to it, and a load of System32's copy by its full path gets that one again:
// there the exe that ships tells which copy it loads (planted_dll_test.cpp).
TEST(BothCommonControlsTest, StartUpLoadsVersion6ThatTheManifestNames) {
  startup::KeepDllSearchToSystem32();
  const HMODULE controls = startup::LoadCommonControls();

  ASSERT_NE(controls, nullptr);
  wchar_t path[MAX_PATH] = L"";
  GetModuleFileNameW(controls, path, MAX_PATH);
  const std::wstring folder = test::Lower(path);
  EXPECT_NE(folder.find(L"\\winsxs\\x86_microsoft.windows.common-controls_6595b64144ccf1df_6."),
            std::wstring::npos)
      << "not the side-by-side copy of version 6: " << test::Utf8(path);
  const auto getVersion = reinterpret_cast<DLLGETVERSIONPROC>(
      reinterpret_cast<void (*)()>(GetProcAddress(controls, "DllGetVersion")));
  ASSERT_NE(getVersion, nullptr);
  DLLVERSIONINFO version{};
  version.cbSize = sizeof version;
  ASSERT_EQ(getVersion(&version), S_OK);
  // Wine's comctl32 says 5.81 from either folder (Wine 8.0); there its folder tells them apart.
  if (!test::UnderWine()) {
    EXPECT_EQ(version.dwMajorVersion, 6u);
  }
}

// A comctl32 without InitCommonControlsEx, or one whose InitCommonControlsEx fails.
BOOL WINAPI FailToInitialize(const void*) {
  return FALSE;
}
struct ControlsFault {
  const char* name;
  FARPROC (*find)(HMODULE module, const char* name);
};
const ControlsFault kControlsFaults[] = {
    {"NoInitCommonControlsEx",
     [](HMODULE module, const char* name) -> FARPROC {
       return std::string(name) == "InitCommonControlsEx" ? nullptr : GetProcAddress(module, name);
     }},
    {"InitCommonControlsExFails",
     [](HMODULE module, const char* name) -> FARPROC {
       return std::string(name) == "InitCommonControlsEx"
                  ? reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(FailToInitialize))
                  : GetProcAddress(module, name);
     }},
};

void PrintTo(const ControlsFault& fault, std::ostream* out) {
  *out << fault.name;
}

// The main block ended with exit code 1 and no main form, after one error box that says detail.
void ExpectFailureBox(int exitCode, const test::RecordedBoxes& boxes, const wchar_t* detail) {
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(Application->MainForm(), nullptr);
  const auto& shown = boxes.shown;
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, L"エラー");
  EXPECT_EQ(shown[0].text, std::wstring(L"予期しないエラーが発生しました。\n\n") + detail);
  EXPECT_EQ(shown[0].flags, static_cast<UINT>(MB_OK | MB_ICONERROR));
}

class StartUpFailureTest : public testing::TestWithParam<ControlsFault> {};

// The main block itself (app/main.cpp, built into this program): the error box, then exit code 1,
// with no window made.
TEST_P(StartUpFailureTest, MainBlockSaysSoAndEndsWithExitCode1) {
  test::RecordedBoxes boxes;
  const auto lookUp = startup::FindFunction;
  startup::FindFunction = GetParam().find;
  // Should the start-up go on to the message loop, the loop ends at once.
  PostQuitMessage(0);

  const int exitCode = wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOW);

  startup::FindFunction = lookUp;
  ExpectFailureBox(
      exitCode, boxes,
      L"ウィンドウの部品 (comctl32.dll のコモン コントロール) を準備できませんでした。");
}

INSTANTIATE_TEST_SUITE_P(Faults, StartUpFailureTest, testing::ValuesIn(kControlsFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// Refuses the window of one class, as Windows does when it has no room for one more, with the
// error code that the hook leaves (Wine 8.0 keeps it; with none left it says 1400).
const wchar_t* refusedClass = L"";
DWORD refusalError = 0;
LRESULT CALLBACK RefuseAWindow(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    wchar_t name[16] = L"";
    GetClassNameW(reinterpret_cast<HWND>(wParam), name, 16);
    if (lstrcmpiW(name, refusedClass) == 0) {
      if (refusalError != 0) SetLastError(refusalError);
      return 1;
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

struct RefusedWindow {
  const char* name;
  const wchar_t* className;
  const wchar_t* text;  // what the box says
};

class WindowFailureTest : public testing::TestWithParam<RefusedWindow> {};

// The window layer's failures reach the same box, in Japanese, with the code that Windows gave
// the call that failed.
TEST_P(WindowFailureTest, MainBlockSaysInJapaneseThatTheWindowCouldNotBeMade) {
  test::RecordedBoxes boxes;
  refusedClass = GetParam().className;
  refusalError = ERROR_NOT_ENOUGH_MEMORY;
  const HHOOK hook = SetWindowsHookExW(WH_CBT, RefuseAWindow, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  PostQuitMessage(0);

  const int exitCode = wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOW);

  UnhookWindowsHookEx(hook);
  ExpectFailureBox(exitCode, boxes, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowFailureTest,
    testing::Values(
        RefusedWindow{"MainWindow", L"TForm1",
                      L"ウィンドウを作成できませんでした (CreateWindowExW のエラー コード 8)。"},
        RefusedWindow{"Button", L"Button",
                      L"ボタンを作成できませんでした (CreateWindowExW のエラー コード 8)。"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
