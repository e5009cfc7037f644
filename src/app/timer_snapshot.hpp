#pragma once
// The published timer state: everything the web views draw from.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kelpa::app {

enum class TimerPhase : std::uint8_t { signed_out = 0, signing_in = 1, ready = 2 };

// "signedOut", "signingIn", "ready".
std::string_view timer_phase_text(TimerPhase phase);

// A problem's kind is one of a fixed list, never built at run time.
enum class ProblemKind : std::uint8_t { plan, closed, offline, ended, sign_in };

// "plan", "closed", "offline", "ended", "signIn".
std::string_view problem_kind_text(ProblemKind kind);

struct Problem {
  ProblemKind kind = ProblemKind::offline;
  std::string text;
  bool operator==(const Problem&) const = default;
};

// The quick-bar shortcut in use and why its registration failed.
struct ShortcutStatus {
  std::string accelerator;
  std::optional<std::string> problem;
  bool operator==(const ShortcutStatus&) const = default;
};

inline constexpr std::string_view kDefaultAccelerator = "Alt+Shift+Space";

// The quick bar's accelerator for the user's choice: the default while they have chosen none.
inline std::string quick_bar_accelerator(const std::optional<std::string>& chosen) {
  return chosen.value_or(std::string(kDefaultAccelerator));
}

struct TimerSnapshot {
  TimerPhase phase = TimerPhase::signed_out;
  nlohmann::ordered_json view;  // the service's raw timer view, keys as sent; null when none
  std::int64_t received_at = 0;
  std::optional<Problem> problem;
  std::string server;
  bool autostart = false;
  bool pinned = true;
  bool mini = true;
  bool notifications = true;
  nlohmann::ordered_json look;  // the service's appearance object, keys as sent; null when none
  std::string version;
  // "platform" is the constant kPlatformName of the configuration; it has no field.
  std::optional<std::string> update;
  ShortcutStatus shortcut{quick_bar_accelerator(std::nullopt), std::nullopt};
  bool operator==(const TimerSnapshot&) const = default;
};

// An independent copy: every text and JSON value is copied.
TimerSnapshot clone_timer_snapshot(const TimerSnapshot& snapshot);

// The snapshot's JSON form: exactly fourteen keys in their fixed order, absent values as null.
nlohmann::ordered_json timer_snapshot_json(const TimerSnapshot& snapshot);

// The same form as compact JSON text (the "timer://state" payload).
std::string serialize_timer_snapshot(const TimerSnapshot& snapshot);

}  // namespace kelpa::app
