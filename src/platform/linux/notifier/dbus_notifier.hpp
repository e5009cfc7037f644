#pragma once
// Desktop notifications through org.freedesktop.Notifications on the session bus.

#include <string>

#include "platform/notifier.hpp"
#include "util/png.hpp"

namespace kelpa::platform::linux_desktop {

class DbusNotifier final : public Notifier {
 public:
  // `app_name` and `desktop_entry` name the sender to the notification server; the desktop
  // entry's name is also the program's icon in the icon theme, and `icon` its pixels for when
  // the theme doesn't hold it. The bus starts the server when none runs; the timeout covers
  // that start too.
  DbusNotifier(std::string app_name, std::string desktop_entry, util::RgbaImage icon,
               int call_timeout_ms = 5000);

  // The summary goes as it is (servers show it as plain text); the body, which servers may read
  // as markup, is escaped. Success means the server took the notification.
  std::expected<void, std::string> show(const Notification& notification) override;

 private:
  std::string app_name_;
  std::string desktop_entry_;
  util::RgbaImage icon_;
  int call_timeout_ms_;
};

}  // namespace kelpa::platform::linux_desktop
