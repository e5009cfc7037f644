#pragma once
// Which service origin a run talks to, and the client name the service shows for this device.

#include <optional>
#include <string>
#include <string_view>

namespace kelpa::api {

#ifndef KELPA_DEFAULT_BASE_URL
#define KELPA_DEFAULT_BASE_URL "https://kelpa.work"
#endif

// The service origin built into the program; the update endpoint uses the same origin.
inline constexpr std::string_view kDefaultBaseUrl = KELPA_DEFAULT_BASE_URL;

// The origin this run talks to: KELPA_URL when it is https, or http on localhost or
// 127.0.0.1, reduced to its lower-case origin; otherwise `fallback`.
std::string service_base_url(std::optional<std::string_view> value,
                             std::string_view fallback = kDefaultBaseUrl);

// True when `origin` is exactly what service_base_url would make of it (a stored
// sign-in names its server this way).
bool is_accepted_origin(std::string_view origin);

// "Kelpa Timer on {name}", the client name shown at the service.
std::string device_client_name(std::string_view host_name);

}  // namespace kelpa::api
