// The application object and the screen object: start-up, the message loop and its pump, the
// program's message boxes, and the primary screen's size.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

#include "forms/form.h"

class TApplication {
 public:
  TApplication() = default;
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;
  ~TApplication();

  // The application's first call. This layer has nothing to prepare: the program loads the
  // common controls itself, with its own protection of the DLL search before them.
  void Initialize() {}

  // True: the main form's window is marked to carry the taskbar button (read as a form is
  // made). With no hidden application window here, it carries the button either way.
  bool MainFormOnTaskBar = false;

  // Creates a form of class T and keeps it until the application ends; the first one created
  // is the main form.
  template <class T>
  void CreateForm(T*& Reference) {
    auto form = std::make_unique<T>();
    T* const made = form.get();
    // Kept first: should keeping it throw, nothing refers to the form that then goes.
    forms_.push_back(std::move(form));
    Reference = made;
    if (mainForm_ == nullptr) mainForm_ = made;
  }
  TForm* MainForm() const { return mainForm_; }
  // The forms tell which of them was activated last, to own the message boxes.
  void FormActivated(TForm* form) { activeForm_ = form; }
  void FormDestroyed(TForm* form) {
    if (activeForm_ == form) activeForm_ = nullptr;
  }

  // Shows the main form and handles messages, one at a time, until Terminated.
  void Run();
  // Handles every message waiting in the queue, then returns; does no idle work.
  void ProcessMessages();
  // Asks the message loop to end; the quit message sets Terminated when a loop takes it.
  void Terminate() { PostQuitMessage(0); }
  bool Terminated() const { return terminated_; }

  // A modal message box owned by the active form (or else the main form); returns the button
  // that closed it.
  int MessageBox(const wchar_t* Text, const wchar_t* Caption, UINT Flags);
  // Tells the user of an exception that reached the message loop; call from a catch block.
  void HandleException() noexcept;

  // The call that shows a message box; tests put one here that shows nothing.
  std::function<int(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags)>
      ShowMessageBox = ::MessageBoxW;

 private:
  // Takes one message from the queue and handles it; false when the queue was empty.
  bool ProcessMessage();

  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
  TForm* activeForm_ = nullptr;
  bool terminated_ = false;
};

// The primary screen.
class TScreen {
 public:
  int Width() const { return GetSystemMetrics(SM_CXSCREEN); }
  int Height() const { return GetSystemMetrics(SM_CYSCREEN); }
};

extern TApplication* Application;
extern TScreen* Screen;
