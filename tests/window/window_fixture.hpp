#pragma once
// A TestApp with a data folder, and the popover or main window made on its fake desktop.

#include <chrono>
#include <filesystem>
#include <memory>

#include "app/settings.hpp"
#include "shell/window_labels.hpp"
#include "support/eventually.hpp"
#include "support/temp_folder.hpp"
#include "support/test_app/test_app.hpp"
#include "window/popover.hpp"

namespace kelpa::window {

class WindowFixture {
 public:
  WindowFixture() : t(init(folder)) {}

  testing::TempFolder folder;
  testing::TestApp t;

  std::filesystem::path settings_file() const { return folder.path() / "settings.json"; }
  bool saved() const { return std::filesystem::exists(settings_file()); }
  app::Settings saved_settings() const { return app::load_settings(folder.path()).settings; }
  void forget_file() const { std::filesystem::remove(settings_file()); }
  void change_settings(const std::function<void(app::Settings&)>& change) {
    t.timer->settings.with([&](app::Settings& s) { change(s); });
  }

  // The popover as start-up makes it: hidden, 340 × 560.
  std::shared_ptr<fake_platform::FakeWindow> make_popover() {
    shell::WindowDefinition definition;
    definition.label = shell::kPopoverLabel;
    definition.visible = false;
    definition.focused = false;
    definition.inner_size = shell::LogicalSize{340, 560};
    definition.on_event = [this](shell::Window& w, const shell::WindowEvent& e) {
      return on_popover_window_event(t.app, w, e);
    };
    (void)t.window_registry.create(definition);
    return t.window_registry.window(shell::kPopoverLabel);
  }

  // Waits, in real time with a generous limit, for a task of the run time to finish its work.
  template <class F>
  static bool eventually(F done) {
    return testing::eventually(done, std::chrono::seconds(10));
  }

 private:
  static app::TimerInit init(const testing::TempFolder& folder) {
    app::TimerInit init = testing::default_timer_init();
    init.data_dir = folder.path();
    return init;
  }
};

}  // namespace kelpa::window
