#pragma once
// The HTML pages the fake service serves in place of the web app's.

#include <string>
#include <string_view>

#include "support/fake_service/form.hpp"

namespace kelpa::fake_service {

// A small page standing in for one of the web app's pages.
std::string stub_page(std::string_view title, std::string_view text);

// The page "/quick" of the quick bar, with a `<select>`.
std::string quick_bar_page();

// The demo authorize page: one button that sends the same authorize request back with consent=demo.
std::string demo_consent_page(const Pairs& query);

}  // namespace kelpa::fake_service
