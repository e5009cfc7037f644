#pragma once
// org.kde.StatusNotifierWatcher: records every item that registers.

#include <string>
#include <vector>

#include "support/fake_desktop/bus_service.hpp"

namespace kelpa::fake_desktop {

struct RegisteredItem {
  std::string service;  // as the item passed it
  std::string sender;   // the unique name it called from
};

class FakeWatcher final : public BusService {
 public:
  FakeWatcher();
  std::vector<RegisteredItem> items();
  bool wait_for_items(std::size_t count);

 protected:
  void on_call(const std::string& sender, const std::string& object, const std::string& method,
               GVariant* parameters, GDBusMethodInvocation* invocation) override;
  GVariant* on_property(const std::string& name) override;

 private:
  std::vector<RegisteredItem> items_;
};

}  // namespace kelpa::fake_desktop
