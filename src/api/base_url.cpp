/*
 * Turns a configured service address into an accepted lower-case origin, and builds the client
 * name shown for this device. accepted_origin is the single check behind both service_base_url and
 * is_accepted_origin: https on any host, or http only on localhost or 127.0.0.1.
 */
#include "api/base_url.hpp"

#include <algorithm>
#include <cctype>

#include "util/unicode.hpp"
#include "util/url.hpp"

namespace kelpa::api {

namespace {

std::optional<std::string> accepted_origin(std::string_view value) {
  auto url = util::parse_url(value);
  if (!url) {
    return std::nullopt;
  }
  const bool accepted =
      url->scheme() == "https" ||
      (url->scheme() == "http" && (url->host() == std::optional<std::string>("localhost") ||
                                   url->host() == std::optional<std::string>("127.0.0.1")));
  if (!accepted) {
    return std::nullopt;
  }
  std::string origin = url->origin();
  // Lower-casing the whole origin means a stored origin written with capitals never passes
  // is_accepted_origin, which compares exactly.
  std::ranges::transform(origin, origin.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return origin;
}

bool strip_suffix(std::string& text, std::string_view suffix) {
  if (text.size() >= suffix.size() &&
      std::string_view(text).substr(text.size() - suffix.size()) == suffix) {
    text.resize(text.size() - suffix.size());
    return true;
  }
  return false;
}

}  // namespace

std::string service_base_url(std::optional<std::string_view> value, std::string_view fallback) {
  // A value that is not valid UTF-8 counts as unset.
  if (!value || util::decode_utf8_lossy(*value) != *value) {
    return std::string(fallback);
  }
  // Trimming comes before parsing, so surrounding whitespace is tolerated, and any rejected URL
  // yields `fallback` rather than an error.
  return accepted_origin(util::trim_white_space(*value)).value_or(std::string(fallback));
}

bool is_accepted_origin(std::string_view origin) {
  auto accepted = accepted_origin(origin);
  // Exact equality rejects any text that the reduction would change, such as a path, a trailing
  // slash or capitals.
  return accepted && *accepted == origin;
}

std::string device_client_name(std::string_view host_name) {
  const std::string decoded = util::decode_utf8_lossy(host_name);
  std::string name(util::trim_white_space(decoded));
  // The loops also strip repeated suffixes, and ".local" goes before ".lan": "box.lan.local"
  // becomes "box", while "box.local.lan" becomes "box.local".
  while (strip_suffix(name, ".local")) {
  }
  while (strip_suffix(name, ".lan")) {
  }
  // A host name made only of whitespace or suffixes, such as ".local", gets the name with no host.
  if (name.empty()) {
    return "Kelpa Timer";
  }
  return util::cut_to_scalars("Kelpa Timer on " + name, 100);
}

}  // namespace kelpa::api
