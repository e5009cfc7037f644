/*
 * Chooses and wraps the session's global shortcut mechanism: the desktop's shortcut service on
 * Wayland when the session bus offers it, with the X11 key grab as fallback. A registration first
 * clears every earlier binding, then tries the service. If the service refuses for a reason other
 * than the user's own and the grab can work, the service is abandoned for the object's life and
 * the grab takes over. A counter makes late answers for replaced registrations report as
 * superseded.
 */
#include "platform/linux/global_shortcuts/desktop_shortcuts.hpp"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/linux/global_shortcuts/keybinder_shortcuts.hpp"
#include "platform/linux/global_shortcuts/portal_shortcuts.hpp"

namespace kelpa::platform::linux_desktop {
namespace {

std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable reads as empty, the same as one set to nothing.
  return value != nullptr ? value : "";
}

}  // namespace

bool is_wayland_session(std::string_view session_type, std::string_view wayland_display,
                        bool x11_display) {
  if (!x11_display) return true;
  if (session_type == "wayland") return true;
  if (session_type == "x11") return false;
  // The session type is neither "wayland" nor "x11" here (unset, or "tty"). With an X11 display,
  // WAYLAND_DISPLAY="wayland-0" gives true and an empty value gives false.
  return !wayland_display.empty();
}

SessionShortcuts::SessionShortcuts(std::unique_ptr<GlobalShortcuts> service,
                                   std::unique_ptr<GlobalShortcuts> grab,
                                   std::function<void(const std::string& line)> say)
    : service_(std::move(service)), grab_(std::move(grab)), say_(std::move(say)) {}

void SessionShortcuts::register_accelerator(const std::string& accelerator,
                                            std::function<void(const KeyEvent& key)> action,
                                            std::function<void(BindingOutcome outcome)> done) {
  const std::uint64_t registration = ++registration_;
  (void)unregister_all();
  if (!service_ || service_given_up_) {
    grab_->register_accelerator(accelerator, std::move(action), std::move(done));
    return;
  }
  service_->register_accelerator(
      accelerator, action, [this, registration, accelerator, action, done](BindingOutcome outcome) {
        // Dropped for a newer one: whatever the desktop said, this one is superseded.
        if (registration != registration_ || (!outcome && outcome.error().superseded)) {
          done(std::unexpected(ShortcutRefusal{std::string(kSupersededShortcut), false, true}));
          return;
        }
        // A success, the user's own refusal, or having no grab to fall back to is passed on as it
        // came.
        if (outcome || outcome.error().by_user || !grab_->available()) {
          done(std::move(outcome));
          return;
        }
        // From now on the key grab holds the program's shortcut.
        service_given_up_ = true;
        (void)service_->unregister_all();
        say_(
            "Kelpa Timer couldn't have the desktop's shortcut service hold the quick bar's "
            "shortcut, so an X11 key grab holds it: " +
            outcome.error().reason);
        grab_->register_accelerator(accelerator, action, done);
      });
}

std::expected<void, std::string> SessionShortcuts::unregister_all() {
  if (service_ && !service_given_up_) (void)service_->unregister_all();
  return grab_->unregister_all();
}

bool SessionShortcuts::available() {
  return (service_ && !service_given_up_) || grab_->available();
}

std::unique_ptr<GlobalShortcuts> desktop_shortcuts(const std::string& app_id,
                                                   std::string description) {
  auto grab = std::make_unique<KeybinderShortcuts>();
  std::unique_ptr<GlobalShortcuts> service;
  // The grab's availability stands in for whether an X11 display is there.
  if (is_wayland_session(environment("XDG_SESSION_TYPE"), environment("WAYLAND_DISPLAY"),
                         grab->available())) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus != nullptr && portal_offers_shortcuts(bus, app_id)) {
      service = std::make_unique<PortalShortcuts>(bus, std::move(description),
                                                  portal_session_token(app_id));
    }
    if (bus != nullptr) g_object_unref(bus);
  }
  return std::make_unique<SessionShortcuts>(
      std::move(service), std::move(grab),
      [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
}

}  // namespace kelpa::platform::linux_desktop
