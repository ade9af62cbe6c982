// The benchmark driver. It starts the launcher, the baseline and the wait loop in turn, drives
// them as a user would, and measures start-up, the cost and responsiveness of the launcher's wait
// and the time from the child's end to the result box, both beside the wait loop's, size and
// memory. It prints a table and writes the same figures as JSON, with the programs it measured.
//
// Usage: bench_driver CHECKOUT LAUNCHER BASELINE WAITLOOP PROGRAMFILES ICON JSON
//   CHECKOUT      the checkout's Windows path; the other paths are relative to it, with \ or /
//                 between folders
//   PROGRAMFILES  the folder given to the launcher as %ProgramFiles%, which holds the timed child
//                 as Microsoft Office\Office12\EXCEL.EXE
//   ICON          the launcher's icon file, whose size is reported beside the exe's
//   JSON          the file the figures are written to
//
// The parts: the Linux process that hosts each program, read through Wine's Z: drive
// (host_proc.h); the programs, their windows and their commands (programs.h); the wait's
// measurements (measure.h); the statistics and the report (report.h).
#include <windows.h>

#include <random>
#include <string>
#include <vector>

#include "bench/child_stamps.h"
#include "bench/clock.h"
#include "bench/measure.h"
#include "bench/programs.h"
#include "bench/report.h"

namespace {

// The targets, each named once here.
constexpr Target kStartUp{Target::Kind::kRatio, 1.10};          // of the baseline's
constexpr Target kWaitingCpu{Target::Kind::kRatio, 1.10};       // of the wait loop's
constexpr Target kRoundTripMedian{Target::Kind::kRatio, 1.10};  // of the wait loop's
constexpr Target kRoundTripMax{Target::Kind::kMilliseconds, 110};
constexpr Target kExitToResultRatio{Target::Kind::kRatio, 1.10};  // of the wait loop's mean
constexpr Target kExitToResultMedian{Target::Kind::kMilliseconds, 60};
constexpr Target kExitToResultMax{Target::Kind::kMilliseconds, 120};
constexpr Target kExeBytes{Target::Kind::kBytes, LAUNCHER_SIZE_BUDGET};  // CMake names the budget
constexpr Target kMemory{Target::Kind::kMiBAbove, 1};                    // the baseline's, in MiB

constexpr int kStartRuns = 20;  // start-up runs of each program, after one warm-up each
// Pairs of commands, one of each program, timed from exit to result; the interval of the ratio of
// the means narrows as their square root (docs/benchmark.md).
constexpr int kResultPairs = 100;
constexpr int kWaitRounds = 4;       // rounds of long runs of the launcher and the wait loop
constexpr int kCpuRunsPerRound = 2;  // long runs of both at once in each round, for CPU time
constexpr DWORD kSettleMs = 300;     // idle time after a window shows before memory is read

// A path relative to the checkout, as the programs see it.
std::wstring InCheckout(const std::wstring& checkout, std::wstring relative) {
  for (wchar_t& c : relative) {
    if (c == L'/') c = L'\\';
  }
  return checkout + (checkout.empty() || checkout.back() == L'\\' ? L"" : L"\\") + relative;
}

// Each command's times from the child's end, in ms (Result), as lists.
struct ResultTimes {
  std::vector<double> handle, created, visible, endedAfterClick;

