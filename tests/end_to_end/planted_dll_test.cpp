// The exe that ships among planted DLLs, as it ships and as on a Windows without
// SetDefaultDllDirectories, in a prefix that prefers them (runner/wine-run-own-prefix.sh,
// docs/downloaded-exe.md): planted beside it and in its current folder, or in its current folder
// alone, where the exe's folder cannot take a load first. It runs its command, and only Wine's
// own DLLs load a planted one.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which defines its types.
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/ui_driver.h"

namespace {

// DLLs that Windows' own DLLs load by name, which are not known DLLs.
const wchar_t* const kPlanted[] = {
    L"uxtheme", L"dwmapi",  L"version",  L"winmm",    L"cryptbase", L"userenv", L"profapi",
    L"msimg32", L"cryptsp", L"sspicli",  L"secur32",  L"propsys",   L"oleacc",  L"windowscodecs",
    L"apphelp", L"dbghelp", L"wtsapi32", L"powrprof", L"ntmarta",   L"dxgi",
};

// The planted DLLs that Wine's own DLLs load from the exe's folder, on paths that Windows does
// not have, as WINEDEBUG=+loaddll,+module shows of a run of the launcher (Wine 8.0):
//   version: a static import of Wine's user32, loaded with the process, before the launcher's
//     first instruction: among user32's imports (advapi32 ... ucrtbase, version, win32u) comes
//     'load_dll looking for L"version.dll" in (null)', then
//     'Loaded L"C:\\plant\\version.dll" at 69F80000: native'. Windows' user32 imports no version.
//   msimg32: a delay import of Wine's uxtheme (loaded from System32 at 70D80000), which Wine's
//     resolver loads by the default search, whatever the process set:
//     'LdrResolveDelayLoadedAPI (70D80000, ...)', 'load_dll looking for L"msimg32.dll" in
//     (null)', then 'Loaded L"C:\\plant\\msimg32.dll" at 6DD80000: native'. Where the start-up
//     has loaded msimg32 from System32 first, the resolver takes that one.
struct SearchPath {
  const char* name;
  // Beside the exe that ships (build/shipped): that exe, or its copy that finds no
  // SetDefaultDllDirectories (cmake/hide-function.sh, as the benchmark's).
  const wchar_t* exe;
  std::vector<std::wstring> loadedByWineAlone;
};

const SearchPath kPaths[] = {
    {"AsShipped", L"launcher.exe", {L"version", L"msimg32"}},
    // Windows XP SP2 and SP3, and Vista and 7 without update KB2533623.
    {"WithoutSetDefaultDllDirectories", L"launcher-fallback.exe", {L"version"}},
};

// Wine's user32 takes version.dll from the exe's folder with every process (above): under Wine
// its run is the proof that the planted DLLs load where they lie, without which every "did not
// run" below would pass. Windows' user32 does not load it, and Windows has no such proof.
constexpr wchar_t kRunsUnderWine[] = L"version";

// Where the DLLs lie: in the current folder, and beside the exe or not.
struct Planting {
  const char* name;
  bool besideExe;
};

const Planting kPlantings[] = {
    {"BesideTheExeAndInTheCurrentFolder", true},
    {"InTheCurrentFolderAlone", false},
};

using Case = std::tuple<SearchPath, Planting>;

void PrintTo(const Case& c, std::ostream* out) {
  *out << std::get<0>(c).name << '/' << std::get<1>(c).name;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

using test::Lower;

// The full path of the module of that name in a process; empty without one.
std::wstring ModulePath(DWORD processId, const std::wstring& name) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
  if (snapshot == INVALID_HANDLE_VALUE) return {};
  std::wstring path;
  MODULEENTRY32W module{};
  module.dwSize = sizeof module;
  for (BOOL more = Module32FirstW(snapshot, &module); more && path.empty();
       more = Module32NextW(snapshot, &module)) {
    if (Lower(module.szModule) == name) path = module.szExePath;
  }
  CloseHandle(snapshot);
  return path;
}

class PlantedDllTest : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // Native before builtin for each name, as Windows would prefer the DLL in the exe's folder.
    HKEY overrides = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &overrides, nullptr),
              ERROR_SUCCESS);
    for (const wchar_t* name : kPlanted) {
      const wchar_t order[] = L"native,builtin";
      EXPECT_EQ(RegSetValueExW(overrides, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(order),
                               sizeof order),
                ERROR_SUCCESS);
    }
    RegCloseKey(overrides);

    test::CreateFolders(current);
    const std::wstring shipped = test::ModuleFolder() + L"\\..\\shipped\\" + path.exe;
    ASSERT_TRUE(CopyFileW(shipped.c_str(), exe.c_str(), FALSE)) << test::Utf8(shipped);
    for (const wchar_t* name : kPlanted) {
      const std::wstring dll = std::wstring(name) + L".dll";
      const std::wstring built = test::ModuleFolder() + L"\\planted\\" + dll;
      ASSERT_TRUE(CopyFileW(built.c_str(), (current + L"\\" + dll).c_str(), FALSE))
          << test::Utf8(built);
      if (planting.besideExe) {
        ASSERT_TRUE(CopyFileW(built.c_str(), (folder.Path() + L"\\" + dll).c_str(), FALSE));
      }
    }
    // Where the launcher looks for its program: the windowed helper, which stays a moment.
    const std::wstring target = programFiles + test::kTarget;
    test::CreateFolders(target.substr(0, target.rfind(L'\\')));
    ASSERT_TRUE(
        CopyFileW((test::ModuleFolder() + L"\\window_helper.exe").c_str(), target.c_str(), FALSE));
  }

  const SearchPath& path = std::get<0>(GetParam());
  const Planting& planting = std::get<1>(GetParam());
  test::ScratchFolder folder;
  const std::wstring exe = folder.Path() + L"\\launcher.exe";
  const std::wstring current = folder.Path() + L"\\current";
  // Under WoW64 the system's, which the launcher gets whatever this process sets.
  const std::wstring programFiles =
      test::Wow64() ? test::Variable(L"ProgramFiles") : folder.Path() + L"\\Program Files";
  test::ScopedVariable programFilesVariable{L"ProgramFiles", programFiles.c_str()};
  test::ScopedVariable sleepVariable{L"HELPER_SLEEP_MS", L"300"};
};

