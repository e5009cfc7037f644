/*
 * Holds the checks that every tray back end shares. build runs once, and only with a picture whose
 * byte count matches its size. Each later call is refused until a build has succeeded, then passes
 * straight to the back end's protected hook.
 */
#include "platform/tray.hpp"

#include <utility>

namespace kelpa::platform {
namespace {

constexpr const char* kNotBuilt = "the tray icon isn't built";

bool pixels_match(const util::RgbaImage& image) {
  // Four bytes per RGBA pixel; width is widened to size_t first so the whole product is taken in
  // size_t. A 32×32 icon needs 4096 bytes.
  return image.pixels.size() == std::size_t{image.width} * image.height * 4;
}

}  // namespace

std::expected<void, std::string> Tray::build(TrayDefinition definition) {
  if (built_) return std::unexpected(std::string("the tray icon is built already"));
  if (!pixels_match(definition.icon))
    return std::unexpected(std::string("the icon's pixels don't match its size"));
  auto built = build_icon(std::move(definition));
  // Set only on success, so a failed build can be tried again.
  if (built) built_ = true;
  return built;
}

std::expected<void, std::string> Tray::set_icon(const util::RgbaImage& image,
                                                const std::string& theme_name) {
  if (!built_) return std::unexpected(std::string(kNotBuilt));
  if (!pixels_match(image))
    return std::unexpected(std::string("the icon's pixels don't match its size"));
  return apply_icon(image, theme_name);
}

std::expected<void, std::string> Tray::set_tooltip(const std::string& text) {
  if (!built_) return std::unexpected(std::string(kNotBuilt));
  return apply_tooltip(text);
}

std::expected<void, std::string> Tray::set_title(const std::optional<std::string>& title) {
  if (!built_) return std::unexpected(std::string(kNotBuilt));
  return apply_title(title);
}

std::expected<void, std::string> Tray::set_item_enabled(const std::string& item_id, bool enabled) {
  if (!built_) return std::unexpected(std::string(kNotBuilt));
  return apply_item_enabled(item_id, enabled);
}

std::expected<shell::ScreenRect, std::string> Tray::icon_rect() {
  if (!built_) return std::unexpected(std::string(kNotBuilt));
  return find_icon_rect();
}

}  // namespace kelpa::platform
