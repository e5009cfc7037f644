// links: kelpa_rules
// Any bytes through the path gate and the navigation rules. What the gate accepts is a fixed
// point of the gate, stays on the service origin when appended to it, and is never a sign-in
// path; no URL makes the rules fail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rules/frame_origins.hpp"
#include "rules/in_app_url.hpp"
#include "rules/main_window_target.hpp"
#include "rules/navigation.hpp"
#include "rules/path_gate.hpp"

namespace {
constexpr std::string_view kOrigin = "https://kelpa.work";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto path = kelpa::rules::sanitize_in_app_path(text)) {
    if (path->empty() || path->front() != '/' || path->starts_with("//")) std::abort();
    if (kelpa::rules::sanitize_in_app_path(*path) != *path) std::abort();
    auto joined = kelpa::util::parse_url(std::string(kOrigin) + *path);
    if (!joined || !kelpa::rules::is_in_app_url(*joined, kOrigin)) std::abort();
    if (kelpa::rules::is_sign_in_path(joined->path())) std::abort();
  }
  (void)kelpa::rules::is_quick_bar_path(text);
  if (auto url = kelpa::util::parse_url(text)) {
    const kelpa::rules::NavigationContext context{
        .base = kOrigin,
        .frame_origins = kelpa::rules::load_frame_origins(),
        .page_path = "/admin/billing",
        .page_in_app = true,
        .sign_in_callback = "http://127.0.0.1:4711/callback",
        .hand_off_code = "code"};
    (void)kelpa::rules::classify_navigation(*url, context);
    (void)kelpa::rules::main_window_target(*url, kOrigin);
    (void)kelpa::rules::next_target_path(*url);
  }
  return 0;
}
