/*
 * Locates files beside the running executable, makes folders, reads key=value reports and converts
 * text to UTF-8 for tests. Its two scoped types change the environment or the disk on construction
 * and undo that on destruction, so overlapping changes to one variable must end in reverse order.
 */
#include "tests/test_support.h"

#include <shellapi.h>

#include <filesystem>
#include <fstream>

namespace test {

std::wstring ModuleFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\'));
}

std::wstring HelperPath() {
  return ModuleFolder() + L"\\child_helper.exe";
}

ScopedVariable::ScopedVariable(std::wstring name, const wchar_t* value) : name_(std::move(name)) {
  const DWORD size = GetEnvironmentVariableW(name_.c_str(), nullptr, 0);
  // The size counts the closing NUL, so a variable that is set but empty gives 1 and is restored
  // as empty; 0 means it was not set.
  hadValue_ = size > 0;
  if (hadValue_) {
    old_.resize(size);
    // This call returns the length without the NUL, which trims it off: "abc" is sized 4, then 3.
    old_.resize(GetEnvironmentVariableW(name_.c_str(), old_.data(), size));
  }
  SetEnvironmentVariableW(name_.c_str(), value);
}

ScopedVariable::~ScopedVariable() {
  SetEnvironmentVariableW(name_.c_str(), hadValue_ ? old_.c_str() : nullptr);
}

ScratchFolder::ScratchFolder() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  static int serial = 0;
  path_ = std::wstring(temp) + L"launcher-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(++serial);
  CreateDirectoryW(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() {
  // SHFileOperationW wants a list that ends in two NULs.
  std::wstring from = path_ + L'\0';
  SHFILEOPSTRUCTW operation{};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  operation.fFlags = FOF_NO_UI;
  SHFileOperationW(&operation);
}

void CreateFolders(const std::wstring& path) {
  // The search starts past a drive root such as C:\, so C:\a\b makes C:\a here and C:\a\b after
  // the loop.
  for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryW(path.c_str(), nullptr);
}

std::map<std::string, std::string> ReadReport(const std::wstring& path) {
  std::map<std::string, std::string> values;
  std::ifstream in{std::filesystem::path(path)};
  for (std::string line; std::getline(in, line);) {
    const size_t equals = line.find('=');
    // Splits at the first equals sign, so a value may contain more; a repeated key keeps its last
    // value.
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

std::string Utf8(const std::wstring& text) {
  // With the length passed explicitly, no NUL is counted in size.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

}  // namespace test
