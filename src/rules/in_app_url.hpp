#pragma once
// Whether a URL belongs to the web app, that is, to the service's own origin.

#include <string_view>

#include "util/url.hpp"

namespace kelpa::rules {

// True when the URL is http or https and its origin, lower-cased, equals `service_origin`
// byte for byte.
bool is_in_app_url(const util::Url& url, std::string_view service_origin);

}  // namespace kelpa::rules
