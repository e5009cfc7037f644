#pragma once

// One row of the table that `make bench` prints: a figure, its baseline measured in the same
// run, their ratio and the goal. scripts/bench.sh gathers the rows of every benchmark.

#include <cstdio>
#include <string>

namespace kelpa::bench {

inline void print_row(const std::string& figure, double value, double baseline,
                      const std::string& unit, const std::string& goal) {
  double ratio = baseline > 0 ? value / baseline : 0;
  std::printf("bench-row\t%s\t%.4g %s\t%.4g %s\t%.3g\t%s\n", figure.c_str(), value, unit.c_str(),
              baseline, unit.c_str(), ratio, goal.c_str());
  std::fflush(stdout);
}

}  // namespace kelpa::bench
