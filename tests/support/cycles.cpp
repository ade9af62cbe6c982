/*
 * Drives a window of another process through messages and polling, and times each step. RunCycle
 * posts the click, polls VisibleBox until the process shows a dialog, then has Dismiss close it
 * and wait for the form.
 */
#include "tests/support/cycles.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/timed.h"
#include "tests/support/ui_driver.h"

namespace test {

void InstallHelper(const std::wstring& path, const std::wstring& helper) {
  const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
  // The search starts past the drive's "C:\". For C:\a\b\x.exe it makes C:\a, then C:\a\b when no
  // backslash is left. Results are ignored because existing folders fail too; the copy shows
  // whether the path is there.
  for (size_t at = folder.find(L'\\', 3);; at = folder.find(L'\\', at + 1)) {
    CreateDirectoryW(Long(folder.substr(0, at)).c_str(), nullptr);
    if (at == std::wstring::npos) break;
  }
  ASSERT_TRUE(CopyFileW(Long(helper).c_str(), Long(path).c_str(), FALSE))
      << Utf8(path) << ": " << GetLastError();
}

void Press(HWND button) {
  // Posted, not sent: the call returns without waiting for the click to be handled, so the caller
  // can start polling.
  PostMessageW(button, BM_CLICK, 0, 0);
}

bool Dismiss(HWND form, HWND box) {
  Press(GetDlgItem(box, IDOK));
  return ui::WaitUntil([&] { return !IsWindow(box) && IsWindowEnabled(form); }, 5000);
}

namespace {

struct BoxSearch {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK MatchBox(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<BoxSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || !IsWindowVisible(window) || ui::ClassOf(window) != L"#32770")
    return TRUE;
  search->found = window;
  // FALSE ends the enumeration at the first match and makes EnumWindows return FALSE as well, so
  // VisibleBox goes by found alone.
  return FALSE;
}

}  // namespace

HWND VisibleBox(DWORD processId) {
  BoxSearch search{processId, nullptr};
  EnumWindows(MatchBox, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

Cycle RunCycle(HWND form, HWND button, DWORD processId) {
  Cycle cycle;
  cycle.enabledBefore = IsWindowEnabled(form) != FALSE;
  const DWORD start = GetTickCount();
  Press(button);
  HWND box = nullptr;
  if (!ui::WaitUntil([&] { return (box = VisibleBox(processId)) != nullptr; }, 10000,
                     ui::kFinePollMilliseconds))
    return cycle;
  cycle.boxAt = Now();
  cycle.boxShown = true;
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
  cycle.shown = GetTickCount() - start;
  cycle.rightText = ui::BoxText(box) == kEnded;
  if (!Dismiss(form, box)) return cycle;
  cycle.enabledAgain = true;
  cycle.whole = GetTickCount() - start;
  return cycle;
}

int CyclesToRun(const wchar_t* variable, int fallback) {
  wchar_t value[16];
  const DWORD length = GetEnvironmentVariableW(variable, value, 16);
  // An empty value, or one of 16 characters or more, also gives fallback; text that is no number
  // counts as 0 and becomes 1.
  return length > 0 && length < 16 ? std::max(1, _wtoi(value)) : fallback;
}

}  // namespace test
