#pragma once
// System-wide shortcuts through the desktop's shortcut service (the GlobalShortcuts portal on the
// session bus), which catches keys whatever window has the focus, native Wayland ones included.
// The desktop answers a registration later, often after asking the user, and may let the user
// pick other keys than the ones asked for. It knows the program by the session's token, which
// is the same from run to run, so that it asks once and remembers.

#include <gio/gio.h>

#include <chrono>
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

// The session token the desktop knows the program by: the application id in the characters a
// token may hold ("work.kelpa.timer" -> "work_kelpa_timer").
std::string portal_session_token(std::string_view app_id);

// How long the desktop may take to answer a registration before it counts as failed; the user
// may be asked first.
inline constexpr std::chrono::milliseconds kPortalAnswerLimit = std::chrono::seconds(60);

class PortalShortcuts final : public GlobalShortcuts {
 public:
  // `bus`: the session bus; `description`: what the desktop shows beside the shortcut;
  // `session_token`: the same for every session of every run; `answer_limit`: how long each
  // registration waits for the desktop, counted from its own call.
  PortalShortcuts(GDBusConnection* bus, std::string description, std::string session_token,
                  std::chrono::milliseconds answer_limit = kPortalAnswerLimit);
  ~PortalShortcuts() override;

  // On the UI thread. A text that is no accelerator fails at once; the desktop's answer comes
  // later, or "gave no answer" at the limit. A new session waits until the one before it is
  // closed, as both bear one token; the one before it answers that it was superseded.
  void register_accelerator(const std::string& accelerator,
                            std::function<void(const KeyEvent& key)> action,
                            std::function<void(BindingOutcome outcome)> done) override;
  // Closes the current session: its shortcut goes, and its late answers are ignored.
  std::expected<void, std::string> unregister_all() override;

  struct Binding;

 private:
  GDBusConnection* bus_;
  std::string description_;
  std::string session_token_;
  std::chrono::milliseconds answer_limit_;
  std::uint64_t next_request_ = 0;
  std::shared_ptr<Binding> current_;  // UI thread only
  // The latest binding, closed or not: the next one waits until its session is gone.
  std::shared_ptr<Binding> last_;
};

}  // namespace kelpa::platform::linux_desktop
