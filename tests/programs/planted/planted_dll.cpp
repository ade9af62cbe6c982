// A DLL that no Windows has: the one a downloaded program might find planted beside it or in
// the current folder.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}