  void Add(const Result& r) {
    handle.push_back(r.handleMs);
    created.push_back(r.createdMs);
    visible.push_back(r.visibleMs);
    endedAfterClick.push_back(r.endedAfterClickMs);
  }
};

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (wchar_t c : text) narrow += static_cast<char>(c < 128 ? c : '?');
  return narrow;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 8) {
    std::fprintf(
        stderr, "usage: bench_driver CHECKOUT LAUNCHER BASELINE WAITLOOP PROGRAMFILES ICON JSON\n");
    return 2;
  }
  const std::wstring checkout = argv[1];
  const std::wstring launcherExe = InCheckout(checkout, argv[2]);
  const std::wstring baselineExe = InCheckout(checkout, argv[3]);
  const std::wstring waitLoopExe = InCheckout(checkout, argv[4]);
  std::wstring environment = EnvironmentWith(InCheckout(checkout, argv[5]));
  std::mt19937 random(20240601);

  const HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                            sizeof(SharedStamps), kChildStampsName);
  auto* stamps = static_cast<SharedStamps*>(
      MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(SharedStamps)));
  if (stamps == nullptr) Fail("cannot share the child's stamps");

  const double begun = Now();
  std::fprintf(stderr, "start-up and memory, %d runs of each...\n", kStartRuns);
  // Start-up, A B A B ..., after one warm-up start of each; memory once each has settled.
  std::vector<double> launcherStarts, baselineStarts;
  std::vector<double> launcherPeak, launcherHwm, baselinePeak, baselineHwm;
  for (int run = 0; run <= kStartRuns; ++run) {
    for (const bool isLauncher : {true, false}) {
      Running r = Start(isLauncher ? launcherExe : baselineExe, environment);
      if (run == 0) CheckWindow(isLauncher ? "the launcher" : "the baseline", r.window);
      Sleep(kSettleMs);
      const Memory m = ReadMemory(r);
      Stop(r);
      if (run == 0) continue;
      (isLauncher ? launcherStarts : baselineStarts).push_back(r.startMs);
      (isLauncher ? launcherPeak : baselinePeak).push_back(m.peakWorkingSet);
      (isLauncher ? launcherHwm : baselineHwm).push_back(m.vmHwm);
    }
  }

  std::fprintf(stderr, "commands, after %.0f s...\n", (Now() - begun) / 1000);
  // Memory after one command. The baseline's Button 1 does nothing; it is clicked all the same.
  Running baseline = Start(baselineExe, environment);
  ClickWithMouse(FindWindowExW(baseline.window, nullptr, L"Button", nullptr));
  Sleep(kSettleMs);
  const Memory baselineAfter = ReadMemory(baseline);
  Stop(baseline);

  Running running = Start(launcherExe, environment);
  Commands launcher(running, stamps, 0);
  std::uniform_int_distribution<DWORD> childMs(200, 700);
  launcher.Click(childMs(random));
  const double firstResult = launcher.AwaitResult().visibleMs;
  Sleep(kSettleMs);
  const Memory launcherAfter = ReadMemory(running);

  // Exit to result, of the launcher and of the wait loop, which shows the same box after the same
  // wait, in the same run: after one first command of the wait loop, shown alone as the
  // launcher's is, a command of each in turn (A B, B A, ...) with the same child run time, so
  // that the other work on the machine weighs on both alike, one pair's two commands one just
  // after the other.
  Running loopRunning = Start(waitLoopExe, environment);
  CheckWindow("the wait loop", loopRunning.window);
  Commands loopCommands(loopRunning, stamps, 1);
  loopCommands.Click(childMs(random));
  const double waitLoopFirstResult = loopCommands.AwaitResult().visibleMs;
  ResultTimes launcherTimes, waitLoopTimes;
  for (int run = 0; run < kResultPairs; ++run) {
    const DWORD ms = childMs(random);
    for (const bool isLauncher : {run % 2 == 0, run % 2 != 0}) {
      Commands& commands = isLauncher ? launcher : loopCommands;
      commands.Click(ms);
      (isLauncher ? launcherTimes : waitLoopTimes).Add(commands.AwaitResult());
    }
  }
  const std::vector<double>& results = launcherTimes.visible;
  const std::vector<double>& waitLoopResults = waitLoopTimes.visible;
  Stop(running);
  Stop(loopRunning);

  std::fprintf(stderr, "the wait, %d rounds of the launcher and the wait loop, after %.0f s...\n",
               kWaitRounds, (Now() - begun) / 1000);
  // The wait's cost and round trips, beside the wait loop's. Both programs run through all the
  // rounds; in each, one program and then the other (the order alternates: A B, B A, ...) has a
  // long run for round trips, with the same pauses drawn for both, and then both have long runs
  // for CPU time at once.
  constexpr unsigned kPauseSeed = 20240602;
  WaitingProgram waitingLauncher("the launcher", launcherExe, environment, stamps, 0, kPauseSeed);
  WaitingProgram waitLoop("the wait loop", waitLoopExe, environment, stamps, 1, kPauseSeed);
  for (int round = 0; round < kWaitRounds; ++round) {
    WaitingProgram& first = round % 2 == 0 ? waitingLauncher : waitLoop;
    WaitingProgram& second = round % 2 == 0 ? waitLoop : waitingLauncher;
    MeasureRoundTrips(first);
    MeasureRoundTrips(second);
    for (int run = 0; run < kCpuRunsPerRound; ++run) MeasureWaitCpu(first, second);
  }
  Stop(waitingLauncher.running);
  Stop(waitLoop.running);

  std::fprintf(stderr, "done in %.0f s\n", (Now() - begun) / 1000);

  const double launcherBytes = FileBytes(launcherExe), baselineBytes = FileBytes(baselineExe);
  const double iconBytes = FileBytes(InCheckout(checkout, argv[6]));

  const double startLauncher = Median(launcherStarts), startBaseline = Median(baselineStarts);
  const Cpu cpuLauncher = waitingLauncher.figures.PerSecond();
  const Cpu cpuWaitLoop = waitLoop.figures.PerSecond();
  const std::vector<double>& rtLauncher = waitingLauncher.figures.roundTrips;
  const std::vector<double>& rtWaitLoop = waitLoop.figures.roundTrips;
  const double mib = 1024.0 * 1024.0;
  const Memory launcherStart{Median(launcherPeak), Median(launcherHwm)};
  const Memory baselineStart{Median(baselinePeak), Median(baselineHwm)};
  Figure exitToResultMean{"exit_to_result_mean_ratio_to_wait_loop", "exit to result, mean ms",
                          Mean(results), WaitLoop(Mean(waitLoopResults)), kExitToResultRatio};
  exitToResultMean.interval = RatioOfMeans(results, waitLoopResults);
  // The part until the box exists, before it is laid out and shown, which takes most of the time
  // and spreads it widely in either program under Wine (docs/benchmark.md): shown, not judged.
  Figure boxCreatedMean{"exit_to_box_created_mean_ms", "exit to box created, mean ms",
                        Mean(launcherTimes.created), WaitLoop(Mean(waitLoopTimes.created))};
  boxCreatedMean.interval = RatioOfMeans(launcherTimes.created, waitLoopTimes.created);
  const std::vector<Figure> figures = {
      {"startup_median_ms", "start-up, median ms", startLauncher, Baseline(startBaseline),
       kStartUp},
      // Wine does not keep another process's times up to date; and what a timed wake-up costs is
      // Wine's: the absolute figures are shown, not judged.
      {"wait_cpu_process_times_ms_per_s", "waiting CPU, GetProcessTimes, ms/s",
       cpuLauncher.processTimes, WaitLoop(cpuWaitLoop.processTimes)},
      {"wait_cpu_proc_stat_ms_per_s", "waiting CPU, /proc stat, ms/s", cpuLauncher.procStat,
       WaitLoop(cpuWaitLoop.procStat)},
      {"wait_cpu_ratio_to_wait_loop", "waiting CPU, /proc schedstat, ms/s", cpuLauncher.schedStat,
       WaitLoop(cpuWaitLoop.schedStat), kWaitingCpu},
      {"round_trip_median_ratio_to_wait_loop", "WM_NULL round trip, median ms", Median(rtLauncher),
       WaitLoop(Median(rtWaitLoop)), kRoundTripMedian},
      {"round_trip_p99_ms", "WM_NULL round trip, p99 ms", Percentile(rtLauncher, 99),
       WaitLoop(Percentile(rtWaitLoop, 99))},
      {"round_trip_max_ms", "WM_NULL round trip, max ms", Max(rtLauncher),
       WaitLoop(Max(rtWaitLoop)), kRoundTripMax},
      {"round_trip_count", "WM_NULL round trips, count", static_cast<double>(rtLauncher.size()),
       WaitLoop(static_cast<double>(rtWaitLoop.size()))},
      {"exit_to_result_first_ms", "exit to result, first command ms", firstResult,
       WaitLoop(waitLoopFirstResult)},
      exitToResultMean,
      {"exit_to_result_median_ms", "exit to result, median ms", Median(results),
       WaitLoop(Median(waitLoopResults)), kExitToResultMedian},
      {"exit_to_result_p99_ms", "exit to result, p99 ms", Percentile(results, 99),
       WaitLoop(Percentile(waitLoopResults, 99))},
      {"exit_to_result_max_ms", "exit to result, max ms", Max(results),
       WaitLoop(Max(waitLoopResults)), kExitToResultMax},
      boxCreatedMean,
      {"exe_bytes", "exe bytes", launcherBytes, Baseline(baselineBytes), kExeBytes},
      {"icon_bytes", "icon bytes (launcher.ico, in the exe)", iconBytes},
      {"peak_working_set_startup_mib", "peak working set after start-up, MiB",
       launcherStart.peakWorkingSet / mib, Baseline(baselineStart.peakWorkingSet / mib), kMemory},
      {"peak_working_set_command_mib", "peak working set after a command, MiB",
       launcherAfter.peakWorkingSet / mib, Baseline(baselineAfter.peakWorkingSet / mib), kMemory},
      {"vm_hwm_startup_mib", "VmHWM after start-up, MiB", launcherStart.vmHwm / mib,
       Baseline(baselineStart.vmHwm / mib), kMemory},
      {"vm_hwm_command_mib", "VmHWM after a command, MiB", launcherAfter.vmHwm / mib,
       Baseline(baselineAfter.vmHwm / mib), kMemory},
  };
  PrintTable(figures);
  WriteJson(InCheckout(checkout, argv[7]),
            {{"launcher", Narrow(argv[2])},
             {"baseline", Narrow(argv[3])},
             {"wait_loop", Narrow(argv[4])}},
            figures,
            {{"startup_launcher", &launcherStarts},
             {"startup_baseline", &baselineStarts},
             {"round_trip_launcher", &rtLauncher},
             {"round_trip_wait_loop", &rtWaitLoop},
             {"exit_to_result", &results},
             {"exit_to_result_wait_loop", &waitLoopResults},
             {"exit_to_handle", &launcherTimes.handle},
             {"exit_to_handle_wait_loop", &waitLoopTimes.handle},
             {"exit_to_box_created", &launcherTimes.created},
             {"exit_to_box_created_wait_loop", &waitLoopTimes.created},
             {"exit_after_click", &launcherTimes.endedAfterClick},
             {"exit_after_click_wait_loop", &waitLoopTimes.endedAfterClick}},
            {{"wait_cpu_schedstat_launcher", &waitingLauncher.figures.cpuRuns},
             {"wait_cpu_schedstat_wait_loop", &waitLoop.figures.cpuRuns}});
  UnmapViewOfFile(stamps);
  CloseHandle(mapping);
  return 0;
}
