// The benchmark's statistics on samples whose figures were worked out apart from this code.
#include "bench/report.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Sixteen pairs whose two samples fall in the same one of two modes 10 ms apart, the launcher's a
// few tenths above or below the wait loop's: the interval is that of the differences (a mean of
// 0.15 ms, a standard deviation of 0.2921 ms, Student's t of 2.1314 for 15 degrees of freedom),
// over the wait loop's mean of 33.18 ms. Taken unpaired, the modes would make it 24 times as wide.
TEST(BenchStatistics, RatioOfMeansHasTheIntervalOfThePairsDifferences) {
  const std::vector<double> waitLoop = {28.1, 38.4, 27.9, 37.6, 29.0, 38.9, 28.4, 37.2,
                                        27.5, 38.0, 28.8, 39.1, 28.2, 37.7, 27.8, 38.3};
  const std::vector<double> launcher = {28.4, 38.2, 28.4, 37.7, 28.6, 39.5, 28.6, 37.2,
                                        27.9, 37.9, 29.1, 39.3, 27.9, 38.2, 27.9, 38.5};
  const PairedRatio r = RatioOfMeans(launcher, waitLoop);
  EXPECT_NEAR(r.ratio, 1.004521, 1e-6);
  EXPECT_NEAR(r.low, 0.999829, 1e-6);
  EXPECT_NEAR(r.high, 1.009212, 1e-6);
}

}  // namespace
