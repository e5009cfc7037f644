#pragma once
// Window and screen geometry. Positions and monitor rectangles are physical pixels; sizes are
// requested in logical pixels or given in physical ones. physical = logical × scale factor.

#include <cstdint>
#include <variant>

namespace kelpa::shell {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct PhysicalRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalRect&) const = default;
};

// A rectangle as an event reports it: position and size each either physical or logical
// (the tray icon's rectangle of a click, for one).
struct ScreenRect {
  std::variant<PhysicalPosition, LogicalPosition> position;
  std::variant<PhysicalSize, LogicalSize> size;
  bool operator==(const ScreenRect&) const = default;
};

}  // namespace kelpa::shell
