/*
 * Keeps the target's place clear under WoW64 and reads back what the helpers recorded in the
 * stage's scratch folder. The destructor ends the started processes before it deletes the target,
 * because Windows does not delete the file of a running program.
 */
#include "tests/support/program_files_stage.h"

#include "tests/support/timed.h"

namespace test {

ProgramFilesStage::ProgramFilesStage() {
  if (wow64) DeleteFileW(Long(target).c_str());
}

ProgramFilesStage::~ProgramFilesStage() {
  if (!wow64) return;
  EndStarted();
  DeleteFileW(Long(target).c_str());
}

void ProgramFilesStage::EndStarted() const {
  for (DWORD id : StartedProcesses(startsPath)) {
    const HANDLE process =
        OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (process == nullptr) continue;
    wchar_t image[1024];
    DWORD size = 1024;
    // The wait of zero passes over a process that has ended but whose id still opens.
    if (QueryFullProcessImageNameW(process, 0, image, &size) &&
        (std::wstring(image, size).find(folder.Path()) != std::wstring::npos ||
         lstrcmpiW(image, target.c_str()) == 0) &&
        WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process, 1);
      WaitForSingleObject(process, 5000);
    }
    CloseHandle(process);
  }
}

int ProgramFilesStage::Starts() const {
  return static_cast<int>(StartedProcesses(startsPath).size());
}

std::vector<double> ProgramFilesStage::Ends() const {
  return EndStamps(endsPath);
}

}  // namespace test
