#include "process/process_control.h"

#include "forms/application.h"

namespace {
// One wait slice: how long a message may wait for the pump while the child runs.
constexpr DWORD kSliceMilliseconds = 100;
}  // namespace

ProcessCalls ProcessCalls::Platform() {
  return {::CreateProcessW, ::WaitForSingleObject, [] { Application->ProcessMessages(); },
          ::GetExitCodeProcess, ::CloseHandle};
}

int LaunchAndWait(std::wstring CommandLine, int ShowMode, bool* ChildCreated,
                  const ProcessCalls& Calls) {
  int exitCode = 0;
  if (ChildCreated != nullptr) *ChildCreated = false;

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(ShowMode & 0xFFFF);

  // CreateProcessW may write into the command line, so it gets a private, writable copy.
  std::wstring commandBuffer(CommandLine.c_str());

  PROCESS_INFORMATION child{};
  if (!Calls.Create(nullptr, commandBuffer.data(), nullptr, nullptr, FALSE,
                    NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE, nullptr, nullptr, &startup,
                    &child)) {
    return LaunchFailed;
  }
  if (ChildCreated != nullptr) *ChildCreated = true;

  // A failed wait ends the loop as an ended child does; the exit code is read all the same.
  while (Calls.Wait(child.hProcess, kSliceMilliseconds) == WAIT_TIMEOUT) {
    Calls.ProcessMessages();
  }

  DWORD code = 0;
  if (Calls.GetExitCode(child.hProcess, &code)) exitCode = static_cast<int>(code);
  Calls.Close(child.hProcess);
  Calls.Close(child.hThread);
  return exitCode;
}
