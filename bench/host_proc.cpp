#include "bench/host_proc.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "bench/clock.h"

namespace {

constexpr double kUserHz = 100.0;  // the clock ticks of /proc/<pid>/stat on Linux

std::string ReadLinuxFile(const std::wstring& path) {
  std::string text;
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

// The fields of /proc/<pid>/stat after the command name; fields[0] is field 3, the state.
std::vector<std::string> StatFields(int linuxPid) {
  const std::string stat = ReadLinuxFile(L"Z:\\proc\\" + std::to_wstring(linuxPid) + L"\\stat");
  std::vector<std::string> fields;
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return fields;
  size_t at = close + 2;
  while (at < stat.size()) {
    const size_t space = stat.find(' ', at);
    fields.push_back(stat.substr(at, space - at));
    if (space == std::string::npos) break;
    at = space + 1;
  }
  return fields;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The WINEPREFIX entry of a Linux process's environment; "self" for the driver's own.
std::string WinePrefixOf(const std::wstring& pid) {
  const std::string variables = ReadLinuxFile(L"Z:\\proc\\" + pid + L"\\environ");
  for (size_t at = 0; at < variables.size();) {
    const std::string entry = variables.c_str() + at;
    if (entry.rfind("WINEPREFIX=", 0) == 0) return entry;
    at += entry.size() + 1;
  }
  return {};
}

}  // namespace

int LinuxPidOf(const std::wstring& exePath) {
  std::string wanted;
  for (wchar_t c : exePath) wanted += static_cast<char>(c < 128 ? c : '?');
  wanted = Lower(wanted);
  static const std::string prefix = WinePrefixOf(L"self");
  int best = 0;
  unsigned long long bestStart = 0;
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileW(L"Z:\\proc\\*", &entry);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    const int pid = _wtoi(entry.cFileName);
    if (pid <= 0) continue;
    std::string first = ReadLinuxFile(L"Z:\\proc\\" + std::to_wstring(pid) + L"\\cmdline").c_str();
    first.erase(std::remove(first.begin(), first.end(), '"'), first.end());
    if (Lower(first) != wanted || WinePrefixOf(entry.cFileName) != prefix) continue;
    const std::vector<std::string> fields = StatFields(pid);
    const unsigned long long start = fields.size() > 19 ? std::stoull(fields[19]) : 0;
    if (best == 0 || start > bestStart) {
      best = pid;
      bestStart = start;
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return best;
}

double LinuxCpuMs(int linuxPid) {
  const std::vector<std::string> fields = StatFields(linuxPid);
  if (fields.size() < 13) Fail("cannot read /proc/<pid>/stat");
  return 1000.0 * static_cast<double>(std::stoull(fields[11]) + std::stoull(fields[12])) / kUserHz;
}

double LinuxScheduledMs(int linuxPid) {
  const std::wstring tasks = L"Z:\\proc\\" + std::to_wstring(linuxPid) + L"\\task\\";
  double ns = 0;
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileW((tasks + L"*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) Fail("cannot list the threads of a Linux process");
  do {
    if (_wtoi(entry.cFileName) > 0) {
      ns += std::atof(ReadLinuxFile(tasks + entry.cFileName + L"\\schedstat").c_str());
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return ns / 1e6;
}

double LinuxPeakResident(int linuxPid) {
  const std::string status = ReadLinuxFile(L"Z:\\proc\\" + std::to_wstring(linuxPid) + L"\\status");
  const size_t at = status.find("VmHWM:");
  if (at == std::string::npos) Fail("cannot read VmHWM");
  return 1024.0 * std::atof(status.c_str() + at + 6);
}
