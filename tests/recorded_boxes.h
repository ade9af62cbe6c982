// The application's message boxes recorded instead of shown, each answered with OK, while an
// object of this class lives; for tests that run the window layer in their own process.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "forms/application.h"

namespace test {

class RecordedBoxes {
 public:
  struct Box {
    std::wstring text, caption;
    UINT flags;
  };

  RecordedBoxes() {
    Application->ShowMessageBox = [this](HWND, const wchar_t* text, const wchar_t* caption,
                                         UINT flags) {
      shown.push_back({text, caption, flags});
      return IDOK;
    };
  }
  RecordedBoxes(const RecordedBoxes&) = delete;
  RecordedBoxes& operator=(const RecordedBoxes&) = delete;
  ~RecordedBoxes() { Application->ShowMessageBox = ::MessageBoxW; }

  std::vector<Box> shown;
};

}  // namespace test
