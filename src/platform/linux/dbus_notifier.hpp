#pragma once
// Desktop notifications through org.freedesktop.Notifications on the session bus.

#include <string>

#include "platform/notifier.hpp"

namespace kelpa::platform::linux_desktop {

class DbusNotifier final : public Notifier {
 public:
  // `app_name` and `desktop_entry` name the sender to the notification server.
  DbusNotifier(std::string app_name, std::string desktop_entry, int call_timeout_ms = 3000);

  // The summary goes as it is (servers show it as plain text); the body, which servers may read
  // as markup, is escaped.
  std::expected<void, std::string> show(const Notification& notification) override;

 private:
  std::string app_name_;
  std::string desktop_entry_;
  int call_timeout_ms_;
};

}  // namespace kelpa::platform::linux_desktop
