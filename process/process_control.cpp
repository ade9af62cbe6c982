#include "process/process_control.h"

#include <memory>
#include <utility>

namespace {

// Closes a handle through the calls in use, so that tests see every close.
struct HandleCloser {
  const ProcessCalls* calls;
  void operator()(HANDLE handle) const { calls->Close(handle); }
};
// A handle that is closed once, when its owner goes: by return or by exception. Move-only.
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

}  // namespace

ProcessCalls ProcessCalls::Platform(std::function<void()> ProcessMessages) {
  return {::CreateProcessW, ::WaitForSingleObject, std::move(ProcessMessages), ::GetExitCodeProcess,
          ::CloseHandle};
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
  // Owners go in the reverse order of their making: the process handle is closed first, then
  // the thread handle, also when the pump throws.
  const OwnedHandle thread(child.hThread, HandleCloser{&Calls});
  const OwnedHandle process(child.hProcess, HandleCloser{&Calls});
  if (ChildCreated != nullptr) *ChildCreated = true;

  // A failed wait ends the loop as an ended child does; the exit code is read all the same.
  while (Calls.Wait(process.get(), WaitSliceMilliseconds) == WAIT_TIMEOUT) {
    Calls.ProcessMessages();
  }

  DWORD code = 0;
  if (Calls.GetExitCode(process.get(), &code)) exitCode = static_cast<int>(code);
  return exitCode;
}
