#pragma once
// The window work of the core, as far as this build has it: the popover shown, hidden,
// toggled, sized and pinned; the main window opened at an address; the quick bar. Popouts
// are not built yet.

#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/window_operations.hpp"
#include "shell/window_spec.hpp"
#include "window/quick_bar.hpp"

namespace kelpa::startup {

inline constexpr double kPopoverWidth = 340;

class DesktopWindowOperations final : public app::WindowOperations {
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
  std::expected<void, std::string> register_quick_bar_shortcut(
      const std::string& accelerator) override;
  std::expected<void, std::string> build_quick_bar() override;
  void resize_or_show_quick_bar(std::optional<double> height) override;
  void hide_quick_bar(std::optional<std::string> open) override;
  void handle_deep_link(const std::string& url) override;

  // The popover's window handler: a close request hides it, a lost focus is remembered.
  shell::CloseDecision on_popover_window_event(shell::Window& window,
                                               const shell::WindowEvent& event);

 private:
  void show_main(const std::string& url);
  double popover_height(bool mini) const;

  app::App* app_ = nullptr;
};

// The popover definition applied to a window: transparent, no shadow, `height` high, its
// own pages only, no drops.
shell::WindowSpec popover_window_spec(const app::WindowConfig& config, double height);

}  // namespace kelpa::startup
