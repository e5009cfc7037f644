#pragma once
// org.freedesktop.portal.Desktop with GlobalShortcuts (and the host registry): sessions are made
// and shortcuts bound as asked, or every binding answered as a foreign or unwilling desktop
// answers; records what it was asked to bind and plays key presses on a bound shortcut. Like the
// real portal it refuses a session whose path (caller and token) is still open.

#include <map>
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
  enum class Answer {
    bind,
    bind_nothing,  // answers success with no shortcut bound
    fail,          // the call itself fails, as a back end that can't serve it
    refuse,        // answers with the portal's "other error"
    user_refuses,  // answers that the user turned it down
    silent,        // takes the request and never answers it, as a back end that hangs
  };
  explicit FakeShortcutsPortal(Answer answer = Answer::bind);
  // Stops serving before its own members go: a call served meanwhile would find them gone.
  ~FakeShortcutsPortal() override;

  std::vector<BoundShortcut> bound();
  bool wait_for_bound(std::size_t count);
  // The session tokens asked for, in order, and the number of BindShortcuts calls.
  std::vector<std::string> session_tokens();
  std::size_t binds();
  bool wait_for_binds(std::size_t count);
  // The application ids the host registry was told.
  std::vector<std::string> registered_app_ids();
  // The shortcut pressed and let go, as the desktop tells its owner; `token` is the activation
  // token that comes with it (none when empty).
  void press(const BoundShortcut& shortcut, const std::string& token = "");

 protected:
  void on_call(const std::string& sender, const std::string& object, const std::string& method,
               GVariant* parameters, GDBusMethodInvocation* invocation) override;
  GVariant* on_property(const std::string& name) override;

 private:
  static std::string request_path(const std::string& sender, GVariant* options);

  Answer answer_;
  std::vector<BoundShortcut> bound_;
  std::vector<std::string> app_ids_;
  std::vector<std::string> session_tokens_;
  std::size_t binds_ = 0;
  std::map<std::string, guint> open_sessions_;  // service thread only
};

}  // namespace kelpa::fake_desktop
