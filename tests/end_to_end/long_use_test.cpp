// Long use: five hundred runs of the launcher's job in a row, with its handles, windows and cycle
// time watched. The soak (scripts/soak.sh, docs/soak.md) runs the same cycle 10,000 times, for the
// slower leaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/cycles.h"
#include "tests/support/reliability.h"
#include "tests/support/test_support.h"
#include "tests/support/timed.h"
#include "tests/support/ui_driver.h"

namespace {

using reliability::ReliabilityTest;
using test::InstallHelper;
using test::kMedianMargin;
using test::kTailMargin;
using test::Long;
using test::ScopedVariable;

// From the child's end to the box: the wait returns as the child's handle is signalled, and the
// box is made and shown. Over the cycles, the median and the 99th percentile, each over
// the largest measured (docs/testing.md, "Timed checks").
constexpr double kBoxAfterEndMedianMilliseconds = kMedianMargin * 52;
constexpr double kBoxAfterEndHighMilliseconds = kTailMargin * 145;

// The moments, on the shared clock, at which the children that the helper's start record names
// had their handles signalled, as the launcher's wait sees them: a thread of its own opens each
// as it is recorded and waits on it. A child that had ended by the time it was opened gives no
// moment (a negative one), as its end went unseen.
class SignalledStamps {
 public:
  explicit SignalledStamps(std::wstring startsPath) : startsPath_(std::move(startsPath)) {}
  SignalledStamps(const SignalledStamps&) = delete;
  SignalledStamps& operator=(const SignalledStamps&) = delete;
  ~SignalledStamps() { Stop(); }

  // The stamps so far, in the order the children started; the thread ends.
  const std::vector<double>& Stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return stamps_;
  }

 private:
  void Run() {
    std::vector<DWORD> ids;
    const auto recorded = [&] {
      return done_ || (ids = test::StartedProcesses(startsPath_)).size() > stamps_.size();
    };
    while (ui::WaitUntil(recorded, INFINITE, ui::kFinePollMilliseconds) && !done_) {
      const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, ids[stamps_.size()]);
      double stamp = -1;
      if (process != nullptr && WaitForSingleObject(process, 0) == WAIT_TIMEOUT &&
          WaitForSingleObject(process, 10000) == WAIT_OBJECT_0) {
        stamp = test::Now();
      }
      if (process != nullptr) CloseHandle(process);
      stamps_.push_back(stamp);
    }
  }

  const std::wstring startsPath_;
  std::vector<double> stamps_;
  std::atomic<bool> done_{false};
  std::thread thread_{[this] { Run(); }};
};

