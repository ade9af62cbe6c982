// The launcher's entry point.
#include <windows.h>

#include <cstdlib>

#include "app/main_window.h"
#include "app/startup.h"

#if defined(__GLIBCXX__)
// GCC's default handler for an exception that nothing catches prints the demangled type name to
// a console this GUI program does not have, and brings the demangler into the exe. The handler
// below ends the program the same way, without the message.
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
