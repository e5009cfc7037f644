#pragma once
// org.freedesktop.portal.Desktop with GlobalShortcuts (and the host registry): sessions are made
// and shortcuts bound as asked, or every binding refused; records what it was asked to bind and
// plays key presses on a bound shortcut.

#include <string>
#include <vector>

#include "support/fake_desktop/bus_service.hpp"

namespace kelpa::fake_desktop {

struct BoundShortcut {
  std::string session;
  std::string id;
  std::string description;
  std::string preferred_trigger;
};

class FakeShortcutsPortal final : public BusService {
 public:
  enum class Answer { bind, refuse };
  explicit FakeShortcutsPortal(Answer answer = Answer::bind);

  std::vector<BoundShortcut> bound();
  bool wait_for_bound(std::size_t count);
  // The application ids the host registry was told.
  std::vector<std::string> registered_app_ids();
  // The shortcut pressed and let go, as the desktop tells its owner.
  void press(const BoundShortcut& shortcut);

 protected:
  void on_call(const std::string& sender, const std::string& object, const std::string& method,
               GVariant* parameters, GDBusMethodInvocation* invocation) override;
  GVariant* on_property(const std::string& name) override;

 private:
  static std::string request_path(const std::string& sender, GVariant* options);

  Answer answer_;
  std::vector<BoundShortcut> bound_;
  std::vector<std::string> app_ids_;
};

}  // namespace kelpa::fake_desktop
