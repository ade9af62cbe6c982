// The measurements of the wait: its CPU time and how soon it answers, of two programs that run
// beside each other all through the rounds, each with its own commands and pauses.
#pragma once

#include <windows.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bench/programs.h"
#include "process/process_control.h"

// Pauses before a round-trip probe: each whole millisecond of one wait slice (the launcher's and
// the wait loop's, WaitSliceMilliseconds), 0 to 99 ms after the last answer, each once in every
// 100 draws, in a random order. Answers come just after a pump pass, when a slice begins, so the
// probes' phases within a slice spread evenly over it. Drawn without replacement, they leave the
// median of a few hundred round trips with only the timing's own noise; independent draws would
// add some of theirs, about 50 / sqrt(n) ms for n probes.
class Pauses {
 public:
  explicit Pauses(unsigned seed) : random_(seed) {
    for (DWORD ms = 0; ms < WaitSliceMilliseconds; ++ms) order_.push_back(ms);
  }

  DWORD Next() {
    if (next_ == 0) std::shuffle(order_.begin(), order_.end(), random_);
    const DWORD pause = order_[next_];
    next_ = (next_ + 1) % order_.size();
    return pause;
  }

 private:
  std::mt19937 random_;
  std::vector<DWORD> order_;
  size_t next_ = 0;
};

// The CPU time of a program so far, and when it was read.
struct CpuReading {
  double at;
  Cpu cpu;
};

// The waiting figures of one program, over all its long runs.
struct Waiting {
  Cpu cpu;                      // over the counted spans of the CPU runs
  double cpuSeconds = 0;        // how long those spans were
  std::vector<double> cpuRuns;  // schedstat ms/s of each CPU run
  std::vector<double> roundTrips;

  void AddCpu(const CpuReading& from, const CpuReading& to);
  // The CPU time of all the CPU runs, per second of them.
  Cpu PerSecond() const;
};

// A program whose wait is measured: it runs all through the rounds, beside the other one.
struct WaitingProgram {
  WaitingProgram(const char* name, const std::wstring& exe, std::wstring& environment,
                 SharedStamps* shared, LONG slot, unsigned pauseSeed);
  WaitingProgram(const WaitingProgram&) = delete;
  WaitingProgram& operator=(const WaitingProgram&) = delete;

  Running running;
  Commands commands;
  Pauses pauses;
  Waiting figures;
};

// One long run of two programs at once, with nothing else to do: the CPU time of each from
// kCpuFromMs after the later child started until kCpuToMs after the earlier one did, which leaves
// out the children's start-up and the programs' work once a child has ended. Both spans are the
// same time, so what the machine's other work costs them it costs both.
void MeasureWaitCpu(WaitingProgram& first, WaitingProgram& second);

// One long run with WM_NULL sent to the program's window all through it, each after a pause
// from its pauses. A send that the result box's loop answered is not counted.
void MeasureRoundTrips(WaitingProgram& p);
