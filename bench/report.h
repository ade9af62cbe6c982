// The statistics of the samples, the targets that figures are judged by, and the report: a
// table on stdout and the same figures, with the samples, as JSON.
#pragma once

#include <optional>
#include <string>
#include <vector>

double Median(std::vector<double> v);
// Nearest rank.
double Percentile(std::vector<double> v, double p);
double Max(const std::vector<double>& v);
double Mean(const std::vector<double>& v);

// The ratio of the means of paired samples, a[i] taken beside b[i], with a 95 % interval: the
// mean of the differences a[i] - b[i], with its Student's t interval, over the mean of b, plus 1.
// What moves both samples of a pair alike, such as the load, leaves the interval alone.
struct PairedRatio {
  double ratio, low, high;
};
PairedRatio RatioOfMeans(const std::vector<double>& a, const std::vector<double>& b);

// What a launcher figure is set beside: the same figure of the baseline or of the wait loop.
struct Reference {
  const char* key = nullptr;  // "baseline" or "wait_loop"; nullptr: nothing
  double value = 0;
};

inline Reference Baseline(double value) {
  return {"baseline", value};
}

inline Reference WaitLoop(double value) {
  return {"wait_loop", value};
}

// A bound that a launcher figure must keep.
struct Target {
  enum class Kind {
    kRatio,         // at most bound times the reference
    kMilliseconds,  // at most bound ms
    kBytes,         // at most bound bytes
    kMiBAbove,      // at most bound MiB above the reference
  };
  Kind kind;
  double bound;

  std::string Text() const;
  bool MetBy(double launcher, const Reference& reference) const;
};

struct Figure {
  Figure(const char* key, const char* label, double launcher, Reference reference = {},
         std::optional<Target> target = {});
  const char* key;
  const char* label;
  double launcher;
  Reference reference;
  std::string target;  // the target's text; empty: the figure is shown, not judged
  std::optional<bool> met;
  std::optional<PairedRatio> interval;  // the ratio's 95 % interval, where one is known

  bool Beside(const char* referenceKey) const;
  std::optional<double> Ratio() const;
};

void PrintTable(const std::vector<Figure>& figures);

// A named list of samples, or a named program's path, for the JSON file.
struct Samples {
  const char* key;
  const std::vector<double>* values;
};
struct Program {
  const char* key;
  std::string path;  // relative to the checkout
};

void WriteJson(const std::wstring& path, const std::vector<Program>& programs,
               const std::vector<Figure>& figures, const std::vector<Samples>& milliseconds,
               const std::vector<Samples>& millisecondsPerSecond);
