/*
 * Stands in for the program's window operations. Each override appends its name and its arguments,
 * as JSON, to one list under the mutex. The few operations that return something answer from
 * values a test set beforehand. Arguments are recorded by name, with null for an empty optional,
 * so a test can compare calls as plain JSON. Shortcut registration either answers at once, failing
 * only for accelerators given to fail_shortcut, or, after answer_shortcuts_later, parks its
 * callback until answer_shortcut hands it an outcome in arrival order.
 */
#include "support/test_app/fake_window_operations.hpp"

#include <variant>

namespace kelpa::testing {
namespace {

// An engaged optional becomes its value and an empty one becomes JSON null; for example, an empty
// url records {"url": null}.
nlohmann::json optional_json(const auto& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// "anchor" is "tray", "menu" (the tray looked up, chosen in its menu) or "rect" (clicked).
nlohmann::json anchor_json(const app::PopoverAnchor& anchor) {
  // Any anchor other than ByTray, such as a clicked rectangle, records as "rect".
  if (const auto* by_tray = std::get_if<app::ByTray>(&anchor))
    return by_tray->from_menu ? "menu" : "tray";
  return "rect";
}

}  // namespace

void FakeWindowOperations::record(std::string operation, nlohmann::json args) {
  std::lock_guard lock(mutex_);
  calls_.push_back({std::move(operation), std::move(args)});
}

void FakeWindowOperations::show_popover(const app::PopoverAnchor& anchor) {
  record("show_popover", {{"anchor", anchor_json(anchor)}});
}
void FakeWindowOperations::toggle_popover(const shell::ScreenRect&) {
  // Only the call is recorded; the clicked rectangle is dropped.
  record("toggle_popover", nullptr);
}
void FakeWindowOperations::hide() { record("hide", nullptr); }
void FakeWindowOperations::set_popover_shown(bool shown) {
  record("set_popover_shown", {{"shown", shown}});
}
void FakeWindowOperations::set_mini(bool on) { record("set_mini", {{"on", on}}); }

double FakeWindowOperations::resize_window(double height, bool done) {
  record("resize_window", {{"height", height}, {"done", done}});
  // record takes and releases the lock itself, so the answer is read under a second, separate
  // lock. With no answer set, the requested height comes back: asking for 420 gets 420.
  std::lock_guard lock(mutex_);
  return resize_answer_.value_or(height);
}

void FakeWindowOperations::popover_upkeep() { record("popover_upkeep", nullptr); }
void FakeWindowOperations::set_popover_pinned(bool on) {
  record("set_popover_pinned", {{"on", on}});
}
void FakeWindowOperations::open_in_main_window(std::optional<std::string> url) {
  record("open_in_main_window", {{"url", optional_json(url)}});
}
void FakeWindowOperations::open_main_path(std::optional<std::string> path) {
  record("open_main_path", {{"path", optional_json(path)}});
}

std::expected<void, std::string> FakeWindowOperations::open_external_link(const std::string& url) {
  record("open_external_link", {{"url", url}});
  std::lock_guard lock(mutex_);
  // A default-constructed std::expected<void, std::string> holds a value, so every link opens
  // until a test sets a failure.
  return open_external_link_result_;
}

void FakeWindowOperations::register_quick_bar_shortcut(
    const std::string& accelerator, std::function<void(std::expected<void, std::string>)> done) {
  record("register_quick_bar_shortcut", {{"accelerator", accelerator}});
  // Default-constructed, this is a success unless a failing accelerator matches below.
  std::expected<void, std::string> outcome;
  {
    std::lock_guard lock(mutex_);
    if (shortcuts_answer_later_) {
      waiting_shortcuts_.push_back(std::move(done));
      return;
    }
    // Every entry is checked, so when one accelerator was failed twice, the last problem given
    // wins.
    for (const auto& [failing, problem] : failing_shortcuts_)
      if (failing == accelerator) outcome = std::unexpected(problem);
  }
  // The callback runs after the lock is released, because a callback that records or registers
  // again would otherwise lock the non-recursive mutex_ twice.
  done(std::move(outcome));
}

void FakeWindowOperations::answer_shortcuts_later() {
  std::lock_guard lock(mutex_);
  shortcuts_answer_later_ = true;
}

bool FakeWindowOperations::answer_shortcut(std::expected<void, std::string> outcome) {
  std::function<void(std::expected<void, std::string>)> done;
  {
    std::lock_guard lock(mutex_);
    if (waiting_shortcuts_.empty()) return false;
    // The front is the oldest registration, so waiting callbacks get their outcomes first in,
    // first out.
    done = std::move(waiting_shortcuts_.front());
    waiting_shortcuts_.erase(waiting_shortcuts_.begin());
  }
  // This also runs outside the lock, for the same reason as in register_quick_bar_shortcut.
  done(std::move(outcome));
  return true;
}

std::expected<void, std::string> FakeWindowOperations::build_quick_bar() {
  record("build_quick_bar", nullptr);
  std::lock_guard lock(mutex_);
  return build_quick_bar_result_;
}

void FakeWindowOperations::open_quick_bar() { record("open_quick_bar", nullptr); }

void FakeWindowOperations::resize_or_show_quick_bar(std::optional<double> height) {
  record("resize_or_show_quick_bar", {{"height", optional_json(height)}});
}
void FakeWindowOperations::hide_quick_bar(std::optional<std::string> open) {
  record("hide_quick_bar", {{"open", optional_json(open)}});
}
void FakeWindowOperations::handle_deep_link(const std::string& url) {
  record("handle_deep_link", {{"url", url}});
}

std::vector<WindowCall> FakeWindowOperations::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<WindowCall> FakeWindowOperations::calls_of(const std::string& operation) const {
  std::lock_guard lock(mutex_);
  std::vector<WindowCall> out;
  for (const auto& c : calls_)
    if (c.operation == operation) out.push_back(c);
  return out;
}

void FakeWindowOperations::clear() {
  std::lock_guard lock(mutex_);
  // Only the recorded calls go; set answers, failing accelerators and waiting registrations stay.
  calls_.clear();
}

void FakeWindowOperations::set_resize_answer(std::optional<double> height) {
  std::lock_guard lock(mutex_);
  resize_answer_ = height;
}
void FakeWindowOperations::set_open_external_link_result(std::expected<void, std::string> result) {
  std::lock_guard lock(mutex_);
  open_external_link_result_ = std::move(result);
}
void FakeWindowOperations::fail_shortcut(const std::string& accelerator, std::string problem) {
  std::lock_guard lock(mutex_);
  failing_shortcuts_.emplace_back(accelerator, std::move(problem));
}
void FakeWindowOperations::set_build_quick_bar_result(std::expected<void, std::string> result) {
  std::lock_guard lock(mutex_);
  build_quick_bar_result_ = std::move(result);
}

}  // namespace kelpa::testing
