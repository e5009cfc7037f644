#pragma once

// Console output as usual, plus each benchmark's time per iteration, so that a run can end
// with ratios against a baseline measured in the same run.

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelpa::bench {

class TimingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // A run that failed or never iterated has no time worth comparing.
    for (const auto& r : runs)
      if (!r.error_occurred && r.iterations > 0)
        times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

  const std::map<std::string, double>& times() const { return times_; }

  // With --benchmark_repetitions the median stands for the benchmark.
  std::optional<double> time_of(const std::string& name) const {
    if (auto median = times_.find(name + "_median"); median != times_.end()) return median->second;
    if (auto plain = times_.find(name); plain != times_.end()) return plain->second;
    return std::nullopt;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace kelpa::bench
