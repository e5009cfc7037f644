#include "app/settings.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "util/atomic_file.hpp"
#include "util/json.hpp"

namespace kelpa::app {
namespace {

using nlohmann::ordered_json;

// How one number of a position or frame reads.
enum class Fit { Fits, OutOfRange, NotAnInteger };

template <class Int>
Fit integer_in_range(const ordered_json& v, Int& out) {
  if (!v.is_number_integer()) return Fit::NotAnInteger;  // fractions and exponents are refused
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return Fit::OutOfRange;
    out = static_cast<Int>(u);
    return Fit::Fits;
  }
  auto i = v.get<std::int64_t>();
  if (i < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
      i > static_cast<std::int64_t>(std::numeric_limits<Int>::max()))
    return Fit::OutOfRange;
  out = static_cast<Int>(i);
  return Fit::Fits;
}

// Reads the numbers of a position or frame in order. A number that is not an integer refuses the
// file; one beyond its type's range leaves the whole setting unset.
class Integers {
 public:
  explicit Integers(const ordered_json& array) : array_(array) {}
  template <class Int>
  Integers& next(Int& out) {
    if (fit_ == Fit::Fits) {
      const Fit fit = integer_in_range(array_[index_++], out);
      if (fit != Fit::Fits) fit_ = fit;
    }
    return *this;
  }
  Fit fit() const { return fit_; }

