#pragma once
// The window operations of the program: each one hands over to the routine of its window.

#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/window_operations.hpp"

namespace kelpa::window {

class DesktopWindows final : public app::WindowOperations {
 public:
  // Before any operation runs: the App these operations serve.
  void attach(app::App& app) { app_ = &app; }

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

 private:
  app::App* app_ = nullptr;
};

}  // namespace kelpa::window
