// LaunchAndWait against real child processes, with its platform calls wrapped to watch them.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "process/process_control.h"
#include "tests/support/test_support.h"
#include "tests/support/timed.h"

namespace {

using test::ScopedVariable;

// The real platform calls, recording what LaunchAndWait does with them: "T" for a slice that
// timed out, "E" for one that ended the wait, "P" for a pump pass; each slice's length; and
// when the first slice began and the last one returned (tests/support/timed.h).
struct Recorder {
  std::string trace;
  std::vector<DWORD> slices;
  double waitBegan = 0, waitEnded = 0;
  int creates = 0;
  std::vector<HANDLE> closed;
  PROCESS_INFORMATION child{};
  ProcessCalls calls = ProcessCalls::Platform([this] { trace += "P"; });

  Recorder() {
    const ProcessCalls real = ProcessCalls::Platform(nullptr);
    calls.Create = [this, real](LPCWSTR app, LPWSTR cmd, LPSECURITY_ATTRIBUTES pa,
                                LPSECURITY_ATTRIBUTES ta, BOOL inherit, DWORD flags, LPVOID env,
                                LPCWSTR dir, LPSTARTUPINFOW si, LPPROCESS_INFORMATION pi) {
      ++creates;
      const BOOL ok = real.Create(app, cmd, pa, ta, inherit, flags, env, dir, si, pi);
      if (ok) child = *pi;
      return ok;
    };
    calls.Wait = [this, real](HANDLE h, DWORD ms) {
      if (slices.empty()) waitBegan = test::Now();
      slices.push_back(ms);
      const DWORD result = real.Wait(h, ms);
      waitEnded = test::Now();
      trace += result == WAIT_TIMEOUT ? "T" : "E";
      return result;
    };
    calls.Close = [this, real](HANDLE h) {
      closed.push_back(h);
      return real.Close(h);
    };
  }
};

std::wstring Quoted(const std::wstring& path) {
  return L"\"" + path + L"\"";
}

struct ExitCase {
  const char* name;
  const wchar_t* exitCode;
  int expected;
};

class ExitCodeTest : public testing::TestWithParam<ExitCase> {};

TEST_P(ExitCodeTest, ReturnsTheChildsExitCodeAndClosesBothHandlesInOrder) {
  ScopedVariable code(L"HELPER_EXIT_CODE", GetParam().exitCode);
  Recorder r;
  bool created = false;
  EXPECT_EQ(LaunchAndWait(Quoted(test::HelperPath()), SW_SHOWNORMAL, &created, r.calls),
            GetParam().expected);
  EXPECT_TRUE(created);
  EXPECT_EQ(r.closed, (std::vector<HANDLE>{r.child.hProcess, r.child.hThread}));
}

INSTANTIATE_TEST_SUITE_P(Codes, ExitCodeTest,
                         testing::Values(ExitCase{"Zero", L"0", 0}, ExitCase{"Three", L"3", 3},
                                         ExitCase{"AllBitsSet", L"0xFFFFFFFF", -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// At once: in the median of a few tries, within the one slice that a launcher that went on to
// wait would spend at least.
TEST(LaunchAndWaitTest, MissingProgramFailsAtOnceWithoutWaitingOrPumping) {
  test::ScratchFolder folder;
  std::vector<double> took;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    Recorder r;
    bool created = true;
    const double start = test::Now();
    EXPECT_EQ(
        LaunchAndWait(Quoted(folder.Path() + L"\\missing.exe"), SW_SHOWNORMAL, &created, r.calls),
        LaunchFailed);
    took.push_back(test::Now() - start);
    EXPECT_FALSE(created);
    EXPECT_EQ(r.creates, 1);
    EXPECT_EQ(r.trace, "");
    EXPECT_TRUE(r.closed.empty());
  }
  const test::Spread spread = test::SpreadOf(took, 0.9);
  test::Timed("launch.missing-program", spread, 0.9, WaitSliceMilliseconds, 0);
  EXPECT_LT(spread.median, WaitSliceMilliseconds) << "the failed start took a slice, in the median";
}

TEST(LaunchAndWaitTest, ChildEndedWithinTheFirstSliceNeedsNoPumpPass) {
  Recorder r;
  // The child has ended before the first wait begins.
  const auto create = r.calls.Create;
  r.calls.Create = [create](LPCWSTR app, LPWSTR cmd, LPSECURITY_ATTRIBUTES pa,
                            LPSECURITY_ATTRIBUTES ta, BOOL inherit, DWORD flags, LPVOID env,
                            LPCWSTR dir, LPSTARTUPINFOW si, LPPROCESS_INFORMATION pi) {
    const BOOL ok = create(app, cmd, pa, ta, inherit, flags, env, dir, si, pi);
    if (ok) WaitForSingleObject(pi->hProcess, INFINITE);
    return ok;
  };
  ScopedVariable code(L"HELPER_EXIT_CODE", L"7");
  EXPECT_EQ(LaunchAndWait(Quoted(test::HelperPath()), SW_SHOWNORMAL, nullptr, r.calls), 7);
  EXPECT_EQ(r.trace, "E");
  EXPECT_EQ(r.slices, std::vector<DWORD>{WaitSliceMilliseconds});
}

TEST(LaunchAndWaitTest, ChildOfOneSecondGivesAboutTenSlicesEachTimedOutOneFollowedByOnePump) {
  ScopedVariable sleep(L"HELPER_SLEEP_MS", L"1000");
  Recorder r;
  EXPECT_EQ(LaunchAndWait(Quoted(test::HelperPath()), SW_SHOWNORMAL, nullptr, r.calls), 0);
  const size_t slices = r.trace.size() / 2;
  // The child's own second holds nine slices at least. A slice that timed out lasted its
  // length, less at most a clock tick (15.6 ms) by which Windows may end a wait early: no more
  // of them than the wait, timed by its own calls, holds, however long the child took to start.
  constexpr double kTickMilliseconds = 15.6;
  const double waited = r.waitEnded - r.waitBegan;
  test::Timed("launch.wait-for-1s-child", waited, 0);
  EXPECT_GE(slices, 9u) << r.trace;
  EXPECT_LE(static_cast<double>(slices) * (WaitSliceMilliseconds - kTickMilliseconds), waited)
      << "more timed-out slices than " << waited << " ms of wait holds: " << r.trace;
  std::string expected;
  for (size_t i = 0; i < slices; ++i) expected += "TP";
  EXPECT_EQ(r.trace, expected + "E");
  EXPECT_EQ(r.slices, std::vector<DWORD>(slices + 1, WaitSliceMilliseconds));
}

TEST(LaunchAndWaitTest, FailedWaitEndsTheLoopAndReadsTheStillActiveCode) {
  ScopedVariable sleep(L"HELPER_SLEEP_MS", L"10000");
  Recorder r;
  r.calls.Wait = [&r](HANDLE, DWORD) {
    r.trace += "F";
    return WAIT_FAILED;
  };
  EXPECT_EQ(LaunchAndWait(Quoted(test::HelperPath()), SW_SHOWNORMAL, nullptr, r.calls),
            static_cast<int>(STILL_ACTIVE));
  EXPECT_EQ(r.trace, "F");
  EXPECT_EQ(r.closed.size(), 2u);
  // The launcher never ends its child; the test does, through a handle of its own.
  const HANDLE child = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, r.child.dwProcessId);
  ASSERT_NE(child, nullptr);
  TerminateProcess(child, 0);
  WaitForSingleObject(child, 5000);
  CloseHandle(child);
}

TEST(LaunchAndWaitTest, FailedExitCodeReadLeavesZero) {
  ScopedVariable code(L"HELPER_EXIT_CODE", L"3");
  Recorder r;
  r.calls.GetExitCode = [](HANDLE, LPDWORD) { return FALSE; };
  EXPECT_EQ(LaunchAndWait(Quoted(test::HelperPath()), SW_SHOWNORMAL, nullptr, r.calls), 0);
  EXPECT_EQ(r.closed.size(), 2u);
}

TEST(LaunchAndWaitTest, PumpThatThrowsLeavesBothHandlesClosedInOrder) {
  ScopedVariable sleep(L"HELPER_SLEEP_MS", L"1000");
  Recorder r;
  r.calls.ProcessMessages = [] { throw std::bad_alloc(); };
  EXPECT_THROW(LaunchAndWait(Quoted(test::HelperPath()), SW_SHOWNORMAL, nullptr, r.calls),
               std::bad_alloc);
  EXPECT_EQ(r.closed, (std::vector<HANDLE>{r.child.hProcess, r.child.hThread}));
  DWORD flags = 0;
  EXPECT_FALSE(GetHandleInformation(r.child.hProcess, &flags)) << "the process handle is open";
}

TEST(LaunchAndWaitTest, CreatesTheProcessExactlyAsDocumented) {
  Recorder r;
  const auto create = r.calls.Create;
  const std::wstring commandLine = Quoted(test::HelperPath());
  r.calls.Create = [&](LPCWSTR app, LPWSTR cmd, LPSECURITY_ATTRIBUTES pa, LPSECURITY_ATTRIBUTES ta,
                       BOOL inherit, DWORD flags, LPVOID env, LPCWSTR dir, LPSTARTUPINFOW si,
                       LPPROCESS_INFORMATION pi) {
    EXPECT_EQ(app, nullptr);
    EXPECT_EQ(std::wstring(cmd), commandLine);
    EXPECT_NE(cmd, commandLine.c_str());
    EXPECT_EQ(pa, nullptr);
    EXPECT_EQ(ta, nullptr);
    EXPECT_EQ(inherit, FALSE);
    EXPECT_EQ(flags, 0x00000030u);  // NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE
    EXPECT_EQ(env, nullptr);
    EXPECT_EQ(dir, nullptr);
    EXPECT_EQ(si->cb, 68u);
    EXPECT_EQ(si->dwFlags, static_cast<DWORD>(STARTF_USESHOWWINDOW));
    EXPECT_EQ(si->wShowWindow, 5);  // only the low 16 bits of the show mode
    STARTUPINFOW rest = *si;
    rest.cb = 0;
    rest.dwFlags = 0;
    rest.wShowWindow = 0;
    const STARTUPINFOW zero{};
    EXPECT_EQ(memcmp(&rest, &zero, sizeof rest), 0) << "other startup fields are set";
    return create(app, cmd, pa, ta, inherit, flags, env, dir, si, pi);
  };
  EXPECT_EQ(LaunchAndWait(commandLine, 0x10000 | SW_SHOW, nullptr, r.calls), 0);
}

TEST(LaunchAndWaitTest, ChildSeesShowModeEnvironmentAndFolderButNoHandleAndHasItsOwnConsole) {
  test::ScratchFolder folder;
  ScopedVariable report(L"HELPER_REPORT", (folder.Path() + L"\\report.txt").c_str());
  ScopedVariable probe(L"HELPER_PROBE", L"見える");
  // An inheritable handle of the launcher's, which the child must not get.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const HANDLE event = CreateEventW(&inheritable, TRUE, TRUE, nullptr);
  ScopedVariable handle(L"HELPER_HANDLE",
                        std::to_wstring(reinterpret_cast<UINT_PTR>(event)).c_str());

  // This test has no window for the pump to serve.
  EXPECT_EQ(LaunchAndWait(Quoted(test::HelperPath()), SW_SHOWNORMAL, nullptr,
                          ProcessCalls::Platform([] {})),
            0);
  CloseHandle(event);

  auto seen = test::ReadReport(folder.Path() + L"\\report.txt");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen["command_line"], test::Utf8(Quoted(test::HelperPath())));
  EXPECT_EQ(std::stoul(seen["startup_flags"]) & STARTF_USESHOWWINDOW, 1u);
  EXPECT_EQ(seen["show_window"], "1");
  // 見える in UTF-8, written out, so that a fault in the conversion that both sides share shows.
  EXPECT_EQ(seen["probe"], "\xE8\xA6\x8B\xE3\x81\x88\xE3\x82\x8B");
  EXPECT_EQ(test::Utf8(L"見える"), seen["probe"]);
  wchar_t here[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, here);
  EXPECT_EQ(seen["current_directory"], test::Utf8(here));
  EXPECT_EQ(seen["handle_valid"], "0");
  EXPECT_EQ(seen["console_processes"], "1");
}

}  // namespace
