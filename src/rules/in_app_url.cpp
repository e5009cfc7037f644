/*
 * Matches http and https URLs whose lower-cased origin equals the service origin. The service
 * origin itself is not lower-cased, so callers must pass it lower-case.
 */
#include "rules/in_app_url.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace kelpa::rules {

bool is_in_app_url(const util::Url& url, std::string_view service_origin) {
  if (url.scheme() != "http" && url.scheme() != "https") {
    return false;
  }
  std::string origin = url.origin();
  std::ranges::transform(origin, origin.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return origin == service_origin;
}

}  // namespace kelpa::rules
