/*
 * Keeps the definition handed to build_icon, together with the title and the icon rectangle, as
 * state a test reads back. It plays user clicks and menu choices through the definition's
 * handlers. Each build, apply or find call first passes through record, and a failure text set
 * there is returned with the state left alone. The readers return empty values until a definition
 * exists.
 */
#include "support/fake_platform/fake_tray.hpp"

#include <algorithm>
#include <utility>

namespace kelpa::fake_platform {

std::expected<void, std::string> FakeTray::build_icon(platform::TrayDefinition definition) {
  // The id and tooltip are recorded. A later build replaces the whole definition, including its
  // handlers.
  if (auto failure = record("build", {definition.id, definition.tooltip}))
    return std::unexpected(*failure);
  std::lock_guard lock(mutex_);
  definition_ = std::move(definition);
  return {};
}

std::expected<void, std::string> FakeTray::apply_icon(const util::RgbaImage& image,
                                                      const std::string& theme_name) {
  // The image is recorded by its size only, for example "16x16", so tests can check it without
  // comparing pixels.
  if (auto failure =
          record("set_icon", {std::to_string(image.width) + "x" + std::to_string(image.height)})) {
    return std::unexpected(*failure);
  }
  std::lock_guard lock(mutex_);
  definition_->icon = image;
  definition_->icon_theme_name = theme_name;
  return {};
}

std::expected<void, std::string> FakeTray::apply_tooltip(const std::string& text) {
  if (auto failure = record("set_tooltip", {text})) return std::unexpected(*failure);
  std::lock_guard lock(mutex_);
  definition_->tooltip = text;
  return {};
}

std::expected<void, std::string> FakeTray::apply_title(const std::optional<std::string>& title) {
  // An absent title is recorded as "none", which is the same text a title literally named "none"
  // gives.
  if (auto failure = record("set_title", {title.value_or("none")})) {
    return std::unexpected(*failure);
  }
  std::lock_guard lock(mutex_);
  title_ = title;
  return {};
}

std::expected<void, std::string> FakeTray::apply_item_enabled(const std::string& item_id,
                                                              bool enabled) {
  if (auto failure = record("set_item_enabled", {item_id, enabled ? "true" : "false"})) {
    return std::unexpected(*failure);
  }
  std::lock_guard lock(mutex_);
  // Separators are skipped, so only a real item with a matching id is changed. An unknown id fails
  // even though the call was already recorded.
  auto it = std::find_if(definition_->menu.begin(), definition_->menu.end(), [&](const auto& item) {
    return !item.is_separator() && item.id == item_id;
  });
  if (it == definition_->menu.end()) return std::unexpected("the tray menu has no item " + item_id);
  it->enabled = enabled;
  return {};
}

std::expected<shell::ScreenRect, std::string> FakeTray::find_icon_rect() {
  if (auto failure = record("icon_rect", {})) return std::unexpected(*failure);
  std::lock_guard lock(mutex_);
  // The rectangle is whatever set_icon_rect gave last. Without one, this call fails even after
  // build.
  if (!rect_) return std::unexpected(std::string("the desktop doesn't say where the icon is"));
  return *rect_;
}

void FakeTray::set_icon_rect(std::optional<shell::ScreenRect> rect) {
  std::lock_guard lock(mutex_);
  rect_ = std::move(rect);
}

std::string FakeTray::id() const {
  std::lock_guard lock(mutex_);
  return definition_ ? definition_->id : std::string();
}

std::string FakeTray::tooltip() const {
  std::lock_guard lock(mutex_);
  return definition_ ? definition_->tooltip : std::string();
}

std::optional<std::string> FakeTray::title() const {
  std::lock_guard lock(mutex_);
  return title_;
}

util::RgbaImage FakeTray::icon() const {
  std::lock_guard lock(mutex_);
  return definition_ ? definition_->icon : util::RgbaImage{};
}

std::string FakeTray::icon_theme_name() const {
  std::lock_guard lock(mutex_);
  return definition_ ? definition_->icon_theme_name : std::string();
}

std::vector<platform::TrayMenuItem> FakeTray::menu() const {
  std::lock_guard lock(mutex_);
  return definition_ ? definition_->menu : std::vector<platform::TrayMenuItem>{};
}

std::optional<bool> FakeTray::item_enabled(const std::string& item_id) const {
  std::lock_guard lock(mutex_);
  if (!definition_) return std::nullopt;
  for (const auto& item : definition_->menu) {
    if (!item.is_separator() && item.id == item_id) return item.enabled;
  }
  return std::nullopt;
}

bool FakeTray::choose(const std::string& item_id) {
  std::function<void(const std::string&)> handler;
  // item_enabled gives none both for an unknown item and for an unbuilt tray. Comparing with true
  // turns both cases, like a disabled item, into false, so no handler runs.
  if (item_enabled(item_id) != true) return false;
  {
    std::lock_guard lock(mutex_);
    // The handler is copied under the lock and called after it is released, so it may call back
    // into the tray.
    handler = definition_->on_menu;
  }
  if (!handler) return false;
  handler(item_id);
  return true;
}

bool FakeTray::icon_event(const platform::TrayIconEvent& event) {
  std::function<void(const platform::TrayIconEvent&)> handler;
  {
    std::lock_guard lock(mutex_);
    if (!definition_) return false;
    handler = definition_->on_icon;
  }
  if (!handler) return false;
  handler(event);
  return true;
}

bool FakeTray::left_click(const shell::ScreenRect& rect) {
  // Builds a click with the left button going up over rect, then delivers it as icon_event does.
  return icon_event({platform::TrayIconEvent::Kind::click, platform::MouseButton::left,
                     platform::ButtonState::up, rect});
}

}  // namespace kelpa::fake_platform
