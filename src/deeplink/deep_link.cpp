/*
 * Turns "kelpa" links into an `Open` or a `QuickBar` and hands them to the window operations.
 * `on_deep_link_event` checks the whole announced array before it handles any link, and a link
 * that fails a check is dropped without a report.
 */
#include "deeplink/deep_link.hpp"

#include <vector>

#include "rules/path_gate.hpp"
#include "util/json.hpp"

namespace kelpa::deeplink {

std::optional<std::pair<std::string, std::string>> find_path_query(const util::FormPairs& pairs) {
  // The first "path" pair wins, and later pairs of that name are ignored.
  for (const auto& pair : pairs) {
    if (pair.first == "path") return pair;
  }
  return std::nullopt;
}

std::optional<std::string> sanitize_found_path(const std::pair<std::string, std::string>& pair) {
  return rules::sanitize_in_app_path(pair.second);
}

std::optional<DeepLink> parse_deep_link(const util::Url& url) {
  if (url.scheme() != "kelpa") return std::nullopt;
  const std::string path = url.path();
  if (!path.empty() && path != "/") return std::nullopt;
  const auto host = url.host();
  if (!host) return std::nullopt;
  // The quick bar takes no query; any query is ignored.
  if (*host == "quick-bar") return QuickBar{};
  if (*host != "open") return std::nullopt;
  // A missing query is parsed as empty and so finds no path.
  auto found = find_path_query(util::parse_form_urlencoded(url.query().value_or("")));
  if (!found) return std::nullopt;
  auto gated = sanitize_found_path(*found);
  if (!gated) return std::nullopt;
  return Open{std::move(*gated)};
}

void handle_deep_link(app::App& app, const std::string& url) {
  auto parsed = util::parse_url(url);
  if (!parsed) return;
  auto link = parse_deep_link(*parsed);
  if (!link) return;
  if (const auto* open = std::get_if<Open>(&*link)) {
    app.window_operations.open_main_path(open->path);
  } else {
    app.window_operations.open_quick_bar();
  }
}

void on_deep_link_event(app::App& app, const std::string& payload) {
  auto parsed = util::parse_json(payload);
  if (!parsed || !parsed->is_array()) return;
  std::vector<std::string> urls;
  // A single non-string or unparseable element drops the whole batch before any link is opened.
  // Otherwise the links are handled in array order.
  for (const auto& item : *parsed) {
    if (!item.is_string()) return;
    std::string text = item.get<std::string>();
    if (!util::parse_url(text)) return;
    urls.push_back(std::move(text));
  }
  for (const std::string& url : urls) handle_deep_link(app, url);
}

}  // namespace kelpa::deeplink
