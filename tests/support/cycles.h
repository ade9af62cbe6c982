// The machinery of long use, shared by the reliability tests and the soak program: the console
// helper put where the launcher looks for its program (the scratch Program Files:
// tests/support/program_files_stage.h), and one cycle of the launcher's job driven from outside
// by messages: the button, the wait, the box, and its OK.
#pragma once

#include <windows.h>

#include <string>

#include "tests/support/test_support.h"

namespace test {

// Puts a copy of the console helper, or of the given helper, at path, making its folders first;
// any length of path.
void InstallHelper(const std::wstring& path, const std::wstring& helper = HelperPath());

// Presses a button by a message. Real input goes through the one X server that all tests share,
// so only the test of clicks during the wait uses it.
void Press(HWND button);

// Closes the result box with its button; true once the launcher's window is enabled again.
bool Dismiss(HWND form, HWND box);

// The launcher's visible message box now, or nullptr.
HWND VisibleBox(DWORD processId);

// One cycle through the launcher's window: Button 1 pressed, the box waited for (up to 10 s),
// its text read, and the box closed with OK until the window is enabled again.
struct Cycle {
  bool enabledBefore = false;  // the window was enabled when the cycle began
  bool boxShown = false;
  bool rightText = false;  // the box said kEnded
  bool enabledAgain = false;
  DWORD shown = 0;   // ms from the press to the box
  double boxAt = 0;  // when the box was seen, on the clock of tests/support/timed.h
  DWORD whole = 0;   // ms from the press to the window enabled again
};
// The cycle stops at the first step that failed: the later fields keep their defaults.
Cycle RunCycle(HWND form, HWND button, DWORD processId);

// How many cycles a long run makes: the count in the environment variable, at least 1, or
// fallback when it is unset.
int CyclesToRun(const wchar_t* variable, int fallback);

}  // namespace test
