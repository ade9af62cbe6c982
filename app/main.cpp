// The launcher's entry point.
#include <windows.h>

#include <cstdlib>

#include "app/main_window.h"
#include "app/startup.h"

#if defined(__GLIBCXX__)
// GCC's own handler for an uncaught exception prints to a console this program lacks and links
// the demangler in; this one ends the program the same way, without the message.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
  std::abort();
}
}  // namespace __gnu_cxx
#endif

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  try {
    startup::Protect();
    Application->Initialize();
    Application->MainFormOnTaskBar = true;
    Application->CreateForm(Form1);
    Application->Run();
  } catch (...) {
    Application->HandleException();
    return 1;
  }
  return 0;
}
