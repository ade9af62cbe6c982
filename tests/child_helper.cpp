// A child process for the tests. It takes no arguments: what it does comes from the environment
// it inherits, and it writes what it saw to the file named by HELPER_REPORT.
//   HELPER_SLEEP_MS    milliseconds to run before it exits
//   HELPER_EXIT_CODE   exit code, decimal or 0x hexadecimal (0 when unset)
//   HELPER_HANDLE      a handle value of the parent's, to look for in this process
//   HELPER_REPORT      file for the report, one key=value line each, UTF-8
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::wstring Variable(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD length = GetEnvironmentVariableW(name, value, 4096);
  return length > 0 && length < 4096 ? std::wstring(value, length) : std::wstring();
}

void Line(FILE* report, const char* key, const std::wstring& value) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, value.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, value.c_str(), -1, utf8.data(), size, nullptr, nullptr);
  std::fprintf(report, "%s=%s\n", key, utf8.c_str());
}

void Line(FILE* report, const char* key, unsigned long value) {
  std::fprintf(report, "%s=%lu\n", key, value);
}

void Report(const std::wstring& path) {
  FILE* report = _wfopen(path.c_str(), L"w");
  if (report == nullptr) return;
  STARTUPINFOW startup{};
  GetStartupInfoW(&startup);
  Line(report, "command_line", GetCommandLineW());
  Line(report, "startup_flags", startup.dwFlags);
  Line(report, "show_window", startup.wShowWindow);
  wchar_t folder[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, folder);
  Line(report, "current_directory", folder);
  Line(report, "probe", Variable(L"HELPER_PROBE"));
  // A console of its own lists this process alone.
  DWORD processes[8];
  Line(report, "console_processes", GetConsoleProcessList(processes, 8));
  Line(report, "console_window", GetConsoleWindow() != nullptr ? 1 : 0);
  const std::wstring handle = Variable(L"HELPER_HANDLE");
  if (!handle.empty()) {
    const HANDLE value = reinterpret_cast<HANDLE>(std::wcstoul(handle.c_str(), nullptr, 0));
    DWORD flags = 0;
    Line(report, "handle_valid", GetHandleInformation(value, &flags) ? 1 : 0);
  }
  std::fclose(report);
}

}  // namespace

int wmain() {
  const std::wstring report = Variable(L"HELPER_REPORT");
  if (!report.empty()) Report(report);
  const std::wstring sleep = Variable(L"HELPER_SLEEP_MS");
  if (!sleep.empty()) Sleep(std::wcstoul(sleep.c_str(), nullptr, 0));
  const std::wstring code = Variable(L"HELPER_EXIT_CODE");
  ExitProcess(code.empty() ? 0 : std::wcstoul(code.c_str(), nullptr, 0));
}
