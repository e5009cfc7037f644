#pragma once
// The program's one tray icon: picture, tooltip, title, menu, and its click and menu events.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/geometry.hpp"
#include "util/png.hpp"

namespace kelpa::platform {

struct TrayMenuItem {
  std::string id;  // empty for a separator
  std::string text;
  bool enabled = true;

  static TrayMenuItem separator() { return {}; }
  bool is_separator() const { return id.empty(); }
  bool operator==(const TrayMenuItem&) const = default;
};

enum class MouseButton { left, right, middle };
enum class ButtonState { down, up };

struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave };
  Kind kind = Kind::click;
  MouseButton button = MouseButton::left;
  ButtonState state = ButtonState::up;
  // The icon's rectangle as the desktop reports it with the event.
  shell::ScreenRect icon_rect;
};

struct TraySpec {
  std::string id;  // "timer"
  util::RgbaImage icon;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;  // in display order; the menu opens on the right button
  // On the UI thread: the chosen item's id.
  std::function<void(const std::string& item_id)> on_menu;
  // On the UI thread: clicks and pointer movement over the icon.
  std::function<void(const TrayIconEvent& event)> on_icon;
};

class Tray {
 public:
  virtual ~Tray() = default;

  // Creates the icon once; it lives as long as the program.
  virtual std::expected<void, std::string> build(TraySpec definition) = 0;

  // Each fails when the icon was not built or the desktop refuses. Safe from any thread.
  virtual std::expected<void, std::string> set_icon(const util::RgbaImage& image) = 0;
  // Plain text; the back end escapes markup itself.
  virtual std::expected<void, std::string> set_tooltip(const std::string& text) = 0;
  // The text beside the icon where the desktop shows one; none removes it.
  virtual std::expected<void, std::string> set_title(const std::optional<std::string>& title) = 0;
  virtual std::expected<void, std::string> set_item_enabled(const std::string& item_id,
                                                            bool enabled) = 0;
  // Where the icon is on screen now.
  virtual std::expected<shell::ScreenRect, std::string> icon_rect() = 0;
};

}  // namespace kelpa::platform
