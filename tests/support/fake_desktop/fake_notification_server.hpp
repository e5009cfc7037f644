#pragma once
// org.freedesktop.Notifications: records every notification; can be told not to answer.

#include <string>
#include <vector>

#include "support/fake_desktop/bus_service.hpp"

namespace kelpa::fake_desktop {

struct ReceivedNotification {
  std::string app_name;
  std::string summary;
  std::string body;
  std::string desktop_entry;  // the hint of that name, if any
  int expire_timeout = 0;
  std::string app_icon;
  int image_width = 0, image_height = 0;  // of the "image-data" hint, if any
};

class FakeNotificationServer final : public BusService {
 public:
  FakeNotificationServer();
  // While silent, calls are recorded and never answered (a hung server).
  void set_silent(bool silent);
  std::vector<ReceivedNotification> received();
  bool wait_for_notifications(std::size_t count);

 protected:
  void on_call(const std::string& sender, const std::string& object, const std::string& method,
               GVariant* parameters, GDBusMethodInvocation* invocation) override;

 private:
  std::vector<ReceivedNotification> received_;
  std::vector<GDBusMethodInvocation*> unanswered_;
  bool silent_ = false;
};

}  // namespace kelpa::fake_desktop
