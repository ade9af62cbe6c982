// The baseline: the smallest plain Win32 program that shows the launcher's window
// (plain_window.h) and does nothing else. Its buttons do nothing.
#include <windows.h>

#include "bench/plain_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return RunPlainWindow(instance, nullptr);
}