TEST_F(ReliabilityTest, LongUseLeavesHandlesWindowsAndCycleTimeFlat) {
  InstallHelper(target);
  ScopedVariable noReport(L"HELPER_REPORT", nullptr);
  // Long enough that the waiter below opens each child before it ends.
  ScopedVariable sleep(L"HELPER_SLEEP_MS", L"10");
  SignalledStamps signalled(startsPath);

  ASSERT_NO_FATAL_FAILURE(StartLauncher());
  const DWORD processId = launcher->ProcessId();

  struct Sample {
    int cycle;
    int handles;
    size_t windows;
  };
  std::vector<Sample> samples;
  const int cycles = test::CyclesToRun(L"RELIABILITY_CYCLES", 500);
  int done = 0, wrongText = 0, disabledBefore = 0;
  DWORD slowest = 0, slowestCycle = 0, slowestWhole = 0, total = 0;
  std::vector<double> boxesAt;
  const DWORD runStart = GetTickCount();
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    const test::Cycle run = test::RunCycle(form, buttons[0], processId);
    if (!run.enabledBefore) ++disabledBefore;
    if (!run.boxShown) {
      ADD_FAILURE() << "no box in cycle " << cycle;
      break;
    }
    const DWORD shown = run.shown;
    boxesAt.push_back(run.boxAt);
    if (!run.rightText) ++wrongText;
    if (!run.enabledAgain) {
      ADD_FAILURE() << "the window was not enabled again in cycle " << cycle;
      break;
    }
    const DWORD whole = run.whole;
    if (shown > slowest) {
      slowest = shown;
      slowestCycle = static_cast<DWORD>(cycle);
    }
    slowestWhole = std::max(slowestWhole, whole);
    total += whole;
    done = cycle;
    if (cycle == 1 || cycle % 100 == 0 || cycle == cycles) {
      samples.push_back({cycle, test::CountHandles(processId).all,
                         ui::ThreadWindows(launcher->ThreadId()).size()});
    }
  }
  const DWORD runTime = GetTickCount() - runStart;

  std::printf(
      "long use: %d of %d cycles in %lu ms, %lu ms a cycle on average, %lu ms the longest "
      "from click to enabled again\n",
      done, cycles, runTime, done > 0 ? total / static_cast<DWORD>(done) : 0, slowestWhole);
  std::printf("long use: click to box at most %lu ms (cycle %lu)\n", slowest, slowestCycle);
  // Each cycle's box after its child's handle was signalled, as the flood's is timed; and from
  // the child's own end stamp, before its ExitProcess, to the handle signalled: Wine's teardown
  // of the child, which the launcher cannot shorten.
  const std::vector<double>& signalledAt = signalled.Stop();
  const std::vector<double> ends = Ends();
  std::vector<double> boxAfterEnd, teardown;
  for (size_t i = 0; i < std::min(signalledAt.size(), boxesAt.size()); ++i) {
    if (signalledAt[i] < 0) continue;
    boxAfterEnd.push_back(boxesAt[i] - signalledAt[i]);
    if (i < ends.size()) teardown.push_back(signalledAt[i] - ends[i]);
  }
  const test::Spread afterEnd = test::SpreadOf(boxAfterEnd, 0.99);
  test::Timed("long-use.box-after-child-end", afterEnd, 0.99, kBoxAfterEndMedianMilliseconds,
              kBoxAfterEndHighMilliseconds);
  test::Timed("long-use.wine-teardown-of-child", test::SpreadOf(teardown, 0.99), 0.99, 0, 0);
  test::Timed("long-use.press-to-box.max", slowest, 0);
  for (const Sample& s : samples) {
    std::printf("long use: after cycle %4d: %d handles, %u windows\n", s.cycle, s.handles,
                static_cast<unsigned>(s.windows));
  }
  RecordProperty("cycles", done);
  RecordProperty("slowest_ms", static_cast<int>(slowest));
  ASSERT_FALSE(samples.empty());
  RecordProperty("handles_first", samples.front().handles);
  RecordProperty("handles_last", samples.back().handles);

  EXPECT_EQ(done, cycles);
  EXPECT_EQ(Starts(), done) << "one child a cycle";
  EXPECT_EQ(wrongText, 0);
  EXPECT_EQ(disabledBefore, 0) << "cycles that found the window disabled";
  EXPECT_EQ(ends.size(), boxesAt.size()) << "cycles whose child left no end stamp";
  // A child's end unseen leaves its cycle out of the figure: no more than one in ten.
  EXPECT_GE(boxAfterEnd.size() * 10, static_cast<size_t>(done) * 9)
      << boxAfterEnd.size() << " of " << done << " children seen ending";
  EXPECT_LE(afterEnd.median, kBoxAfterEndMedianMilliseconds)
      << "the box came late after the child's end, in the median of the cycles";
  EXPECT_LE(afterEnd.high, kBoxAfterEndHighMilliseconds)
      << "the box came late after the child's end in more than one cycle in a hundred";
  // The first cycle makes what the box needs once; from then on nothing may pile up. The slack
  // is for Wine's own handles that come and go.
  constexpr int kSlack = 4;
  ASSERT_GE(samples.front().handles, 0) << "no handle list";
  for (const Sample& s : samples) {
    EXPECT_LE(s.handles, samples.front().handles + kSlack) << "after cycle " << s.cycle;
    EXPECT_EQ(s.windows, samples.front().windows) << "after cycle " << s.cycle;
  }
}

}  // namespace
