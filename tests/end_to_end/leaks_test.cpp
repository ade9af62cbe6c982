// What the launcher leaves behind it: no handle or console for the child, nothing written to
// disk or registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/support/cycles.h"
#include "tests/support/reliability.h"
#include "tests/support/test_support.h"
#include "tests/support/timed.h"
#include "tests/support/ui_driver.h"

namespace {

using reliability::BothReliabilityTest;
using reliability::OwnedProcess;
using reliability::Quoted;
using test::Dismiss;
using test::InstallHelper;
using test::kEnded;
using test::Long;
using test::Press;
using test::ScopedVariable;

// Starts a program here as the launcher starts its own: quoted, in a new console, no inheritance,
// on this desktop.
PROCESS_INFORMATION StartLikeTheLauncher(const std::wstring& path) {
  std::wstring commandLine = Quoted(path);
  std::wstring desktop = ui::DesktopName();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.lpDesktop = desktop.data();
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                      NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE, nullptr, nullptr, &startup,
                      &child)) {
    ADD_FAILURE() << "the helper did not start: " << GetLastError();
  }
  return child;
}

TEST_F(BothReliabilityTest, ChildGetsNoHandleAndNoConsoleOfTheLaunchers) {
  InstallHelper(target);
  ScopedVariable sleep(L"HELPER_SLEEP_MS", L"1500");
  // Inheritable handles of this process's, which the launcher gets as inheritable handles of its
  // own, at the same values; the helper looks for the first.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  std::vector<HANDLE> events;
  for (int i = 0; i < 8; ++i) events.push_back(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  ScopedVariable handle(L"HELPER_HANDLE",
                        std::to_wstring(reinterpret_cast<UINT_PTR>(events[0])).c_str());

  // Once its report is written the helper only sleeps: its handles are all it will have.
  const auto countOnceReported = [](const std::wstring& report, DWORD processId) {
    EXPECT_TRUE(ui::WaitUntil([&] { return test::ReadReport(report).count("handle_valid") > 0; }));
    Sleep(200);
    return test::CountHandles(processId).all;
  };
  // The handles of the helper's own: started from here as the launcher starts it.
  int own = -1;
  {
    const std::wstring ownReport = folder.Path() + L"\\own.txt";
    ScopedVariable report(L"HELPER_REPORT", ownReport.c_str());
    ScopedVariable notCounted(L"HELPER_STARTS", nullptr);
    const PROCESS_INFORMATION started = StartLikeTheLauncher(target);
    ASSERT_NE(started.hProcess, nullptr);
    const OwnedProcess helper(started.hProcess);
    CloseHandle(started.hThread);
    own = countOnceReported(ownReport, started.dwProcessId);
  }

  ASSERT_NO_FATAL_FAILURE(StartLauncher(true));
  for (HANDLE event : events) CloseHandle(event);
  const test::HandleCount held = test::CountHandles(launcher->ProcessId());
  ASSERT_GE(held.inheritable, 8) << "the launcher has the handles to pass on";
  Press(buttons[0]);
  ASSERT_NO_FATAL_FAILURE(OpenChild());
  const int got = countOnceReported(reportPath, GetProcessId(child.get()));
  const auto seen = test::ReadReport(reportPath);
  const HWND box = launcher->Box();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(Dismiss(form, box));

  std::printf(
      "leaks handles: launcher holds %d handles, %d inheritable; child has %d, the same "
      "program started alone %d; handle seen %s, console processes %s\n",
      held.all, held.inheritable, got, own, seen.at("handle_valid").c_str(),
      seen.at("console_processes").c_str());
  EXPECT_EQ(got, own) << "the child has handles it did not open itself";
  EXPECT_EQ(seen.at("handle_valid"), "0");
  // A console of its own lists the child alone.
  EXPECT_EQ(seen.at("console_processes"), "1");
}

// Every file and folder under root, with size and last write time, by lower-case path; the
// folders in skip, and what they hold, left out.
void ReadTree(const std::wstring& root, const std::vector<std::wstring>& skip,
              std::map<std::wstring, std::wstring>& tree) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileExW(Long(root + L"\\*").c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = root + L"\\" + name;
    const std::wstring key = test::Lower(path);
    if (std::find(skip.begin(), skip.end(), key) != skip.end()) continue;
    const ULONGLONG size = (ULONGLONG{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
    const ULONGLONG written = (ULONGLONG{found.ftLastWriteTime.dwHighDateTime} << 32) |
                              found.ftLastWriteTime.dwLowDateTime;
    tree[key] = std::to_wstring(size) + L" bytes, written " + std::to_wstring(written);
    const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder && (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      ReadTree(path, skip, tree);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// Every key and value under key, by path; a value as its type and its bytes in hexadecimal.
void ReadKey(HKEY key, const std::wstring& path, std::map<std::wstring, std::wstring>& tree) {
  tree[path] = L"key";
  std::vector<wchar_t> name(32768);
  std::vector<BYTE> data(1 << 16);
  for (DWORD i = 0;; ++i) {
    DWORD nameLength = static_cast<DWORD>(name.size()), type = 0,
          size = static_cast<DWORD>(data.size());
    LONG status =
        RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, data.data(), &size);
    if (status == ERROR_MORE_DATA) {
      data.resize(size);
      nameLength = static_cast<DWORD>(name.size());
      status = RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, data.data(), &size);
    }
    if (status != ERROR_SUCCESS) break;
    std::wstring value = std::to_wstring(type) + L":";
    wchar_t hex[3];
    for (DWORD b = 0; b < size; ++b) {
      swprintf(hex, 3, L"%02x", data[b]);
      value += hex;
    }
    tree[path + L" : " + std::wstring(name.data(), nameLength)] = value;
  }
  for (DWORD i = 0;; ++i) {
    DWORD nameLength = static_cast<DWORD>(name.size());
    if (RegEnumKeyExW(key, i, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    const std::wstring subName(name.data(), nameLength);
    HKEY sub = nullptr;
    if (RegOpenKeyExW(key, subName.c_str(), 0, KEY_READ, &sub) == ERROR_SUCCESS) {
      ReadKey(sub, path + L"\\" + subName, tree);
      RegCloseKey(sub);
    } else {
      tree[path + L"\\" + subName] = L"key, not readable";
    }
  }
}

// What the prefix holds: the drive (but the given folders) and the three registry files' trees,
// HKEY_LOCAL_MACHINE (system.reg), HKEY_CURRENT_USER (user.reg) and HKEY_USERS\.DEFAULT
// (userdef.reg), read through the registry calls: Wine writes the files only every 30 seconds and
// when its server ends, so the files themselves lag behind what a program wrote.
struct PrefixState {
  std::map<std::wstring, std::wstring> files, registry;
};

PrefixState ReadPrefix(const std::vector<std::wstring>& skip) {
  PrefixState state;
  ReadTree(L"C:", skip, state.files);
  ReadKey(HKEY_LOCAL_MACHINE, L"HKLM", state.registry);
  ReadKey(HKEY_CURRENT_USER, L"HKCU", state.registry);
  HKEY defaultUser = nullptr;
  if (RegOpenKeyExW(HKEY_USERS, L".DEFAULT", 0, KEY_READ, &defaultUser) == ERROR_SUCCESS) {
    ReadKey(defaultUser, L"HKU\\.DEFAULT", state.registry);
    RegCloseKey(defaultUser);
  }
  return state;
}

// The entries that were added, removed or changed from before to after, by path.
std::map<std::wstring, std::string> Differences(const std::map<std::wstring, std::wstring>& before,
                                                const std::map<std::wstring, std::wstring>& after) {
  std::map<std::wstring, std::string> found;
  for (const auto& [path, value] : after) {
    const auto old = before.find(path);
    if (old == before.end()) {
      found[path] = "added " + test::Utf8(path) + " = " + test::Utf8(value);
    } else if (old->second != value) {
      found[path] = "changed " + test::Utf8(path) + " from " + test::Utf8(old->second) + " to " +
                    test::Utf8(value);
    }
  }
  for (const auto& [path, value] : before) {
    if (after.count(path) == 0) found[path] = "removed " + test::Utf8(path);
  }
  return found;
}

TEST_F(BothReliabilityTest, NothingWrittenToDiskOrRegistryByARun) {
  InstallHelper(target);
  ScopedVariable noReport(L"HELPER_REPORT", nullptr);
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::vector<std::wstring> skip = {std::wstring(temp), folder.Path()};
  for (std::wstring& path : skip) {
    if (path.back() == L'\\') path.pop_back();
    path = test::Lower(path);
  }

  // Wine's own writes for any windowed program, which the launcher's run must not be blamed for:
  // a plain window that shows and closes itself, on this desktop, run first.
  const PrefixState start = ReadPrefix(skip);
  {
    ScopedVariable sleep(L"HELPER_SLEEP_MS", L"300");
    const PROCESS_INFORMATION started =
        StartLikeTheLauncher(test::ModuleFolder() + L"\\window_helper.exe");
    ASSERT_NE(started.hProcess, nullptr);
    const OwnedProcess plain(started.hProcess);
    CloseHandle(started.hThread);
    ASSERT_TRUE(plain.Ended(20000));
  }
  const PrefixState before = ReadPrefix(skip);
  const auto wineFiles = Differences(start.files, before.files);
  const auto wineRegistry = Differences(start.registry, before.registry);

  ASSERT_NO_FATAL_FAILURE(StartLauncher());
  Press(buttons[0]);
  const HWND box = launcher->Box();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(ui::BoxText(box), kEnded);
  EXPECT_TRUE(Dismiss(form, box));
  Press(buttons[1]);
  DWORD code = 1;
  ASSERT_TRUE(launcher->Exited(5000, code));
  EXPECT_EQ(code, 0u);
  launcher.reset();
  const PrefixState after = ReadPrefix(skip);

  std::printf("leaks writes: %u files and folders, %u registry keys and values compared\n",
              static_cast<unsigned>(after.files.size()),
              static_cast<unsigned>(after.registry.size()));
  // Wine keeps the system parameters that a program sets until log-off only under this key,
  // and makes a parameter's key there, empty, when a program merely reads the parameter; on
  // Windows a read writes nothing.
  const std::wstring parameterCache = L"HKCU\\Software\\Wine\\Temporary System Parameters\\";
  const auto wineReadParameter = [&](const std::wstring& path) {
    const auto entry = after.registry.find(path);
    return path.compare(0, parameterCache.size(), parameterCache) == 0 &&
           entry != after.registry.end() && entry->second == L"key" &&
           before.registry.count(path) == 0;
  };
  int own = 0;
  const auto report = [&own](const char* where, const std::map<std::wstring, std::string>& wine,
                             const std::map<std::wstring, std::string>& found, auto alsoWine) {
    for (const auto& [path, line] : found) {
      if (wine.count(path) != 0) {
        std::printf("leaks writes: %s %s, as for any windowed program\n", where, line.c_str());
      } else if (alsoWine(path)) {
        std::printf("leaks writes: %s %s, Wine's record of a parameter read\n", where,
                    line.c_str());
      } else {
        ++own;
        ADD_FAILURE() << where << " " << line;
      }
    }
  };
  report("file", wineFiles, Differences(before.files, after.files),
         [](const std::wstring&) { return false; });
  report("registry", wineRegistry, Differences(before.registry, after.registry), wineReadParameter);
  std::printf("leaks writes: %d written by the run alone\n", own);
}

}  // namespace
