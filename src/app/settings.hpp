#pragma once
// The user's preferences and the state that survives a restart: "settings.json" in the
// application data folder, rewritten whole after every change.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpa::app {

// Physical pixels.
struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Position&) const = default;
};

// The main window's outer position and inner size, physical pixels.
struct MainFrame {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const MainFrame&) const = default;
};

// Every member may be unset except shown_reminders, which is empty when there is nothing.
struct Settings {
  std::optional<bool> pinned;
  std::optional<Position> window_at;
  std::optional<double> height;
  std::optional<bool> mini;
  std::optional<bool> shown;
  std::optional<bool> floating;  // older key: read, written back as read, never changed
  std::optional<Position> floating_at;
  std::optional<nlohmann::ordered_json> look;  // keys as the service sent them
  std::optional<bool> notifications;
  std::vector<std::string> shown_reminders;
  std::optional<MainFrame> main_frame;
  std::optional<std::string> shortcut;
  std::optional<bool> autostart_args;
  bool operator==(const Settings&) const = default;
};

// The values in effect, unset giving the default. A file of an older release has only
// "floating", which stood for both "mini" and "shown".
inline bool pinned_in_effect(const Settings& s) { return s.pinned.value_or(true); }
inline bool mini_in_effect(const Settings& s) { return s.mini.value_or(s.floating.value_or(true)); }
inline bool notifications_in_effect(const Settings& s) { return s.notifications.value_or(true); }

// "shown" has two readings. At start it is how the last run left the popover, shown when unknown.
inline bool shown_at_start(const Settings& s) {
  return s.shown.value_or(s.floating.value_or(true));
}
// In a run, every showing of the popover sets it and every hiding clears it, so unset means it has
// not been shown in this run.
inline bool shown_now(const Settings& s) { return s.shown.value_or(false); }

inline constexpr std::string_view kSettingsFileName = "settings.json";
inline constexpr std::string_view kSetAsideFileName = "settings.json.bad";

// The settings in a file's text; any fault gives none.
std::optional<Settings> parse_settings(std::string_view text);

// The file's exact text: every key in its order, unset values as null.
std::string format_settings(const Settings& settings);

struct LoadedSettings {
  Settings settings;
  // Why a file that was there could not be read (a folder, a read error, text that isn't UTF-8,
  // a fault in its form); the first save sets it aside before replacing it.
  std::optional<std::string> unreadable_file;
};

// Reads "settings.json" in `folder`; never fails (a missing or faulty file gives all unset).
// Only system calls read it, so no read error becomes an exception.
LoadedSettings load_settings(const std::filesystem::path& folder);

// Creates `folder` when missing and replaces "settings.json" in it atomically: a temporary
// file in the same folder, synced, then renamed over the old one. The error is a sentence.
std::expected<void, std::string> write_settings_file(const std::filesystem::path& folder,
                                                     const Settings& settings);

// Renames "settings.json", a file or a folder, to "settings.json.bad", or to "settings.json.bad.2",
// ".3"... where earlier ones stand (none is ever replaced); answers the name it took. A file that
// is already gone is fine.
std::expected<std::string, std::string> set_aside_settings_file(
    const std::filesystem::path& folder);

}  // namespace kelpa::app
