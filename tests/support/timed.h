// The suite's timed figures: stamps on QueryPerformanceCounter, one clock for every process of
// the machine (on Windows and under Wine alike), so that a stamp that the helper makes in the
// child and one that a test makes compare; and one line in the test's output for each figure,
// "timed: NAME VALUE ms (bound BOUND ms)", which scripts/timed-figures.sh collects.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "process/process_control.h"

namespace test {

// The margins of the bounds that come from measured figures: a median of many samples moves
// little with the load, a high percentile or a single sample much more (docs/testing.md, "Timed
// checks", has the figures).
constexpr double kMedianMargin = 2;
constexpr double kTailMargin = 5;

// The launcher's wait slice, as a figure.
constexpr double kSliceMilliseconds = WaitSliceMilliseconds;
// Answers to a sent message during the wait, sampled at points spread over the slice: the
// median within one slice, as promised; the 90th percentile within the tail margin of the
// largest measured (docs/testing.md, "Timed checks").
constexpr double kAnswerMedianMilliseconds = kSliceMilliseconds;
constexpr double kAnswerHighMilliseconds = kTailMargin * 91;

// A stamp of QueryPerformanceCounter in milliseconds.
inline double Milliseconds(LONGLONG counter) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(counter) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Now, on the shared clock, in milliseconds.
inline double Now() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return Milliseconds(counter.QuadPart);
}

// How long to sleep before the i-th of count samples of an answer that may wait for the end of
// a slice. The answer comes as a slice ends, and the next slice begins with it, so a
// fixed spacing would find every sample at the same point of the slice; these start the samples
// at points spread evenly over it, so that the median waits half a slice.
inline DWORD SampleSpacing(int i, int count) {
  return static_cast<DWORD>((2 * i + 1) * WaitSliceMilliseconds / (2 * count));
}

// Prints one figure and its bound (a bound of 0 or less: the figure has none).
inline void Timed(const std::string& name, double value, double bound) {
  if (bound > 0) {
    std::printf("timed: %s %.1f ms (bound %.0f ms)\n", name.c_str(), value, bound);
  } else {
    std::printf("timed: %s %.1f ms (no bound)\n", name.c_str(), value);
  }
  std::fflush(stdout);
}

// The median, a high percentile and the largest of a set of samples.
struct Spread {
  double median = 0, high = 0, max = 0;
  size_t count = 0;
};

// The percentile is the sample below which at least that share of the samples lie (0.9: p90).
inline Spread SpreadOf(std::vector<double> samples, double percentile) {
  Spread s;
  s.count = samples.size();
  if (samples.empty()) return s;
  std::sort(samples.begin(), samples.end());
  s.median = samples[(samples.size() - 1) / 2];
  const size_t at = static_cast<size_t>(percentile * static_cast<double>(samples.size()) + 0.999);
  s.high = samples[std::min(samples.size(), std::max<size_t>(at, 1)) - 1];
  s.max = samples.back();
  return s;
}

// Prints a sampled figure as three: NAME.median, NAME.pNN and NAME.max, each with its bound.
inline void Timed(const std::string& name, const Spread& s, double percentile, double medianBound,
                  double highBound, double maxBound = 0) {
  const std::string high = ".p" + std::to_string(static_cast<int>(percentile * 100 + 0.5));
  Timed(name + ".median", s.median, medianBound);
  Timed(name + high, s.high, highBound);
  Timed(name + ".max", s.max, maxBound);
}

// The stamps that child_helper wrote at its ends to a HELPER_ENDS file, in milliseconds, in the
// order the helpers ended.
inline std::vector<double> EndStamps(const std::wstring& path) {
  std::vector<double> stamps;
  FILE* file = _wfopen(path.c_str(), L"r");
  if (file == nullptr) return stamps;
  long long counter = 0;
  while (std::fscanf(file, "%lld", &counter) == 1) stamps.push_back(Milliseconds(counter));
  std::fclose(file);
  return stamps;
}

}  // namespace test
