#pragma once
// The program's one tray icon: picture, tooltip, title, menu, and its click and menu events.

#include <atomic>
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

struct TrayDefinition {
  std::string id;  // "timer"
  util::RgbaImage icon;
  std::string icon_theme_name;  // as for Tray::set_icon
  std::string tooltip;
  std::vector<TrayMenuItem> menu;  // in display order; the menu opens on the right button
  // On the UI thread: the chosen item's id.
  std::function<void(const std::string& item_id)> on_menu;
  // On the UI thread: clicks and pointer movement over the icon.
  std::function<void(const TrayIconEvent& event)> on_icon;
};

// The public calls do the checks every back end shares (built once, built before use, pixels
// that match the size), then hand over to the back end's hook.
class Tray {
 public:
  virtual ~Tray() = default;

  // Creates the icon once; it lives as long as the program.
  std::expected<void, std::string> build(TrayDefinition definition);

  // Each fails when the icon was not built or the desktop refuses. Safe from any thread.
  // `theme_name` names the same picture in the icon theme: the desktop draws that at its own
  // size once the theme holds it, and `image` until then.
  std::expected<void, std::string> set_icon(const util::RgbaImage& image,
                                            const std::string& theme_name);
  // Plain text; the back end escapes markup itself.
  std::expected<void, std::string> set_tooltip(const std::string& text);
  // The text beside the icon where the desktop shows one; none removes it.
  std::expected<void, std::string> set_title(const std::optional<std::string>& title);
  std::expected<void, std::string> set_item_enabled(const std::string& item_id, bool enabled);
  // Where the icon is on screen now.
  std::expected<shell::ScreenRect, std::string> icon_rect();
  // False while no tray host shows the icon: nothing the user can click brings a window back.
  virtual bool has_host() const { return true; }
  // Takes the icon off the desktop at once, for good: the program is quitting. UI thread.
  virtual void withdraw() {}

  bool built() const { return built_.load(); }

 protected:
  virtual std::expected<void, std::string> build_icon(TrayDefinition definition) = 0;
  virtual std::expected<void, std::string> apply_icon(const util::RgbaImage& image,
                                                      const std::string& theme_name) = 0;
  virtual std::expected<void, std::string> apply_tooltip(const std::string& text) = 0;
  virtual std::expected<void, std::string> apply_title(const std::optional<std::string>& title) = 0;
  virtual std::expected<void, std::string> apply_item_enabled(const std::string& item_id,
                                                              bool enabled) = 0;
  virtual std::expected<shell::ScreenRect, std::string> find_icon_rect() = 0;

 private:
  std::atomic<bool> built_{false};
};

}  // namespace kelpa::platform
