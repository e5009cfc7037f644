#include "app/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>

#include "util/atomic_file.hpp"
#include "util/json.hpp"
#include "util/posix.hpp"
#include "util/unicode.hpp"

namespace kelpa::app {
namespace {

using nlohmann::ordered_json;

// How one number of a position or frame reads.
enum class Fit { fits, out_of_range, not_an_integer };

template <class Int>
Fit integer_in_range(const ordered_json& v, Int& out) {
  if (!v.is_number_integer()) return Fit::not_an_integer;  // fractions and exponents are refused
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return Fit::out_of_range;
    out = static_cast<Int>(u);
    return Fit::fits;
  }
  auto i = v.get<std::int64_t>();
  if (i < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
      i > static_cast<std::int64_t>(std::numeric_limits<Int>::max()))
    return Fit::out_of_range;
  out = static_cast<Int>(i);
  return Fit::fits;
}

// Reads the numbers of a position or frame in order. A number that is not an integer refuses the
// file; one beyond its type's range leaves the whole setting unset.
class Integers {
 public:
  explicit Integers(const ordered_json& array) : array_(array) {}
  template <class Int>
  Integers& next(Int& out) {
    if (fit_ == Fit::fits) {
      const Fit fit = integer_in_range(array_[index_++], out);
      if (fit != Fit::fits) fit_ = fit;
    }
    return *this;
  }
  Fit fit() const { return fit_; }

