/*
 * Gives the tests their paths, their scoped changes to the process's state, and readers for what
 * other processes left behind. The scoped classes save the old value or make a folder when
 * constructed and undo that when destroyed, so nested ones unwind in reverse order. The
 * environment and the current folder belong to the whole process, so every thread sees a change
 * while it lasts.
 */
#include "tests/support/test_support.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace test {

// With a folder of 20 units and a length of 260, the 36 units of kTarget and one backslash leave
// 203 letters p. The length must be at least folder.size() + 37, since the subtraction is
// unsigned.
std::wstring Padded(const std::wstring& folder, size_t expandedLength) {
  return folder + L"\\" + std::wstring(expandedLength - folder.size() - 1 - wcslen(kTarget), L'p');
}

std::wstring ModuleFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\'));
}

std::wstring Variable(const wchar_t* name) {
  wchar_t value[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
  // For a value that does not fit, the call returns the size it needs, so a length of MAX_PATH or
  // more means that the buffer holds no value.
  return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

bool Wow64() {
  // IsWow64Process is Windows XP SP2's, as old as the launcher's oldest Windows.
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

std::wstring HelperPath() {
  return ModuleFolder() + L"\\child_helper.exe";
}

std::wstring LauncherPath() {
  // LAUNCHER_PROGRAM names another program to drive in its place: the soak drives the
  // benchmark's wait loop so, to tell the launcher's growth from Wine's.
  wchar_t other[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"LAUNCHER_PROGRAM", other, MAX_PATH);
  if (length > 0 && length < MAX_PATH) return other;
  return ModuleFolder() + L"\\..\\shipped\\launcher.exe";
}

ScopedVariable::ScopedVariable(std::wstring name, const wchar_t* value) : name_(std::move(name)) {
  const DWORD size = GetEnvironmentVariableW(name_.c_str(), nullptr, 0);
  hadValue_ = size > 0;
  // The size counts the terminating null, so a variable set to an empty text still gives 1 and
  // differs from an unset one. For "abc" the first call returns 4 and the second 3, which trims
  // the null.
  if (hadValue_) {
    old_.resize(size);
    old_.resize(GetEnvironmentVariableW(name_.c_str(), old_.data(), size));
  }
  SetEnvironmentVariableW(name_.c_str(), value);
}

ScopedVariable::~ScopedVariable() {
  SetEnvironmentVariableW(name_.c_str(), hadValue_ ? old_.c_str() : nullptr);
}

CurrentFolder::CurrentFolder(const std::wstring& path) {
  wchar_t old[MAX_PATH];
  old_.assign(old, GetCurrentDirectoryW(MAX_PATH, old));
  SetCurrentDirectoryW(path.c_str());
}

CurrentFolder::~CurrentFolder() {
  SetCurrentDirectoryW(old_.c_str());
}

namespace {

// Removes path and everything in it, whatever the length of the paths in it: the long form
// \\?\ takes paths beyond MAX_PATH, which SHFileOperationW leaves behind.
void RemoveTree(const std::wstring& path) {
  // The long form is taken literally, so path must be absolute and use backslashes only.
  const std::wstring longPath = L"\\\\?\\" + path;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((longPath + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      const std::wstring child = longPath + L"\\" + name;
      // A link to a folder is removed itself and never entered, or the files it points to, outside
      // the tree, would go too.
      if (folder && !link) {
        RemoveTree(path + L"\\" + name);
      } else if (folder) {
        RemoveDirectoryW(child.c_str());
      } else {
        // DeleteFileW refuses a read-only file.
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  // Comes last, because only an empty folder can be removed.
  RemoveDirectoryW(longPath.c_str());
}

}  // namespace

ScratchFolder::ScratchFolder() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  static int serial = 0;
  // Process ids come round again, and a run that was stopped leaves its folder: a folder that is
  // there already is not this one.
  do {
    path_ = std::wstring(temp) + L"launcher-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++serial);
  } while (!CreateDirectoryW(path_.c_str(), nullptr) && GetLastError() == ERROR_ALREADY_EXISTS);
}

ScratchFolder::~ScratchFolder() {
  RemoveTree(path_);
}

void CreateFolders(const std::wstring& path) {
  // The search starts at 3 to step over the root: for C:\a\b it finds the backslash at 4 and makes
  // C:\a, and the call after the loop makes C:\a\b. A folder that exists already just makes its
  // call fail, which is ignored.
  for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryW(path.c_str(), nullptr);
}

std::map<std::string, std::string> ReadReport(const std::wstring& path) {
  std::map<std::string, std::string> values;
  std::ifstream in{std::filesystem::path(path)};
  for (std::string line; std::getline(in, line);) {
    // Only the first equals sign splits the line, so a value may contain more; a repeated key
    // keeps its last value.
    const size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

std::wstring Lower(std::wstring text) {
  // As Windows compares names, beyond ASCII too.
  if (!text.empty()) CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::vector<DWORD> StartedProcesses(const std::wstring& path) {
  std::vector<DWORD> ids;
  std::ifstream in{std::filesystem::path(path)};
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) ids.push_back(static_cast<DWORD>(std::stoul(line)));
  }
  return ids;
}

HandleCount CountHandles(DWORD processId) {
  // NtQuerySystemInformation(SystemHandleInformation): a count, then one entry per open handle
  // of every process. Wine answers it; GetProcessHandleCount there says 0.
  using Query = LONG(WINAPI*)(ULONG infoClass, PVOID buffer, ULONG size, PULONG needed);
  struct Entry {
    ULONG ownerProcessId;
    BYTE objectType;
    BYTE flags;  // 0x02: inheritable
    USHORT value;
    PVOID object;
    ULONG access;
  };
  constexpr ULONG kSystemHandleInformation = 16;
  constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
  const auto query = reinterpret_cast<Query>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  HandleCount count;
  if (query == nullptr) return count;
  std::vector<BYTE> buffer(1 << 16);
  for (;;) {
    ULONG needed = 0;
    const LONG status =
        query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == kInfoLengthMismatch && buffer.size() < (64u << 20)) {
      // The handle list can grow between two calls, hence the spare 4096 bytes. From 65536 bytes
      // with 200000 needed, the buffer becomes 204096; growing stops once it has reached 64 MB.
      buffer.resize(std::max<size_t>(buffer.size() * 2, needed + 4096));
      continue;
    }
    if (status != 0) return count;
    break;
  }
  ULONG entries = 0;
  std::memcpy(&entries, buffer.data(), sizeof entries);
  // The entries hold a pointer and are aligned to it, so they start 4 bytes in for a 32-bit
  // process and 8 for a 64-bit one.
  const auto* entry = reinterpret_cast<const Entry*>(buffer.data() + sizeof(ULONG_PTR));
  // Leaves -1 only now that the list has been read, so 0 means that no entry belongs to the
  // process.
  count.all = 0;
  for (ULONG i = 0; i < entries; ++i) {
    if (entry[i].ownerProcessId != processId) continue;
    ++count.all;
    if ((entry[i].flags & 0x02) != 0) ++count.inheritable;
  }
  return count;
}

}  // namespace test
