#include "platform/linux/keybinder_shortcuts.hpp"

#include <keybinder.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace kelpa::platform::linux_desktop {
namespace {

struct Named {
  std::string_view name;
  std::string_view keysym;
};

constexpr std::array<Named, 22> kKeys = {{
    {"Space", "space"},
    {"Up", "Up"},
    {"Down", "Down"},
    {"Left", "Left"},
    {"Right", "Right"},
    {"Home", "Home"},
    {"End", "End"},
    {"PageUp", "Page_Up"},
    {"PageDown", "Page_Down"},
    {"Insert", "Insert"},
    {"Delete", "Delete"},
    {"Backquote", "grave"},
    {"Minus", "minus"},
    {"Equal", "equal"},
    {"BracketLeft", "bracketleft"},
    {"BracketRight", "bracketright"},
    {"Backslash", "backslash"},
    {"Semicolon", "semicolon"},
    {"Quote", "apostrophe"},
    {"Comma", "comma"},
    {"Period", "period"},
    {"Slash", "slash"},
}};

// Modifiers in the one order the grammar allows.
constexpr std::array<Named, 4> kModifiers = {
    {{"CmdOrCtrl", "<Control>"}, {"Super", "<Super>"}, {"Alt", "<Alt>"}, {"Shift", "<Shift>"}}};

std::optional<std::string> key_sym(std::string_view name) {
  if (name.size() == 1 &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9'))) {
    char c = name[0];
    return std::string(1, c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
    int n = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 12 && name[1] != '0') return std::string(name);
    return std::nullopt;
  }
  for (const Named& key : kKeys) {
    if (key.name == name) return std::string(key.keysym);
  }
  return std::nullopt;
}

struct Binding {
  std::function<void(KeyState)> action;
};

void on_key(const char*, void* data) { static_cast<Binding*>(data)->action(KeyState::pressed); }

void drop_binding(void* data) { delete static_cast<Binding*>(data); }

}  // namespace

std::expected<std::string, std::string> keybinder_accelerator(std::string_view accelerator) {
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  for (;;) {
    std::size_t plus = accelerator.find('+', begin);
    parts.push_back(accelerator.substr(begin, plus - begin));
    if (plus == std::string_view::npos) break;
    begin = plus + 1;
  }
  std::string out;
  std::size_t next_modifier = 0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto it = std::ranges::find(kModifiers.begin() + static_cast<std::ptrdiff_t>(next_modifier),
                                kModifiers.end(), parts[i], &Named::name);
    if (it == kModifiers.end()) {
      return std::unexpected("\"" + std::string(parts[i]) + "\" is not a modifier in its place");
    }
    out += it->keysym;
    next_modifier = static_cast<std::size_t>(it - kModifiers.begin()) + 1;
  }
  auto key = key_sym(parts.back());
  if (!key) return std::unexpected("\"" + std::string(parts.back()) + "\" is not a key name");
  return out + *key;
}

KeybinderShortcuts::KeybinderShortcuts() = default;

KeybinderShortcuts::~KeybinderShortcuts() { (void)unregister_all(); }

std::expected<void, std::string> KeybinderShortcuts::register_accelerator(
    const std::string& accelerator, std::function<void(KeyState state)> action) {
  auto keystring = keybinder_accelerator(accelerator);
  if (!keystring) return std::unexpected(keystring.error());
  // Keys are grabbed from the X server; a session without one (Wayland without XWayland, no
  // display at all) has nothing to grab from.
  if (!keybinder_supported()) return std::unexpected(std::string(kNoKeyGrabs));
  if (!initialised_) {
    keybinder_init();
    initialised_ = true;
  }
  auto* binding = new Binding{std::move(action)};
  if (!keybinder_bind_full(keystring->c_str(), &on_key, binding, &drop_binding)) {
    delete binding;
    return std::unexpected(
        std::string("the desktop refused the key combination; another program may hold it"));
  }
  bound_.push_back(*keystring);
  return {};
}

std::expected<void, std::string> KeybinderShortcuts::unregister_all() {
  for (const std::string& keystring : bound_) keybinder_unbind_all(keystring.c_str());
  bound_.clear();
  return {};
}

}  // namespace kelpa::platform::linux_desktop
