#pragma once
// The fuzz targets' checks: a broken one says where before it ends the run, so that a finding
// names the property that failed.

#include <cstdio>
#include <cstdlib>
#include <source_location>

namespace kelpa::fuzz {

inline void require(bool holds, std::source_location where = std::source_location::current()) {
  if (holds) return;
  std::fprintf(stderr, "%s:%u: check failed in %s\n", where.file_name(),
               static_cast<unsigned>(where.line()), where.function_name());
  std::abort();
}

}  // namespace kelpa::fuzz
