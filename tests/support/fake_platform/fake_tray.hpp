#pragma once
// The tray icon for tests: its definition and later changes as state to read back, clicks
// played by the test.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray.hpp"
#include "support/fake_platform/call_recorder.hpp"

namespace kelpa::fake_platform {

// The tray icon as state the test reads back. Until build() every other call fails with
// "the tray icon isn't built" (and is not recorded). Records "build" (id, tooltip), "set_icon"
// (width x height), "set_tooltip", "set_title" (the title, or "none"), "set_item_enabled" (id,
// true|false) and "icon_rect". A failed call changes nothing.
class FakeTray final : public platform::Tray, public CallRecorder {
 public:
  // Where the icon is; none (the default) makes icon_rect() fail.
  void set_icon_rect(std::optional<shell::ScreenRect> rect);

  std::string id() const;
  std::string tooltip() const;
  std::optional<std::string> title() const;
  util::RgbaImage icon() const;
  std::string icon_theme_name() const;
  std::vector<platform::TrayMenuItem> menu() const;
  // None when the menu has no such item.
  std::optional<bool> item_enabled(const std::string& item_id) const;

  // Play the user: choose a menu item (only an enabled one is delivered, as on a desktop),
  // or act on the icon. False when nothing was delivered.
  bool choose(const std::string& item_id);
  bool icon_event(const platform::TrayIconEvent& event);
  // A left-button release over the icon at `rect`.
  bool left_click(const shell::ScreenRect& rect);

 protected:
  std::expected<void, std::string> build_icon(platform::TrayDefinition definition) override;
  std::expected<void, std::string> apply_icon(const util::RgbaImage& image,
                                              const std::string& theme_name) override;
  std::expected<void, std::string> apply_tooltip(const std::string& text) override;
  std::expected<void, std::string> apply_title(const std::optional<std::string>& title) override;
  std::expected<void, std::string> apply_item_enabled(const std::string& item_id,
                                                      bool enabled) override;
  std::expected<shell::ScreenRect, std::string> find_icon_rect() override;

 private:
  mutable std::mutex mutex_;
  std::optional<platform::TrayDefinition> definition_;
  std::optional<std::string> title_;
  std::optional<shell::ScreenRect> rect_;
};

}  // namespace kelpa::fake_platform
