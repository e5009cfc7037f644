#pragma once
// The registry of open windows. Windows are looked up by label each time they are needed; a
// window that does not exist is simply absent.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/window.hpp"
#include "shell/window_definition.hpp"

namespace kelpa::shell {

using MenuEventHandler = std::function<void(const std::string& item_id)>;

class Windows {
 public:
  virtual ~Windows() = default;

  // The window with this label, or null.
  virtual std::shared_ptr<Window> get(std::string_view label) = 0;
  virtual std::vector<std::string> labels() = 0;

  // Builds a window (on the UI thread; callers on other threads wait for it). Fails when
  // the label is already taken or the desktop refuses; the text says why.
  virtual std::expected<std::shared_ptr<Window>, std::string> create(
      WindowDefinition definition) = 0;

  // True while a popup of one of the program's web views (a `<select>` list, a context menu)
  // holds the pointer and keyboard: the window it opened from lost the focus to it, but the
  // user did not leave. UI thread. A back end without popups of its own has none open.
  virtual bool popup_holds_input() { return false; }

  // Receives the item id of every application-menu item the user chooses (not the tray's).
  virtual void set_menu_handler(MenuEventHandler handler) = 0;

  // The user agent the web engine sends by itself; empty when it cannot tell.
  virtual std::string engine_user_agent() { return {}; }
};

}  // namespace kelpa::shell
