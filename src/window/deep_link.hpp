#pragma once
// Deep links of the scheme "kelpa".

#include <string>

#include "app/app.hpp"

namespace kelpa::window {

// Opens what a "kelpa:" link names; anything else, and any path the gate refuses, is ignored.
void handle_deep_link(app::App& app, const std::string& url);

}  // namespace kelpa::window
