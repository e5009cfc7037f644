/*
 * Redirects main-window navigations away from the quick bar's page. An in-app "/quick" URL becomes
 * "/focus", and "next" query values that resolve to the quick bar are rewritten to "/focus".
 */
#include "rules/main_window_target.hpp"

#include <algorithm>

#include "rules/in_app_url.hpp"
#include "rules/path_gate.hpp"
#include "util/form_urlencoded.hpp"

namespace kelpa::rules {
namespace {

bool is_quick_bar_page(std::string_view path) { return path == "/quick" || path == "/quick/"; }

}  // namespace

bool is_quick_bar_path(std::string_view text) {
  if (text.empty() || text.front() != '/') return false;
  // Resolved against placeholder_origin(), so only the path the reference resolves to is compared.
  auto url = util::parse_url(text, &placeholder_origin());
  return url && is_quick_bar_page(url->path());
}

std::pair<std::string, std::string> rewrite_next_pair(std::pair<std::string, std::string> pair) {
  if (pair.first == "next" && is_quick_bar_path(pair.second)) return {"next", "/focus"};
  return pair;
}

util::Url main_window_target(const util::Url& url, std::string_view service_origin) {
  if (!is_in_app_url(url, service_origin)) return url;
  if (is_quick_bar_page(url.path())) {
    // A path-only reference keeps the origin and drops query and fragment.
    auto focus = util::parse_url("/focus", &url);
    return focus ? std::move(*focus) : url;
  }
  util::FormPairs pairs = util::parse_form_urlencoded(url.query().value_or(""));
  // Checked first, so a URL without such a pair is returned with its query text untouched rather
  // than re-serialized.
  const bool leads_to_quick_bar = std::ranges::any_of(pairs, [](const auto& pair) {
    return pair.first == "next" && is_quick_bar_path(pair.second);
  });
  if (!leads_to_quick_bar) return url;
  // Every such "next" pair is rewritten, not only the first.
  for (auto& pair : pairs) pair = rewrite_next_pair(std::move(pair));
  util::Url target = url;
  target.set_query(util::serialize_form_urlencoded(pairs));
  return target;
}

}  // namespace kelpa::rules
