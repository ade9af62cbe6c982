// The launcher with a leak, for the short soak to catch: each press of Button 1 keeps one more
// handle (an event, never closed) or, built with SOAK_KEEPS_WINDOW, one more hidden window, and
// then runs the launcher's own command.
#include <windows.h>

#include "app/main_window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  try {
    Application->Initialize();
    Application->MainFormOnTaskBar = true;
    Application->CreateForm(Form1);
    const TNotifyEvent command = Form1->Button1->OnClick;
    Form1->Button1->OnClick = [command](TObject* sender) {
#if defined(SOAK_KEEPS_WINDOW)
      CreateWindowExW(0, L"STATIC", L"kept", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                      nullptr);
#else
      CreateEventW(nullptr, TRUE, FALSE, nullptr);
#endif
      command(sender);
    };
    Application->Run();
  } catch (...) {
    Application->HandleException();
    return 1;
  }
  return 0;
}
