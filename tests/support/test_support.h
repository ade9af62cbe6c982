// Helpers shared by the tests: the launcher's program path and messages, the child helper's path
// and report, scoped environment variables, current folder and scratch folders.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/utf8.h"

namespace test {

// Where the launcher looks for the program, under %ProgramFiles%.
constexpr wchar_t kTarget[] = L"\\Microsoft Office\\Office12\\EXCEL.EXE";
// The texts of the result box: the program ran and has ended, or it could not be started.
inline const std::wstring kEnded = L"エクセルが終了しました";
inline const std::wstring kFailed = L"エクセルを起動できませんでした";

// A value for ProgramFiles, a folder under folder, that makes the target's path exactly
// expandedLength units long.
std::wstring Padded(const std::wstring& folder, size_t expandedLength);

// The folder of the running test program, without a trailing backslash.
std::wstring ModuleFolder();

// The same path for the calls that take one of any length; without it CreateDirectoryW stops
// at 248 units.
inline std::wstring Long(const std::wstring& path) {
  return L"\\\\?\\" + path;
}

// Whether this process is a 32-bit one on 64-bit Windows (WoW64), where every 32-bit process
// gets ProgramFiles=C:\Program Files (x86), whatever its parent sets.
bool Wow64();

// An environment variable of this process; empty when it is unset or longer than MAX_PATH.
std::wstring Variable(const wchar_t* name);

// Full path of child_helper.exe, built beside the tests.
std::wstring HelperPath();

// Full path of the launcher exe that the tests drive and read: the one that ships, which the
// build copies beside the tests, unless LAUNCHER_PROGRAM names another program.
std::wstring LauncherPath();

// Sets an environment variable (or removes it, for nullptr) until the end of the scope.
class ScopedVariable {
 public:
  ScopedVariable(std::wstring name, const wchar_t* value);
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable();

 private:
  std::wstring name_;
  std::wstring old_;
  bool hadValue_;
};

// Sets this process's current folder, which a program started from here inherits, until the end
// of the scope.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::wstring& path);
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;
  ~CurrentFolder();

 private:
  std::wstring old_;
};

// A new empty folder under the temporary folder, removed with everything in it at scope end.
class ScratchFolder {
 public:
  ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();
  const std::wstring& Path() const { return path_; }

 private:
  std::wstring path_;
};

// Where an unquoted command line for a program under programFiles\Microsoft Office would find a
// program first, if one were there: CreateProcessW tries the text up to each space, with .exe.
inline std::wstring DecoyPath(const std::wstring& programFiles) {
  return programFiles + L"\\Microsoft.exe";
}

// Creates every missing folder of path.
void CreateFolders(const std::wstring& path);

// The key=value lines of a report that child_helper wrote; empty when it wrote none.
std::map<std::string, std::string> ReadReport(const std::wstring& path);

// The text in lower case, for paths and names, which Windows compares in any case.
std::wstring Lower(std::wstring text);

// Whether this process runs under Wine, whose ntdll alone exports wine_get_version.
bool UnderWine();

// The process ids that child_helper wrote to a HELPER_STARTS file, in the order they started.
std::vector<DWORD> StartedProcesses(const std::wstring& path);

// The handles a process has open, from the system's handle list: all of them, and those that a
// child started with inheritance would get. all is -1 when the list cannot be read.
struct HandleCount {
  int all = -1;
  int inheritable = 0;
};
HandleCount CountHandles(DWORD processId);

}  // namespace test
