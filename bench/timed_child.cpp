// The benchmark's stand-in for the spreadsheet program, built as EXCEL.EXE under a test
// ProgramFiles folder. It runs for the time the driver set in its slot of the shared stamps,
// notes there when it started and, as its last act, when it ends. A GUI program, as the real one
// is: no console.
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
  auto* shared = static_cast<SharedStamps*>(
      MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(SharedStamps)));
  if (shared == nullptr) return 1;
  ChildStamps* stamps = &shared->slots[InterlockedCompareExchange(&shared->nextSlot, 0, 0) & 1];
  InterlockedExchange(&stamps->processId, static_cast<LONG>(GetCurrentProcessId()));
  InterlockedExchange64(&stamps->started, Now());
  Sleep(static_cast<DWORD>(stamps->runMilliseconds));
  InterlockedExchange64(&stamps->ended, Now());
  ExitProcess(0);
}
