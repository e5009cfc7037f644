#pragma once
// Keeps the quick bar's page out of the main window.

#include <string>
#include <string_view>
#include <utility>

#include "util/url.hpp"

namespace kelpa::rules {

// True when `text` is a path that resolves to the quick bar's page ("/quick" or "/quick/").
bool is_quick_bar_path(std::string_view text);

// A "next" pair that leads to the quick bar leads to "/focus" instead; any other pair stays.
std::pair<std::string, std::string> rewrite_next_pair(std::pair<std::string, std::string> pair);

// Where the main window goes for `url`: an in-app "/quick" becomes "/focus", an in-app "next"
// that leads to the quick bar becomes "/focus"; everything else is a copy of `url`.
util::Url main_window_target(const util::Url& url, std::string_view service_origin);

}  // namespace kelpa::rules