TEST_P(PlantedDllTest, LauncherRunsItsCommandAndNoPlantedDllRuns) {
  const std::vector<std::wstring>& loadedByWineAlone = path.loadedByWineAlone;
  {
    ui::Launcher launcher(exe, current);
    const HWND form = launcher.Form();
    ASSERT_NE(form, nullptr) << "the launcher's window did not show";
    // The common controls are the side-by-side ones of version 6 that the manifest names.
    const std::wstring controls = Lower(ModulePath(launcher.ProcessId(), L"comctl32.dll"));
    EXPECT_NE(controls.find(L"\\winsxs\\x86_microsoft.windows.common-controls_6595b64144ccf1df_6."),
              std::wstring::npos)
        << test::Utf8(controls);

    const std::vector<HWND> buttons = ui::Children(form, L"Button");
    ASSERT_EQ(buttons.size(), 2u);
    PostMessageW(buttons[0], BM_CLICK, 0, 0);
    const HWND box = launcher.Box(20000);
    ASSERT_NE(box, nullptr) << "no result box";
    EXPECT_EQ(ui::BoxText(box), test::kEnded);
    const std::vector<HWND> boxButtons = ui::Children(box, L"Button");
    ASSERT_EQ(boxButtons.size(), 1u);
    PostMessageW(boxButtons[0], BM_CLICK, 0, 0);
    ASSERT_TRUE(ui::WaitUntil([&] { return IsWindowEnabled(form) != FALSE; }));
    PostMessageW(buttons[1], BM_CLICK, 0, 0);
    DWORD exitCode = STILL_ACTIVE;
    ASSERT_TRUE(launcher.Exited(10000, exitCode)) << "the launcher did not end";
    EXPECT_EQ(exitCode, 0u);
  }

  for (const wchar_t* name : kPlanted) {
    const bool wineAlone = std::find(loadedByWineAlone.begin(), loadedByWineAlone.end(), name) !=
                           loadedByWineAlone.end();
    const std::wstring dll = std::wstring(name) + L".dll";
    EXPECT_FALSE(Exists(current + L"\\" + dll + L".ran"))
        << test::Utf8(dll) << " ran from the current folder";
    if (wineAlone) {
      const bool ran = Exists(folder.Path() + L"\\" + dll + L".ran");
      if (ran) {
        std::printf("%s ran from the exe's folder, loaded by Wine's own DLLs\n",
                    test::Utf8(dll).c_str());
      }
      if (std::wstring(name) == kRunsUnderWine && planting.besideExe && test::UnderWine()) {
        EXPECT_TRUE(ran) << test::Utf8(dll)
                         << " did not run from the exe's folder, where Wine's user32 takes it: "
                            "the DLLs planted there do not load, and no \"did not run\" here "
                            "shows anything";
      }
      continue;
    }
    EXPECT_FALSE(Exists(folder.Path() + L"\\" + dll + L".ran"))
        << test::Utf8(dll) << " ran from the exe's folder";
  }

  // The proof that a DLL planted in the current folder runs from there when loaded by name:
  // this process loads, by Windows' default search, which ends with the current folder, each
  // planted name that System32 lacks. Wine 8.0 lacks cryptbase, profapi and ntmarta; where
  // System32 has every one, this proof has nothing to load.
  const test::CurrentFolder inCurrent{current};
  wchar_t system32[MAX_PATH] = L"";
  ASSERT_NE(GetSystemDirectoryW(system32, MAX_PATH), 0u);
  std::vector<std::wstring> controls;
  for (const wchar_t* name : kPlanted) {
    const std::wstring dll = std::wstring(name) + L".dll";
    if (!Exists(std::wstring(system32) + L"\\" + dll)) controls.push_back(dll);
  }
  if (test::UnderWine()) {
    ASSERT_FALSE(controls.empty()) << "System32 has every planted name: nothing shows that a DLL "
                                      "planted in the current folder runs from there";
  }
  for (const std::wstring& dll : controls) {
    const HMODULE module = LoadLibraryW(dll.c_str());
    EXPECT_NE(module, nullptr) << test::Utf8(dll) << " was not found in the current folder";
    if (module != nullptr) FreeLibrary(module);
    EXPECT_TRUE(Exists(current + L"\\" + dll + L".ran"))
        << test::Utf8(dll) << " loaded by name did not run from the current folder: no \"did not "
        << "run from the current folder\" here shows anything";
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, PlantedDllTest,
                         testing::Combine(testing::ValuesIn(kPaths), testing::ValuesIn(kPlantings)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
