#pragma once
// System-wide shortcuts through the desktop's shortcut service (the GlobalShortcuts portal on the
// session bus), which catches keys whatever window has the focus, native Wayland ones included.
// The desktop answers a registration later, often after asking the user, and may let the user
// pick other keys than the ones asked for: a refusal reaches the later refusal handler.

#include <gio/gio.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/global_shortcuts.hpp"

namespace kelpa::platform::linux_desktop {

// The one shortcut the program binds, by the id the desktop keeps it under.
inline constexpr std::string_view kPortalShortcutId = "quick-bar";

// "CmdOrCtrl+Shift+K" -> "CTRL+SHIFT+k", the desktop shortcut service's trigger form.
std::expected<std::string, std::string> portal_trigger(std::string_view accelerator);

// True when the session bus has a desktop portal that offers GlobalShortcuts. Asks the bus once,
// waiting a bounded time (a portal the bus starts on demand takes a moment). Before asking, tells
// the portal the program's application id, as the desktop names the shortcut's owner by it.
bool portal_offers_shortcuts(GDBusConnection* bus, const std::string& app_id);

class PortalShortcuts final : public GlobalShortcuts {
 public:
  // `bus`: the session bus; `description`: what the desktop shows beside the shortcut.
  PortalShortcuts(GDBusConnection* bus, std::string description);
  ~PortalShortcuts() override;

  // On the UI thread. Succeeds once the accelerator parses; the desktop's answer comes later.
  std::expected<void, std::string> register_accelerator(
      const std::string& accelerator, std::function<void(KeyState state)> action) override;
  // Closes the current session: its shortcut goes, and its late answers are ignored.
  std::expected<void, std::string> unregister_all() override;
  void set_later_refusal_handler(std::function<void(std::string reason)> handler) override;

  struct Binding;

 private:
  GDBusConnection* bus_;
  std::string description_;
  std::uint64_t next_token_ = 0;
  std::shared_ptr<Binding> current_;  // UI thread only
  std::function<void(std::string)> refused_;
};

}  // namespace kelpa::platform::linux_desktop
