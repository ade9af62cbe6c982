// The launcher's main window: a button that starts the spreadsheet program and waits for it to
// end, and a button that closes the launcher.
#pragma once

#include "forms/application.h"
#include "process/process_control.h"

class TForm1 final : public TForm {
 public:
  TForm1() { ReadLayout(); }

  TButton* Button1 = nullptr;  // starts the program and waits
  TButton* Button2 = nullptr;  // closes the launcher

  // Places the window in the top-right corner of the primary screen before it first shows.
  void FormShow(TObject* Sender);
  // Starts the program, keeps the window disabled until it has ended, then says how it went.
  void Button1Click(TObject* Sender);
  // Closes the launcher.
  void Button2Click(TObject* Sender);

  // The platform calls through which Button1Click starts and waits, serving the window with the
  // application's pump; tests wrap them.
  ProcessCalls Process = ProcessCalls::Platform([] { Application->ProcessMessages(); });

 protected:
  const wchar_t* ClassName() const override { return L"TForm1"; }
  TNotifyEvent MethodAddress(std::wstring_view Name) override;
  TButton** FieldAddress(std::wstring_view Name) override;
};

extern TForm1* Form1;
