// Starting a program as a child process and waiting, with the user interface still served,
// until it has ended.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

// What LaunchAndWait returns when no child process was created.
inline constexpr int LaunchFailed = -1;

// The platform calls that LaunchAndWait makes. Platform() holds the real ones, with the message
// pump that its caller hands it; tests wrap them to count calls or to make one fail.
struct ProcessCalls {
  std::function<BOOL(LPCWSTR applicationName, LPWSTR commandLine,
                     LPSECURITY_ATTRIBUTES processAttributes,
                     LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles,
                     DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                     LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation)>
      Create;
  std::function<DWORD(HANDLE handle, DWORD milliseconds)> Wait;
  std::function<void()> ProcessMessages;
  std::function<BOOL(HANDLE process, LPDWORD exitCode)> GetExitCode;
  std::function<BOOL(HANDLE handle)> Close;

  static ProcessCalls Platform(std::function<void()> ProcessMessages);
};

// One wait slice, in milliseconds: how long a message may wait for the pump while the child runs.
inline constexpr DWORD WaitSliceMilliseconds = 100;

// Starts CommandLine (first window shown with LOWORD(ShowMode)), waits in slices of
// WaitSliceMilliseconds with a pump after each that times out; returns the exit code, or
// LaunchFailed when no child was made (ChildCreated tells that apart from a child that ended with
// -1).
int LaunchAndWait(std::wstring CommandLine, int ShowMode, bool* ChildCreated,
                  const ProcessCalls& Calls);
