#pragma once
// The commands that change preferences, open links and pages, and the open-at-login rewrite.

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "app/app.hpp"

namespace kelpa::commands {

inline constexpr std::string_view kNotKelpaLink = "That link isn't Kelpa's.";
inline constexpr std::string_view kNotKelpaPage = "That page isn't Kelpa's.";
inline constexpr std::string_view kNoticesFile = "third-party-notices.txt";

void set_pinned(app::App& app, bool on);
void set_notifications(app::App& app, bool on);
std::expected<void, std::string> set_autostart(app::App& app, bool on);
// Gives `answer` the accelerator now in use, or the registration's problem text, once the
// desktop answered the registration.
void set_shortcut(app::App& app, const std::optional<std::string>& accelerator,
                  std::function<void(std::expected<std::string, std::string>)> answer);
// Waits for the stored sign-in; run it off the UI thread.
std::expected<void, std::string> open_link(app::App& app, const std::string& url);
std::expected<void, std::string> open_notices(app::App& app);
std::expected<void, std::string> show_main(app::App& app, const std::string& path);
void timer_changed(app::App& app);

// Start-up, once: rewrites an enabled open-at-login entry with this build's arguments, in
// place, and remembers that it did ("autostartArgs").
void sync_open_at_login(app::App& app);

}  // namespace kelpa::commands
