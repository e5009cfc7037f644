#pragma once
// Pages that ask for a new window: a page of the service opens in an app window "popout-{n}",
// a web, mail or telephone link goes to the system, anything else is dropped.

#include <cstdint>
#include <string>

#include "app/app.hpp"
#include "shell/web_view_hooks.hpp"

namespace kelpa::window {

// "popout-{n}".
std::string popout_label(std::uint64_t n);

// At most this many popouts are open at once.
inline constexpr std::size_t kMaxOpenPopouts = 8;

// Decides a page's request to open a new window. An in-app page opens in a popout only for a
// user gesture that has opened none yet, and while fewer than kMaxOpenPopouts are open; other
// requests are denied without a word. Every request that opens one takes the next popout
// number, also when its window then fails to build.
shell::NewWindowAnswer on_new_window_request(app::App& app, const std::string& url,
                                             const shell::PopoutFeatures& features);

}  // namespace kelpa::window
