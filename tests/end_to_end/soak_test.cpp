// The soak: SOAK_CYCLES cycles of the launcher's job, failing when its handles, windows, objects,
// memory or cycle time grow; and the short soak, the same verdict over 40 (docs/soak.md).

// psapi.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/cycles.h"
#include "tests/support/program_files_stage.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_driver.h"

namespace {

// What may grow from the end of the first window to the end of the last; docs/soak.md gives
// the reason for each.
constexpr int kHandleGrowth = 8;             // the system's handle list for the launcher's process
constexpr int kWindowGrowth = 0;             // windows of the launcher's thread
constexpr int kObjectGrowth = 8;             // USER and GDI objects each, GetGuiResources
constexpr long long kMemoryGrowthKiB = 512;  // private bytes and working set each
constexpr double kCycleTimeRatio = 1.5;      // median of the last window over the first's

// A window of counts is too short for its bound when one object kept per cycle, less the
// bound's room for what comes and goes, would not pass the bound.
bool TooShortFor(int cyclesBetweenReadings, int bound) {
  return cyclesBetweenReadings <= 2 * bound;
}

struct Reading {
  int cycle = 0;
  int handles = -1;
  int windows = 0;
  int userObjects = 0;
  int gdiObjects = 0;
  long long privateKiB = -1;
  bool privateFromPagefile = false;  // PrivateUsage was 0: the figure is PagefileUsage
  long long workingSetKiB = -1;
  DWORD cycleMs = 0;  // median of the window that ends here
  int from = 0;       // the window's first cycle
};

Reading Read(const ui::Launcher& launcher, int cycle) {
  Reading reading;
  reading.cycle = cycle;
  reading.handles = test::CountHandles(launcher.ProcessId()).all;
  reading.windows = static_cast<int>(ui::ThreadWindows(launcher.ThreadId()).size());
  reading.userObjects = static_cast<int>(GetGuiResources(launcher.Process(), GR_USEROBJECTS));
  reading.gdiObjects = static_cast<int>(GetGuiResources(launcher.Process(), GR_GDIOBJECTS));
  PROCESS_MEMORY_COUNTERS_EX memory{};
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(launcher.Process(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                           sizeof memory)) {
    // Wine leaves PrivateUsage 0 for another process; PagefileUsage is the same commit charge.
    reading.privateFromPagefile = memory.PrivateUsage == 0;
    reading.privateKiB = static_cast<long long>(
        (reading.privateFromPagefile ? memory.PagefileUsage : memory.PrivateUsage) / 1024);
    reading.workingSetKiB = static_cast<long long>(memory.WorkingSetSize / 1024);
  }
  return reading;
}

DWORD Median(std::vector<DWORD> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

void Print(const Reading& r) {
  std::printf(
      "soak: cycle %5d: %d handles, %d windows, USER %d, GDI %d, private %lld KiB%s, "
      "working set %lld KiB, cycle %lu ms (median of cycles %d-%d)\n",
      r.cycle, r.handles, r.windows, r.userObjects, r.gdiObjects, r.privateKiB,
      r.privateFromPagefile ? " (PagefileUsage)" : "", r.workingSetKiB, r.cycleMs, r.from, r.cycle);
  std::fflush(stdout);
}

// The verdict of a run: each failure, and the figures that grew past their bounds.
struct Outcome {
  std::vector<std::string> failures;
  std::vector<std::string> grown;
};

// Runs the program that test::LauncherPath() names through cycles cycles, printing its readings
// and, as the last line, the verdict.
Outcome Soak(int cycles) {
  Outcome outcome;
  test::ProgramFilesStage stage;
  test::InstallHelper(stage.target);
  if (testing::Test::HasFatalFailure()) return outcome;
  // The first and the last 1,000 cycles, or halves of a shorter run, each read at its end: by
  // then the first cycles have made, once, what the box and Wine's caches need.
  const int window = cycles >= 2000 ? 1000 : std::max(1, cycles / 2);
  std::printf("soak: %d cycles; first window cycles 1-%d, last window %d-%d; program %s\n", cycles,
              window, cycles - window + 1, cycles, test::Utf8(test::LauncherPath()).c_str());
  std::fflush(stdout);

  std::vector<Reading> readings;
  std::vector<std::string>& failures = outcome.failures;
  int done = 0, wrongText = 0;
  const DWORD runStart = GetTickCount();
  {
    ui::Launcher launcher;
    const HWND form = launcher.Form();
    const std::vector<HWND> buttons =
        form != nullptr ? ui::Children(form, L"Button") : std::vector<HWND>{};
    if (buttons.empty()) failures.push_back("no window with buttons");
    const HWND button = buttons.empty() ? nullptr : buttons[0];

    std::vector<DWORD> times;
    times.reserve(static_cast<size_t>(cycles));
    for (int cycle = 1; button != nullptr && cycle <= cycles; ++cycle) {
      const test::Cycle run = test::RunCycle(form, button, launcher.ProcessId());
      const char* broken = !run.enabledBefore  ? "the window was disabled before"
                           : !run.boxShown     ? "no box"
                           : !run.enabledAgain ? "the window was not enabled again"
                                               : nullptr;
      if (broken != nullptr) {
        failures.push_back(std::string(broken) + " in cycle " + std::to_string(cycle));
        break;
      }
      if (!run.rightText) ++wrongText;
      times.push_back(run.whole);
      done = cycle;
      if (cycle == 1 || cycle == window || cycle % 1000 == 0 || cycle == cycles) {
        Reading reading = Read(launcher, cycle);
        reading.from = std::max(1, cycle - window + 1);
        reading.cycleMs =
            Median(std::vector<DWORD>(times.begin() + (reading.from - 1), times.end()));
        Print(reading);
        readings.push_back(reading);
      }
    }
  }
  stage.EndStarted();
  const DWORD runTime = GetTickCount() - runStart;

  std::printf("soak: %d of %d cycles in %lu s, %d helper starts\n", done, cycles, runTime / 1000,
              stage.Starts());
  if (stage.Starts() != done) {
    failures.push_back(std::to_string(stage.Starts()) + " helper starts for " +
                       std::to_string(done) + " cycles");
  }
  if (wrongText > 0) failures.push_back(std::to_string(wrongText) + " boxes with another text");

  std::string growth;
  const auto first = std::find_if(readings.begin(), readings.end(),
                                  [&](const Reading& r) { return r.cycle == window; });
  if (done == cycles && first != readings.end()) {
    const Reading& a = *first;
    const Reading& b = readings.back();
    if (a.handles < 0 || b.handles < 0) failures.push_back("no handle list");
    if (a.privateKiB < 0 || b.privateKiB < 0) failures.push_back("no memory counters");
    const auto check = [&](const char* what, long long from, long long to, long long bound,
                           const char* unit) {
      char line[160];
      std::snprintf(line, sizeof line, "%s %+lld%s (bound +%lld)", what, to - from, unit, bound);
      growth += (growth.empty() ? "" : ", ") + std::string(line);
      if (to - from > bound) {
        std::snprintf(line, sizeof line, "%s grew from %lld%s to %lld%s, bound +%lld", what, from,
                      unit, to, unit, bound);
        failures.push_back(line);
        outcome.grown.push_back(what);
      }
    };
    // Counts: a leak of one object a cycle must be able to pass each bound.
    const auto checkCount = [&](const char* what, int from, int to, int bound) {
      if (TooShortFor(b.cycle - a.cycle, bound)) {
        failures.push_back(std::to_string(b.cycle - a.cycle) + " cycles from reading to reading " +
                           "are too few for the " + what + " bound +" + std::to_string(bound) +
                           ": one kept a cycle might not pass it");
      }
      check(what, from, to, bound, "");
    };
    checkCount("handles", a.handles, b.handles, kHandleGrowth);
    checkCount("windows", a.windows, b.windows, kWindowGrowth);
    checkCount("USER", a.userObjects, b.userObjects, kObjectGrowth);
    checkCount("GDI", a.gdiObjects, b.gdiObjects, kObjectGrowth);
    check("private", a.privateKiB, b.privateKiB, kMemoryGrowthKiB, " KiB");
    check("working set", a.workingSetKiB, b.workingSetKiB, kMemoryGrowthKiB, " KiB");
    const double ratio = a.cycleMs > 0 ? static_cast<double>(b.cycleMs) / a.cycleMs : 1.0;
    char line[160];
    std::snprintf(line, sizeof line, ", cycle time x%.2f (bound x%.2f)", ratio, kCycleTimeRatio);
    growth += line;
    if (ratio > kCycleTimeRatio) {
      std::snprintf(line, sizeof line, "cycle time grew from %lu ms to %lu ms, x%.2f, bound x%.2f",
                    a.cycleMs, b.cycleMs, ratio, kCycleTimeRatio);
      failures.push_back(line);
      outcome.grown.push_back("cycle time");
    }
  }
  const bool noGuiCounts = std::all_of(readings.begin(), readings.end(), [](const Reading& r) {
    return r.userObjects == 0 && r.gdiObjects == 0;
  });
  if (noGuiCounts && !readings.empty()) {
    std::printf(
        "soak: GetGuiResources said 0 USER and 0 GDI objects at every reading, as Wine does: "
        "those two figures check nothing here\n");
  }

  if (!readings.empty() && std::all_of(readings.begin(), readings.end(),
                                       [](const Reading& r) { return r.privateFromPagefile; })) {
    std::printf(
        "soak: GetProcessMemoryInfo said PrivateUsage 0 at every reading, as Wine does for "
        "another process: private bytes are its PagefileUsage, Wine's anonymous resident memory "
        "of the process\n");
  }

  std::string verdict = failures.empty() ? "soak: passed: " : "soak: FAILED: ";
  if (failures.empty()) {
    verdict += std::to_string(done) + " cycles, from cycle " + std::to_string(window) + " to " +
               std::to_string(cycles) + ": " + growth;
  } else {
    for (size_t i = 0; i < failures.size(); ++i) verdict += (i > 0 ? "; " : "") + failures[i];
  }
  std::printf("%s\n", verdict.c_str());
  std::fflush(stdout);
  return outcome;
}

// The full soak, which scripts/soak.sh runs.
TEST(Soak, DayOfCyclesLeavesTheLauncherAsTheFirstThousandLeftIt) {
  for (const std::string& failure : Soak(test::CyclesToRun(L"SOAK_CYCLES", 10000)).failures)
    ADD_FAILURE() << failure;
}

// The short soak: enough cycles that one object kept a cycle passes every count's bound.
constexpr int kShortCycles = 40;

TEST(ShortSoak, PassesTheLauncher) {
  for (const std::string& failure : Soak(kShortCycles).failures) ADD_FAILURE() << failure;
}

struct StandIn {
  const char* name;
  const wchar_t* program;  // beside this test program
  const char* grows;       // the one figure that must fail
};

class ShortSoakStandInTest : public testing::TestWithParam<StandIn> {};

TEST_P(ShortSoakStandInTest, FailsNamingWhatTheStandInKeeps) {
  test::ScopedVariable program(L"LAUNCHER_PROGRAM",
                               (test::ModuleFolder() + L"\\" + GetParam().program).c_str());
  // The stand-in that keeps one window keeps it at the last cycle, after the first reading.
  test::ScopedVariable keepAt(L"SOAK_KEEP_AT", std::to_wstring(kShortCycles).c_str());
  const Outcome outcome = Soak(kShortCycles);
  std::vector<std::string> counts;
  for (const std::string& figure : outcome.grown) {
    if (figure != "cycle time") counts.push_back(figure);
  }
  EXPECT_EQ(counts, std::vector<std::string>{GetParam().grows});
}

INSTANTIATE_TEST_SUITE_P(
    Leaks, ShortSoakStandInTest,
    testing::Values(StandIn{"OneHandleACycle", L"soak_keeps_handle.exe", "handles"},
                    StandIn{"OneWindowACycle", L"soak_keeps_window.exe", "windows"},
                    StandIn{"OneWindowOnce", L"soak_keeps_one_window.exe", "windows"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
