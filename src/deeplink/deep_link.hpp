#pragma once
// Links of the program's scheme "kelpa": "kelpa://open?path={in-app path}" opens a page of the
// service in the main window, "kelpa://quick-bar" shows the quick bar. Every other link is
// ignored without a word.

#include <optional>
#include <string>
#include <variant>

#include "app/app.hpp"
#include "util/url.hpp"

namespace kelpa::deeplink {

struct Open {
  std::string path;  // an in-app path the gate accepted
  bool operator==(const Open&) const = default;
};
struct QuickBar {
  bool operator==(const QuickBar&) const = default;
};
using DeepLink = std::variant<Open, QuickBar>;

std::optional<DeepLink> parse_deep_link(const util::Url& url);

// The first query pair named "path", decoded.
std::optional<std::pair<std::string, std::string>> find_path_query(const util::FormPairs& pairs);

// The pair's value through the path gate.
std::optional<std::string> sanitize_found_path(const std::pair<std::string, std::string>& pair);

// Opens what the link asks for; anything that is no deep link changes nothing.
void handle_deep_link(app::App& app, const std::string& url);

// The deep-link facility's announcement of new links: a JSON array of absolute URLs, handled in
// order. A payload with any element that is not such a URL is ignored whole.
void on_deep_link_event(app::App& app, const std::string& payload);

}  // namespace kelpa::deeplink
