#pragma once
// The one per-user install routine: the updater and the package's installer both use it.
// Reads and checks a package, unpacks it into the versions tree with `current` swapped to
// it, then points the desktop entries at the stable launcher.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "updater/install_tree.hpp"

namespace kelpa::updater {

struct PerUserInstall {
  std::filesystem::path root;  // $XDG_DATA_HOME/kelpa-timer
  std::string target;
  std::string arch;
  // Points the menu launcher, URL handler and open-at-login entry at the launcher; gives the
  // failures, which do not undo the install (the launcher path is stable).
  std::function<void(const std::filesystem::path& launcher)> write_desktop_entries;
};

// `version`: the version the package must hold; none takes the manifest's. Gives the stable
// launcher, and the higher version installed already when nothing changed (the desktop entries
// are then left as they are).
std::expected<InstalledTree, std::string> install_per_user(const PerUserInstall& install,
                                                           std::string_view package_bytes,
                                                           std::optional<std::string_view> version);

}  // namespace kelpa::updater
