// The application's message boxes recorded instead of shown, each answered with OK, while an
// object of this class lives; for tests that run the window layer in their own process.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "forms/application.h"

namespace test {

class RecordedBoxes {
 public:
  struct Box {
    HWND owner;
    std::wstring text, caption;
    UINT flags;
    bool ownerEnabled;  // the owner's state while the box was up
  };

  RecordedBoxes() {
    Application->ShowMessageBox = [this](HWND owner, const wchar_t* text, const wchar_t* caption,
                                         UINT flags) {
      shown.push_back({owner, text, caption, flags, IsWindowEnabled(owner) != FALSE});
      if (whileShown) whileShown();
      return IDOK;
    };
  }
  RecordedBoxes(const RecordedBoxes&) = delete;
  RecordedBoxes& operator=(const RecordedBoxes&) = delete;
  ~RecordedBoxes() { Application->ShowMessageBox = ::MessageBoxW; }

  std::vector<Box> shown;
  // Runs while each box is up, as the user or another program would.
  std::function<void()> whileShown;
};

}  // namespace test
