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

// Decides a page's request to open a new window. Every request for an in-app page takes the
// next popout number, also when its window then fails to build.
shell::NewWindowAnswer on_new_window_request(app::App& app, const std::string& url,
                                             const shell::PopoutFeatures& features);

}  // namespace kelpa::window
