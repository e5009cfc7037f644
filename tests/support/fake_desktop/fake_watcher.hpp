#pragma once
// org.kde.StatusNotifierWatcher: records every item that registers, lists the items it holds,
// and drops one as a tray host does that could not read it.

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
  // Every registration, in order (an item that registers again is there twice).
  std::vector<RegisteredItem> items();
  bool wait_for_items(std::size_t count);
  // How often RegisteredStatusNotifierItems was read.
  std::size_t list_reads();

  enum class Drop {
    signal,  // says StatusNotifierItemUnregistered, and the list changes
    forget,  // only the list changes (PropertiesChanged)
  };
  // Drops the item registered as `service`.
  void drop(const std::string& service, Drop how);

 protected:
  void on_call(const std::string& sender, const std::string& object, const std::string& method,
               GVariant* parameters, GDBusMethodInvocation* invocation) override;
  GVariant* on_property(const std::string& name) override;

 private:
  GVariant* listed_property();  // mutex_ held

  std::vector<RegisteredItem> items_;
  std::vector<std::string> listed_;
  std::size_t list_reads_ = 0;
};

}  // namespace kelpa::fake_desktop
