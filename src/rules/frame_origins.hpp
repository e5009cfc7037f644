#pragma once
// Outside services that may load inside the web views (payment, documents): the compiled-in
// "frame-origins.json".

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/url.hpp"

namespace kelpa::rules {

// The patterns of "frame-origins.json", read once; a file that does not read stops the program.
std::span<const std::string> load_frame_origins();

// The patterns of a "frame-origins.json" text, or the reader's error.
std::expected<std::vector<std::string>, std::string> read_frame_origins(std::string_view json);

// True when a pattern matches the URL's origin: an exact https origin, or "https://*.{domain}"
// for every https host below that domain on the default port (the bare domain not included).
bool is_frame_origin(const util::Url& url, std::span<const std::string> patterns);

}  // namespace kelpa::rules
