// links: kelpa_deeplink kelpa_platform_linux kelpa_fuzz_fakes kelpa_rules kelpa_app
// sources: src/startup/command_line.cpp
// A later launch as the running instance meets it: the arguments (NUL-separated, the program
// first) are read as the program reads its own, and only a launch that runs the program goes
// on, through the hand-over and its links through the deep-link facility's announcement into
// the running App. An input starting with '[' is an announcement's payload itself. What runs
// holds "--autostart", links, all of which are announced, and arguments it passed over, each
// said once; the hand-over gives
// back the arguments it was given (when they are UTF-8), the announcement carries the links in
// order, and a payload opens, in its order, exactly the deep links it holds, or nothing when
// any element is not a URL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/start_plan.hpp"
#include "deeplink/deep_link.hpp"
#include "fresh_app.hpp"
#include "platform/linux/deep_links/xdg_deep_links.hpp"
#include "platform/linux/single_instance/unix_single_instance.hpp"
#include "require.hpp"
#include "rules/path_gate.hpp"
#include "startup/command_line.hpp"
#include "util/json.hpp"
#include "util/unicode.hpp"
#include "util/url.hpp"

namespace {

namespace ld = kelpa::platform::linux_desktop;
using kelpa::testing::WindowCall;

using kelpa::fuzz::require;

// The window calls `payload` must make, worked out link by link.
std::vector<WindowCall> expected_calls(const std::string& payload) {
  auto parsed = kelpa::util::parse_json(payload);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<WindowCall> calls;
  for (const auto& item : *parsed) {
    if (!item.is_string()) return {};
    auto url = kelpa::util::parse_url(item.get<std::string>());
    if (!url) return {};
    auto link = kelpa::deeplink::parse_deep_link(*url);
    if (!link) continue;
    if (const auto* open = std::get_if<kelpa::deeplink::Open>(&*link)) {
      require(kelpa::rules::sanitize_in_app_path(open->path) == open->path);
      calls.push_back({"open_main_path", {{"path", open->path}}});
    } else {
      calls.push_back({"open_quick_bar", nullptr});
    }
  }
  return calls;
}

void check_payload(const std::string& payload) {
  kelpa::fuzz::FreshApp t;
  kelpa::deeplink::on_deep_link_event(t.app, payload);
  require(t.window_operations().calls() == expected_calls(payload));
}

// A link of the program's own scheme, whatever the case of "kelpa".
bool is_kelpa_link(std::string_view arg) {
  constexpr std::string_view scheme = "kelpa:";
  if (arg.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    const char c =
        arg[i] >= 'A' && arg[i] <= 'Z' ? static_cast<char>(arg[i] + ('a' - 'A')) : arg[i];
    if (c != scheme[i]) return false;
  }
  return true;
}

bool all_utf8(const std::vector<std::string>& texts) {
  for (const auto& text : texts)
    if (kelpa::util::decode_utf8_lossy(text) != text) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.starts_with('[')) {
    check_payload(std::string(input));
    return 0;
  }
  std::vector<std::string> args{"kelpa-timer"};
  for (std::size_t start = 0; !input.empty() && start <= input.size();) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    args.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  auto options = kelpa::startup::read_command_line(args);
  if (!options) {
    require(!options.error().empty());
    return 0;
  }
  if (options->request == kelpa::startup::LaunchRequest::install)
    require(options->package && !options->package->empty());
  // Help, version, install and uninstall are answered by this process alone.
  if (options->request != kelpa::startup::LaunchRequest::run) return 0;
  std::vector<std::string> link_args;
  std::size_t passed_over = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == kelpa::app::kAutostartArgument) continue;
    if (is_kelpa_link(args[i])) {
      link_args.push_back(args[i]);
    } else {
      ++passed_over;
    }
  }
  require(options->ignored.size() == passed_over);

  auto handed = ld::read_hand_over(ld::hand_over_message(args, "/home/user"));
  require(handed.has_value() && handed->first.size() == args.size());
  if (all_utf8(args)) require(handed->first == args);

  ld::XdgDeepLinks links("/nonexistent", "work.kelpa.timer", "Kelpa Timer", "/usr/bin/kelpa-timer",
                         {"kelpa"}, handed->first);
  std::vector<std::string> payloads;
  links.set_new_url_handler([&](const std::string& payload) { payloads.push_back(payload); });
  links.announce_from_arguments(handed->first);
  const auto found = links.links_among(handed->first);
  if (all_utf8(args)) require(found == link_args);
  require(payloads.size() == (found.empty() ? 0u : 1u));
  if (payloads.empty()) return 0;
  auto announced = kelpa::util::parse_json(payloads[0]);
  require(announced && announced->is_array() && announced->size() == found.size());
  if (all_utf8(found)) require(*announced == nlohmann::json(found));
  check_payload(payloads[0]);
  return 0;
}