 private:
  const ordered_json& array_;
  std::size_t index_ = 0;
  Fit fit_ = Fit::fits;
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
  if (fit == Fit::fits) out = p;
  return fit != Fit::not_an_integer;
}

bool read_main_frame(const ordered_json& v, std::optional<MainFrame>& out) {
  if (v.is_null()) return true;
  if (!v.is_array() || v.size() != 4) return false;
  MainFrame f;
  const Fit fit = Integers(v).next(f.x).next(f.y).next(f.width).next(f.height).fit();
  if (fit == Fit::fits) out = f;
  return fit != Fit::not_an_integer;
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

ordered_json flag_json(const std::optional<bool>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

ordered_json position_json(const std::optional<Position>& p) {
  return p ? ordered_json::array({p->x, p->y}) : ordered_json(nullptr);
}

ordered_json height_json(const std::optional<double>& h) {
  return h && std::isfinite(*h) ? ordered_json(*h) : ordered_json(nullptr);
}

ordered_json main_frame_json(const std::optional<MainFrame>& f) {
  return f ? ordered_json::array({f->x, f->y, f->width, f->height}) : ordered_json(nullptr);
}

ordered_json text_json(const std::optional<std::string>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

ordered_json reminders_json(const std::vector<std::string>& ids) {
  ordered_json out = ordered_json::array();
  for (const auto& id : ids) out.push_back(id);
  return out;
}

// The service's look is kept as it came, whatever its shape.
bool read_look(const ordered_json& v, std::optional<ordered_json>& out) {
  if (!v.is_null()) out = v;
  return true;
}

ordered_json look_json(const std::optional<ordered_json>& v) {
  return v ? *v : ordered_json(nullptr);
}

// One key of the file: its name, an older name it was once written under, and how the member
// it holds is read and written.
struct KeyRow {
  std::string_view name;
  std::string_view older_name;  // empty when there is none
  bool (*read)(const ordered_json&, Settings&);
  ordered_json (*write)(const Settings&);
};

template <auto Member, auto Read>
bool read_into(const ordered_json& v, Settings& s) {
  return Read(v, s.*Member);
}

template <auto Member, auto Write>
ordered_json write_from(const Settings& s) {
  return Write(s.*Member);
}

template <auto Member, auto Read, auto Write>
constexpr KeyRow row(std::string_view name, std::string_view older_name = {}) {
  return {name, older_name, &read_into<Member, Read>, &write_from<Member, Write>};
}

// Every key, in the order the file is written.
constexpr KeyRow kKeys[] = {
    row<&Settings::pinned, read_flag, flag_json>("pinned"),
    row<&Settings::window_at, read_position, position_json>("windowAt", "popoverAt"),
    row<&Settings::height, read_height, height_json>("height"),
    row<&Settings::mini, read_flag, flag_json>("mini"),
    row<&Settings::shown, read_flag, flag_json>("shown"),
    row<&Settings::floating, read_flag, flag_json>("floating"),
    row<&Settings::floating_at, read_position, position_json>("floatingAt"),
    row<&Settings::look, read_look, look_json>("look"),
    row<&Settings::notifications, read_flag, flag_json>("notifications"),
    row<&Settings::shown_reminders, read_reminders, reminders_json>("shownReminders"),
    row<&Settings::main_frame, read_main_frame, main_frame_json>("mainFrame"),
    row<&Settings::shortcut, read_text, text_json>("shortcut"),
    row<&Settings::autostart_args, read_flag, flag_json>("autostartArgs"),
};

constexpr std::size_t kReadNameCount = [] {
  std::size_t n = 0;
  for (const auto& key : kKeys) n += key.older_name.empty() ? 1 : 2;
  return n;
}();

// The names the file reads, older ones included: only these may not repeat.
constexpr auto kReadNames = [] {
  std::array<std::string_view, kReadNameCount> names{};
  std::size_t i = 0;
  for (const auto& key : kKeys) {
    names[i++] = key.name;
    if (!key.older_name.empty()) names[i++] = key.older_name;
  }
  return names;
}();

// The row a name reads into, by its index in kKeys.
std::optional<std::size_t> key_of(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kKeys); ++i)
    if (kKeys[i].name == name || (!kKeys[i].older_name.empty() && kKeys[i].older_name == name))
      return i;
  return std::nullopt;
}

}  // namespace

std::optional<Settings> parse_settings(std::string_view text) {
  // A number out of range (a "height" of 1e400) costs only its own setting, not the file.
  auto parsed = util::parse_json_strict_tolerating_out_of_range(
      text, util::RepeatedKeys::of_record(kReadNames));
  if (!parsed || !parsed->value.is_object()) return std::nullopt;
  const auto& out_of_range = parsed->out_of_range_keys;
  Settings s;
  std::array<bool, std::size(kKeys)> seen{};
  for (const auto& [name, value] : parsed->value.items()) {
    auto key = key_of(name);
    if (!key) continue;                   // keys outside the table are skipped with their value
    if (seen[*key]) return std::nullopt;  // "windowAt" together with "popoverAt"
    seen[*key] = true;
    if (std::ranges::find(out_of_range, name) != out_of_range.end()) continue;
    if (!kKeys[*key].read(value, s)) return std::nullopt;
  }
  return s;
}

std::string format_settings(const Settings& s) {
  ordered_json out = ordered_json::object();
  for (const auto& key : kKeys) out[std::string(key.name)] = key.write(s);
  return util::write_json_pretty(out);
}

LoadedSettings load_settings(const std::filesystem::path& folder) {
  LoadedSettings loaded;
  const auto path = folder / kSettingsFileName;
  auto text = util::read_whole_file(path);
  if (!text) {
    if (text.error().error != ENOENT) loaded.unreadable_file = text.error().text;
    return loaded;
  }
  if (!util::is_valid_utf8(*text)) {
    loaded.unreadable_file = path.string() + " is not UTF-8 text";
  } else if (auto s = parse_settings(*text)) {
    loaded.settings = std::move(*s);
  } else {
    loaded.unreadable_file = path.string() + " is not in the form of a settings file";
  }
  return loaded;
}

std::expected<void, std::string> write_settings_file(const std::filesystem::path& folder,
                                                     const Settings& settings) {
  return util::write_file_atomically(
      folder / kSettingsFileName, format_settings(settings),
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

std::expected<std::string, std::string> set_aside_settings_file(
    const std::filesystem::path& folder) {
  const auto from = folder / kSettingsFileName;
  // An earlier set-aside is the user's as much as this one: the next free name, never a
  // replacement.
  constexpr int kMostSetAside = 1000;
  for (int n = 1; n <= kMostSetAside; ++n) {
    std::string name(kSetAsideFileName);
    if (n > 1) name.append(".").append(std::to_string(n));
    const auto to = folder / name;
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ||
        errno == ENOENT)
      return name;
    if (errno == EEXIST) continue;
    // A file system without the no-replace rename: the free name is looked for first.
    if (errno != EINVAL) break;
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) continue;
    if (::rename(from.c_str(), to.c_str()) == 0 || errno == ENOENT) return name;
    break;
  }
  return std::unexpected(util::errno_text("can't set aside " + from.string()));
}

}  // namespace kelpa::app
