#pragma once
// One monitor as the desktop reports it.

#include <string>

#include "shell/geometry.hpp"

namespace kelpa::shell {

struct MonitorInfo {
  std::string name;        // may be empty
  PhysicalRect bounds;     // the whole monitor
  PhysicalRect work_area;  // without panels and docks
  double scale_factor = 1.0;
  bool operator==(const MonitorInfo&) const = default;
};

}  // namespace kelpa::shell
