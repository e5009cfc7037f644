#pragma once
// Records every window operation with its arguments; answers what the test set up.

#include <expected>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/window_operations.hpp"

namespace kelpa::testing {

struct WindowCall {
  std::string operation;  // the operation's name, e.g. "show_popover"
  nlohmann::json args;    // its arguments by name; null when it takes none
  bool operator==(const WindowCall&) const = default;
};

class FakeWindowOperations final : public app::WindowOperations {
 public:
  void show_popover(const app::PopoverAnchor& anchor) override;
  void toggle_popover(const shell::ScreenRect& clicked) override;
  void hide() override;
  void set_popover_shown(bool shown) override;
  void set_mini(bool on) override;
  double resize_window(double height, bool done) override;
  void popover_upkeep() override;
  void set_popover_pinned(bool on) override;
  void open_in_main_window(std::optional<std::string> url) override;
  void open_main_path(std::optional<std::string> path) override;
  std::expected<void, std::string> open_external_link(const std::string& url) override;
  void register_quick_bar_shortcut(
      const std::string& accelerator,
      std::function<void(std::expected<void, std::string>)> done) override;
  std::expected<void, std::string> build_quick_bar() override;
  void open_quick_bar() override;
  void resize_or_show_quick_bar(std::optional<double> height) override;
  void hide_quick_bar(std::optional<std::string> open) override;
  void handle_deep_link(const std::string& url) override;

  std::vector<WindowCall> calls() const;
  // The calls of one operation, in order.
  std::vector<WindowCall> calls_of(const std::string& operation) const;
  void clear();

  // Answers; by default every operation succeeds and resize_window answers the request.
  void set_resize_answer(std::optional<double> height);
  void set_open_external_link_result(std::expected<void, std::string> result);
  // Failures by accelerator; any other accelerator registers.
  void fail_shortcut(const std::string& accelerator, std::string problem);
  // From now on registrations wait for answer_shortcut, as where the desktop answers later.
  void answer_shortcuts_later();
  // Gives the oldest registration still waiting its outcome; false when none waits.
  bool answer_shortcut(std::expected<void, std::string> outcome);
  void set_build_quick_bar_result(std::expected<void, std::string> result);

 private:
  void record(std::string operation, nlohmann::json args);

  mutable std::mutex mutex_;
  std::vector<WindowCall> calls_;
  std::optional<double> resize_answer_;
  std::expected<void, std::string> open_external_link_result_;
  std::vector<std::pair<std::string, std::string>> failing_shortcuts_;
  bool shortcuts_answer_later_ = false;
  std::vector<std::function<void(std::expected<void, std::string>)>> waiting_shortcuts_;
  std::expected<void, std::string> build_quick_bar_result_;
};

}  // namespace kelpa::testing
