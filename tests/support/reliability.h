// The opening that the strain tests of the real launcher share: it is driven from outside on a
// virtual desktop of the test's own, with the console helper standing in for the program, which
// starts in tens of milliseconds where a windowed one takes seconds under Wine.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/cycles.h"
#include "tests/support/program_files_stage.h"
#include "tests/support/test_support.h"
#include "tests/support/timed.h"
#include "tests/support/ui_driver.h"

namespace reliability {

// Windows takes a window that has not answered a message within 5 s for hung (HungAppTimeout),
// as the Restart Manager and the end of the session do: no single answer may take longer.
constexpr DWORD kHungMilliseconds = 5000;

inline std::wstring Quoted(const std::wstring& path) {
  return L"\"" + path + L"\"";
}

// A process handle that ends the process, if it still runs, when it goes.
class OwnedProcess {
 public:
  explicit OwnedProcess(HANDLE handle = nullptr) : handle_(handle) {}
  OwnedProcess(OwnedProcess&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  OwnedProcess& operator=(OwnedProcess&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~OwnedProcess() {
    if (handle_ == nullptr) return;
    if (WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT) {
      TerminateProcess(handle_, 1);
      WaitForSingleObject(handle_, 5000);
    }
    CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  bool Running() const { return WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT; }
  bool Ended(DWORD milliseconds) const {
    return WaitForSingleObject(handle_, milliseconds) == WAIT_OBJECT_0;
  }
  DWORD ExitCode() const {
    DWORD code = 0;
    GetExitCodeProcess(handle_, &code);
    return code;
  }

 private:
  HANDLE handle_;
};

class ReliabilityTest : public testing::Test, protected test::ProgramFilesStage {
 protected:
  // The launcher, every helper that a test started, and whatever the helper started, end with
  // the test.
  void TearDown() override {
    launcher.reset();
    EndStarted();
  }

  // Starts the launcher with this process's environment, and finds its window and two buttons.
  void StartLauncher(bool inheritHandles = false) {
    launcher.emplace(inheritHandles);
    form = launcher->Form();
    ASSERT_NE(form, nullptr);
    buttons = ui::Children(form, L"Button");
    ASSERT_EQ(buttons.size(), 2u);
  }

  // The child that the first click started, once the helper has recorded it.
  void OpenChild() {
    child = OpenStarted(0);
    ASSERT_NE(child.get(), nullptr);
  }

  // The opening of a test of the wait: the helper installed as the program, the launcher
  // started, Button 1 pressed, and the child that the press started.
  void StartWaiting() {
    ASSERT_NO_FATAL_FAILURE(test::InstallHelper(target));
    ASSERT_NO_FATAL_FAILURE(StartLauncher());
    const double pressed = test::Now();
    test::Press(buttons[0]);
    OpenChild();
    pressToChild = test::Now() - pressed;
  }

  // The index-th process that the helper recorded, waited for up to 10 s.
  OwnedProcess OpenStarted(size_t index) const {
    std::vector<DWORD> ids;
    if (!ui::WaitUntil([&] { return (ids = test::StartedProcesses(startsPath)).size() > index; })) {
      ADD_FAILURE() << "no process " << index << " started";
      return OwnedProcess();
    }
    const HANDLE process = OpenProcess(
        SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, ids[index]);
    EXPECT_NE(process, nullptr) << "process " << ids[index] << " is gone";
    return OwnedProcess(process);
  }

  const std::wstring reportPath = folder.Path() + L"\\report.txt";
  test::ScopedVariable reportVariable{L"HELPER_REPORT", reportPath.c_str()};
  std::optional<ui::Launcher> launcher;
  HWND form = nullptr;
  std::vector<HWND> buttons;
  OwnedProcess child;
  double pressToChild = 0;  // ms from StartWaiting's press to the child's start record
};

// The strain tests that run in both columns, the 32-bit and the 64-bit one (docs/testing.md):
// a suite whose name begins with Both is in both.
using BothReliabilityTest = ReliabilityTest;

}  // namespace reliability
