/*
 * Implements the program's window-operations interface by forwarding each call, with the attached
 * App, to the free routine of the same name. Those routines live in the popover, quick-bar,
 * main-window and deep-link code. The object holds only the App pointer, so attach must run before
 * any operation.
 */
#include "window/desktop_windows.hpp"

#include "deeplink/deep_link.hpp"
#include "window/main_window.hpp"
#include "window/popover.hpp"
#include "window/quick_bar.hpp"

namespace kelpa::window {

void DesktopWindows::show_popover(const app::PopoverAnchor& anchor) {
  window::show_popover(*app_, anchor);
}

void DesktopWindows::toggle_popover(const shell::ScreenRect& clicked) {
  window::toggle_popover(*app_, clicked);
}

void DesktopWindows::hide() { window::hide(*app_); }

void DesktopWindows::set_popover_shown(bool shown) { window::set_popover_shown(*app_, shown); }

void DesktopWindows::set_mini(bool on) { window::set_mini(*app_, on); }

// The routine's returned height is passed back unchanged.
double DesktopWindows::resize_window(double height, bool done) {
  return window::resize_window(*app_, height, done);
}

void DesktopWindows::popover_upkeep() { window::popover_upkeep(*app_); }

void DesktopWindows::set_popover_pinned(bool on) { window::set_popover_pinned(*app_, on); }

void DesktopWindows::open_in_main_window(std::optional<std::string> url) {
  window::open_in_main_window(*app_, std::move(url));
}

void DesktopWindows::open_main_path(std::optional<std::string> path) {
  window::open_main_path(*app_, std::move(path));
}

std::expected<void, std::string> DesktopWindows::open_external_link(const std::string& url) {
  return window::open_external_link(*app_, url);
}

// `done` is moved through, so the routine decides when the registration's result is reported.
void DesktopWindows::register_quick_bar_shortcut(
    const std::string& accelerator, std::function<void(std::expected<void, std::string>)> done) {
  window::register_quick_bar_shortcut(*app_, accelerator, std::move(done));
}

// Whatever the routine yields on success is discarded; only its error text crosses the interface.
std::expected<void, std::string> DesktopWindows::build_quick_bar() {
  auto built = window::build_quick_bar(*app_);
  if (!built) return std::unexpected(built.error());
  return {};
}

void DesktopWindows::open_quick_bar() { window::open_quick_bar(*app_); }

void DesktopWindows::resize_or_show_quick_bar(std::optional<double> height) {
  window::resize_or_show_quick_bar(*app_, height);
}

void DesktopWindows::hide_quick_bar(std::optional<std::string> open) {
  window::hide_quick_bar(*app_, std::move(open));
}

// This one goes to deeplink::handle_deep_link, not to a routine in this namespace.
void DesktopWindows::handle_deep_link(const std::string& url) {
  deeplink::handle_deep_link(*app_, url);
}

}  // namespace kelpa::window
