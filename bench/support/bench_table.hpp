#pragma once

// One row of the table that `make bench` prints: a figure, its baseline measured in the same
// run, their ratio and the goal. scripts/bench.sh gathers the rows of every benchmark.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kelpa::bench {

inline void print_row(const std::string& figure, double value, double baseline,
                      const std::string& unit, const std::string& goal) {
  double ratio = baseline > 0 ? value / baseline : 0;
  std::printf("bench-row\t%s\t%.4g %s\t%.4g %s\t%.3g\t%s\n", figure.c_str(), value, unit.c_str(),
              baseline, unit.c_str(), ratio, goal.c_str());
  std::fflush(stdout);
}

// The middle sample (the mean of the middle two of an even count); none without samples.
inline std::optional<double> median_of(std::vector<double> samples) {
  if (samples.empty()) return std::nullopt;
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  return n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

// A row of the medians of a figure's samples and its baseline's. A side without samples is
// printed as such, never as the median of nothing, and fails the row: false.
inline bool print_median_row(const std::string& figure, const std::vector<double>& values,
                             const std::vector<double>& baseline, const std::string& unit,
                             const std::string& goal) {
  const auto value = median_of(values);
  const auto base = median_of(baseline);
  if (value && base) {
    print_row(figure, *value, *base, unit, goal);
    return true;
  }
  auto text = [&](const std::optional<double>& median) {
    char out[64];
    if (median)
      std::snprintf(out, sizeof out, "%.4g %s", *median, unit.c_str());
    else
      std::snprintf(out, sizeof out, "no samples");
    return std::string(out);
  };
  std::printf("bench-row\t%s\t%s\t%s\tfailed\t%s\n", figure.c_str(), text(value).c_str(),
              text(base).c_str(), goal.c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "failed row, no samples: %s\n", figure.c_str());
  return false;
}

}  // namespace kelpa::bench
