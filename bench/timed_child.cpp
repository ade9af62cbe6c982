// The benchmark's stand-in for the spreadsheet program, built as EXCEL.EXE under a test
// ProgramFiles folder. It runs for the time the driver set in the shared stamps, notes when it
// started and, as its last act, when it ends. A GUI program, as the real one is: no console.
#include <windows.h>

#include "bench/child_stamps.h"

namespace {
LONGLONG Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, kChildStampsName);
  if (mapping == nullptr) return 1;
  auto* stamps =
      static_cast<ChildStamps*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(ChildStamps)));
  if (stamps == nullptr) return 1;
  InterlockedExchange(&stamps->processId, static_cast<LONG>(GetCurrentProcessId()));
  InterlockedExchange64(&stamps->started, Now());
  Sleep(static_cast<DWORD>(stamps->runMilliseconds));
  InterlockedExchange64(&stamps->ended, Now());
  ExitProcess(0);
}
