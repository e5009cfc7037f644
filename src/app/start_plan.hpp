#pragma once
// The decisions of start-up, worked out from what it read, before anything is shown.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/settings.hpp"
#include "app/timer_snapshot.hpp"

namespace kelpa::app {

inline constexpr std::string_view kAutostartArgument = "--autostart";
inline constexpr double kMiniHeight = 48;
inline constexpr double kLeastPopoverHeight = 400;
inline constexpr double kDefaultPopoverHeight = 560;
// The popover's height limit when no monitor is known.
inline constexpr double kNoMonitorHeightLimit = 4096;

struct StartInputs {
  const Settings& settings;
  std::string base_url;
  // The stored sign-in's server; none when no sign-in was loaded.
  std::optional<std::string> stored_server;
  // The command line, the executable first.
  std::span<const std::string> arguments;
  // The deep links the program was started with.
  std::span<const std::string> start_urls;
  // The work area's height in logical pixels of the monitor the popover opens on, if known.
  std::optional<double> work_area_height;
};

struct StartPlan {
  std::string server;
  // For the "remote" capability: the base URL, then the stored server when it differs.
  std::vector<std::string> origins;
  std::string accelerator;
  bool signed_in = false;
  bool launched_at_login = false;
  bool pinned = true;
  bool mini = true;
  bool notifications = true;
  bool shown_at_start = true;
  // Logical pixels, within the popover's height limits; 48 when mini.
  double popover_height = kDefaultPopoverHeight;
  bool build_quick_bar = false;
  // Hand each start URL to the deep-link handling, in order.
  bool handle_start_urls = false;
  // Open the main window at the web app's default page.
  bool open_main_window = false;
  bool show_popover = false;
};

StartPlan plan_start(const StartInputs& inputs);

// The snapshot start-up registers: phase "ready" when a sign-in was loaded, else "signedOut";
// "look" a copy of the settings' look; everything else empty, null or 0.
TimerSnapshot initial_snapshot(const StartPlan& plan, const Settings& settings, bool autostart,
                               std::string version);

// Rounds half away from zero: max(height, 400) when finite, else 560, then held to the work
// area rounded down (below 400 too: a popover taller than its screen could not be used), or to 4096
// with no monitor known.
double popover_start_height(std::optional<double> saved_height,
                            std::optional<double> work_area_height);

}  // namespace kelpa::app