 private:
  const ordered_json& array_;
  std::size_t index_ = 0;
  Fit fit_ = Fit::Fits;
};

// null -> unset; true/false -> set; anything else refuses the file.
bool read_flag(const ordered_json& v, std::optional<bool>& out) {
  if (v.is_null()) return true;
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

bool read_position(const ordered_json& v, std::optional<Position>& out) {
  if (v.is_null()) return true;
  if (!v.is_array() || v.size() != 2) return false;
  Position p;
  const Fit fit = Integers(v).next(p.x).next(p.y).fit();
  if (fit == Fit::Fits) out = p;
  return fit != Fit::NotAnInteger;
}

bool read_main_frame(const ordered_json& v, std::optional<MainFrame>& out) {
  if (v.is_null()) return true;
  if (!v.is_array() || v.size() != 4) return false;
  MainFrame f;
  const Fit fit = Integers(v).next(f.x).next(f.y).next(f.width).next(f.height).fit();
  if (fit == Fit::Fits) out = f;
  return fit != Fit::NotAnInteger;
}

bool read_height(const ordered_json& v, std::optional<double>& out) {
  if (v.is_null()) return true;
  if (!v.is_number()) return false;
  out = v.get<double>();
  return true;
}

bool read_text(const ordered_json& v, std::optional<std::string>& out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

bool read_reminders(const ordered_json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return false;
  for (const auto& id : v) {
    if (!id.is_string()) return false;
    out.push_back(id.get<std::string>());
  }
  return true;
}

// The keys of the file, "popoverAt" being an older name of "windowAt".
enum Key {
  Pinned,
  WindowAt,
  Height,
  Mini,
  Shown,
  Floating,
  FloatingAt,
  Look,
  Notifications,
  ShownReminders,
  MainFrameKey,
  Shortcut,
  AutostartArgs,
  KeyCount
};

constexpr std::pair<std::string_view, Key> kKeyNames[] = {
    {"pinned", Pinned},
    {"windowAt", WindowAt},
    {"popoverAt", WindowAt},
    {"height", Height},
    {"mini", Mini},
    {"shown", Shown},
    {"floating", Floating},
    {"floatingAt", FloatingAt},
    {"look", Look},
    {"notifications", Notifications},
    {"shownReminders", ShownReminders},
    {"mainFrame", MainFrameKey},
    {"shortcut", Shortcut},
    {"autostartArgs", AutostartArgs},
};

// The names the file reads: only these may not repeat.
constexpr auto kReadNames = [] {
  std::array<std::string_view, std::size(kKeyNames)> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kKeyNames[i].first;
  return names;
}();

std::optional<Key> key_of(std::string_view name) {
  for (const auto& [n, k] : kKeyNames)
    if (n == name) return k;
  return std::nullopt;
}

bool read_member(Key key, const ordered_json& v, Settings& s) {
  switch (key) {
    case Pinned:
      return read_flag(v, s.pinned);
    case WindowAt:
      return read_position(v, s.window_at);
    case Height:
      return read_height(v, s.height);
    case Mini:
      return read_flag(v, s.mini);
    case Shown:
      return read_flag(v, s.shown);
    case Floating:
      return read_flag(v, s.floating);
    case FloatingAt:
      return read_position(v, s.floating_at);
    case Look:
      if (!v.is_null()) s.look = v;
      return true;
    case Notifications:
      return read_flag(v, s.notifications);
    case ShownReminders:
      return read_reminders(v, s.shown_reminders);
    case MainFrameKey:
      return read_main_frame(v, s.main_frame);
    case Shortcut:
      return read_text(v, s.shortcut);
    case AutostartArgs:
      return read_flag(v, s.autostart_args);
    case KeyCount:
      break;
  }
  return false;
}

ordered_json flag_json(const std::optional<bool>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

ordered_json position_json(const std::optional<Position>& p) {
  return p ? ordered_json::array({p->x, p->y}) : ordered_json(nullptr);
}

std::string system_error_text(const std::filesystem::path& path, int error) {
  return path.string() + ": " + std::strerror(error);
}

}  // namespace

std::optional<Settings> parse_settings(std::string_view text) {
  // A number out of range (a "height" of 1e400) costs only its own setting, not the file.
  auto parsed = util::parse_json_strict_tolerating_out_of_range(
      text, util::RepeatedKeys::of_record(kReadNames));
  if (!parsed || !parsed->value.is_object()) return std::nullopt;
  const auto& out_of_range = parsed->out_of_range_keys;
  Settings s;
  bool seen[KeyCount] = {};
  for (const auto& [name, value] : parsed->value.items()) {
    auto key = key_of(name);
    if (!key) continue;                   // keys outside the table are skipped with their value
    if (seen[*key]) return std::nullopt;  // "windowAt" together with "popoverAt"
    seen[*key] = true;
    if (std::ranges::find(out_of_range, name) != out_of_range.end()) continue;
    if (!read_member(*key, value, s)) return std::nullopt;
  }
  return s;
}

std::string format_settings(const Settings& s) {
  ordered_json out = ordered_json::object();
  out["pinned"] = flag_json(s.pinned);
  out["windowAt"] = position_json(s.window_at);
  out["height"] =
      s.height && std::isfinite(*s.height) ? ordered_json(*s.height) : ordered_json(nullptr);
  out["mini"] = flag_json(s.mini);
  out["shown"] = flag_json(s.shown);
  out["floating"] = flag_json(s.floating);
  out["floatingAt"] = position_json(s.floating_at);
  out["look"] = s.look ? *s.look : ordered_json(nullptr);
  out["notifications"] = flag_json(s.notifications);
  out["shownReminders"] = ordered_json::array();
  for (const auto& id : s.shown_reminders) out["shownReminders"].push_back(id);
  out["mainFrame"] = s.main_frame ? ordered_json::array({s.main_frame->x, s.main_frame->y,
                                                         s.main_frame->width, s.main_frame->height})
                                  : ordered_json(nullptr);
  out["shortcut"] = s.shortcut ? ordered_json(*s.shortcut) : ordered_json(nullptr);
  out["autostartArgs"] = flag_json(s.autostart_args);
  return util::write_json_pretty(out);
}

LoadedSettings load_settings(const std::filesystem::path& folder) {
  LoadedSettings loaded;
  std::ifstream in(folder / kSettingsFileName, std::ios::binary);
  if (!in) {
    std::error_code ec;
    loaded.unreadable_file = std::filesystem::exists(folder / kSettingsFileName, ec);
    return loaded;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    loaded.unreadable_file = true;
    return loaded;
  }
  if (auto s = parse_settings(text)) {
    loaded.settings = std::move(*s);
  } else {
    loaded.unreadable_file = true;
  }
  return loaded;
}

std::expected<void, std::string> write_settings_file(const std::filesystem::path& folder,
                                                     const Settings& settings) {
  return util::write_file_atomically(
      folder / kSettingsFileName, format_settings(settings),
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

std::expected<void, std::string> set_aside_settings_file(const std::filesystem::path& folder) {
  const auto from = folder / kSettingsFileName;
  const auto to = folder / kSetAsideFileName;
  if (::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(system_error_text(from, errno));
  return {};
}

}  // namespace kelpa::app
