/*
 * Parses an accelerator by splitting it at every '+'. Every part but the last must be a modifier
 * in kModifiers order. The last part becomes a keysym name: a single letter lowercased, a digit as
 * it is, F1 to F12, or a named key from the table. Errors come back as text quoting the offending
 * part.
 */
#include "platform/linux/global_shortcuts/accelerator_keys.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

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
constexpr std::array<std::string_view, 4> kModifiers = {"CmdOrCtrl", "Super", "Alt", "Shift"};

std::optional<std::string> key_sym(std::string_view name) {
  if (name.size() == 1 &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9'))) {
    char c = name[0];
    return std::string(1, c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  // Function keys "F5" and "F12" pass as written; "F0", "F05", "F13" and "Fx" are refused.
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

// The name in double quotes, for error texts. (Built by appending: GCC 12 misreads a literal
// added in front of a temporary string as an overlapping copy, -Wrestrict.)
std::string quoted(std::string_view name) {
  return std::string(1, '"').append(name).append(1, '"');
}

}  // namespace

std::expected<AcceleratorKeys, std::string> read_accelerator(std::string_view accelerator) {
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  for (;;) {
    std::size_t plus = accelerator.find('+', begin);
    // An empty accelerator, or one ending in '+', leaves an empty last part, which no key name
    // matches.
    parts.push_back(accelerator.substr(begin, plus - begin));
    if (plus == std::string_view::npos) break;
    begin = plus + 1;
  }
  AcceleratorKeys keys;
  bool* flags[] = {&keys.control, &keys.super, &keys.alt, &keys.shift};
  std::size_t next_modifier = 0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // The search starts after the last modifier found, which rejects repeats and wrong order. In
    // "Shift+Alt+K", Shift is found at index 3, so Alt is looked for past the end and fails.
    auto it = std::find(kModifiers.begin() + static_cast<std::ptrdiff_t>(next_modifier),
                        kModifiers.end(), parts[i]);
    if (it == kModifiers.end()) {
      return std::unexpected(quoted(parts[i]) + " is not a modifier in its place");
    }
    // The index plus one is the next starting point. Minus one, it picks the matching flag, since
    // flags follows kModifiers order.
    next_modifier = static_cast<std::size_t>(it - kModifiers.begin()) + 1;
    *flags[next_modifier - 1] = true;
  }
  auto key = key_sym(parts.back());
  if (!key) return std::unexpected(quoted(parts.back()) + " is not a key name");
  keys.keysym = std::move(*key);
  return keys;
}

}  // namespace kelpa::platform::linux_desktop
