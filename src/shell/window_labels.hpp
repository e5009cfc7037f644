#pragma once
// The labels of the program's windows, defined here alone. A label is what the capabilities in
// config/ and the access check name a window by, so each string is fixed once shipped.

#include <string_view>

namespace kelpa::shell {

inline constexpr std::string_view kPopoverLabel = "popover";
inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kQuickBarLabel = "quickbar";
// A popout's label is this prefix and its number: "popout-1", "popout-2"...
inline constexpr std::string_view kPopoutLabelPrefix = "popout-";

}  // namespace kelpa::shell
