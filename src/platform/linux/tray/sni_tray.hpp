#pragma once
// The tray icon as our own StatusNotifierItem with a com.canonical.dbusmenu menu on the session
// bus. Activate(x, y) is the left click (a 0 x 0 rectangle at the point), ContextMenu(x, y) the
// right click; the title is the item's label beside the icon. With no StatusNotifierWatcher on
// the bus the icon waits, says so once on standard error, and registers when one appears; it
// registers again whenever the host drops it (see sni_registration.hpp).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/tray.hpp"

namespace kelpa::platform::linux_desktop {

inline constexpr const char* kItemPath = "/StatusNotifierItem";
inline constexpr const char* kMenuPath = "/MenuBar";

// RGBA rows as the ARGB32 pixels (big-endian) of an SNI icon pixmap.
std::vector<std::uint8_t> argb32_pixmap(const util::RgbaImage& image);

// The square sizes the item sends its picture at: what panels draw, from 16 to 64 pixels.
inline constexpr std::uint32_t kPixmapSizes[] = {16, 22, 24, 32, 48, 64};

// A dbusmenu label shows the text itself: "_" would mark a mnemonic, so it is doubled.
std::string dbusmenu_label(std::string_view text);

class SniTray final : public Tray {
 public:
  // `title` is the item's name for the tray host ("Kelpa Timer").
  explicit SniTray(std::string title);
  ~SniTray() override;

  // Whether a StatusNotifierWatcher is on the bus; any thread.
  bool has_host() const override;

  // The unique bus name the item is registered under (empty before build).
  std::string bus_name() const;

  // Gives up the item's name, so that the host drops the icon now rather than at the exit.
  void withdraw() override;

  struct State;

 protected:
  // On the UI thread; the events arrive on its main context.
  std::expected<void, std::string> build_icon(TrayDefinition definition) override;
  std::expected<void, std::string> apply_icon(const util::RgbaImage& image,
                                              const std::string& theme_name) override;
  std::expected<void, std::string> apply_tooltip(const std::string& text) override;
  std::expected<void, std::string> apply_title(const std::optional<std::string>& title) override;
  std::expected<void, std::string> apply_item_enabled(const std::string& item_id,
                                                      bool enabled) override;
  // The point of the last Activate or ContextMenu; the protocol tells nothing more.
  std::expected<shell::ScreenRect, std::string> find_icon_rect() override;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace kelpa::platform::linux_desktop
