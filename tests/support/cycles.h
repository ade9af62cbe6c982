// The machinery of long use, shared by the reliability tests and the soak program: a scratch
// Program Files whose spreadsheet program is the console helper, and one cycle of the launcher's
// job driven from outside by messages: the button, the wait, the box, and its OK.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace test {

// The same path for the calls that take one of any length; without it CreateDirectoryW stops
// at 248 units.
inline std::wstring Long(const std::wstring& path) {
  return L"\\\\?\\" + path;
}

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

// Where a launcher started from here looks for its program, and a record of every start of the
// helper, in a scratch folder. The Program Files is the scratch folder's own, which this
// process's environment names until the end of the scope; under WoW64, where the launcher gets
// the 32-bit Program Files whatever its parent sets, it is that real folder, whose program the
// stage removes as it begins and ends (so the tests that use it there run one at a time).
class ProgramFilesStage {
 public:
  ProgramFilesStage();
  ProgramFilesStage(const ProgramFilesStage&) = delete;
  ProgramFilesStage& operator=(const ProgramFilesStage&) = delete;
  ~ProgramFilesStage();

  // Ends every helper that was started, and whatever the helper started. Only processes whose
  // program lies in the scratch folder, or is the target, are ended: a process id may be reused.
  void EndStarted() const;
  // How many times the helper started.
  int Starts() const;
  // The end stamps of the helpers that ended by themselves, in milliseconds
  // (tests/support/timed.h).
  std::vector<double> Ends() const;

  test::ScratchFolder folder;
  const bool wow64 = Wow64();
  const std::wstring programFiles =
      wow64 ? Variable(L"ProgramFiles") : folder.Path() + L"\\Program Files";
  const std::wstring target = programFiles + kTarget;
  const std::wstring startsPath = folder.Path() + L"\\starts.txt";
  const std::wstring endsPath = folder.Path() + L"\\ends.txt";

 private:
  // Under WoW64 the value that the system set: the same, for this process alone.
  ScopedVariable programFilesVariable{L"ProgramFiles", programFiles.c_str()};
  ScopedVariable startsVariable{L"HELPER_STARTS", startsPath.c_str()};
  ScopedVariable endsVariable{L"HELPER_ENDS", endsPath.c_str()};
};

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
