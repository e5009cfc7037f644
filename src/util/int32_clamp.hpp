#pragma once
// The one conversion of pixel arithmetic to the 32-bit integers that windows and monitors use:
// rounded half away from zero and held within the target's range, NaN giving 0.

#include <cstdint>

namespace kelpa::util {

// round(v) held within the signed 32-bit range; NaN gives 0.
std::int32_t round_to_int32(double v);
// round(v) held within 0..4294967295; NaN gives 0.
std::uint32_t round_to_uint32(double v);
// v held within the signed 32-bit range.
std::int32_t clamp_to_int32(std::int64_t v);

}  // namespace kelpa::util
