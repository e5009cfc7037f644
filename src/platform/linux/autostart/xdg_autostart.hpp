#pragma once
// Open at login: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/<identifier>.desktop.

#include <filesystem>
#include <string>

#include "platform/autostart.hpp"

namespace kelpa::platform::linux_desktop {

// Seconds the session waits before starting us, so that its tray host is up first.
inline constexpr int kAutostartDelaySeconds = 5;

class XdgAutostart final : public Autostart {
 public:
  XdgAutostart(std::filesystem::path config_home, std::string identifier, std::string name,
               std::filesystem::path executable);

  // Rewrites the entry in one rename, so a failed write keeps the old one.
  std::expected<void, std::string> enable(const std::vector<std::string>& args) override;
  std::expected<void, std::string> disable() override;
  std::expected<bool, std::string> is_enabled() override;

  std::filesystem::path entry_path() const;
  std::string entry_text(const std::vector<std::string>& args) const;

 private:
  std::filesystem::path config_home_;
  std::string identifier_;
  std::string name_;
  std::filesystem::path executable_;
};

}  // namespace kelpa::platform::linux_desktop
