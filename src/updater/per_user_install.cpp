/*
 * Installs a package for one user: reads and checks it in memory, checks its manifest against the
 * install's target, arch and wanted version, then unpacks it with `current` swapped and, unless a
 * higher installed version was kept, rewrites the desktop entries.
 */
#include "updater/per_user_install.hpp"

#include "updater/install_tree.hpp"
#include "updater/package_reader.hpp"

namespace kelpa::updater {

std::expected<InstalledTree, std::string> install_per_user(
    const PerUserInstall& install, std::string_view package_bytes,
    std::optional<std::string_view> version) {
  auto package = read_package(package_bytes);
  if (!package) return std::unexpected(package.error());
  std::string want = version ? std::string(*version) : package->manifest.version;
  if (auto fits = check_manifest(package->manifest, install.target, install.arch, want); !fits) {
    return std::unexpected(fits.error());
  }
  // Read whole once before anything is written; the install reads it again, streaming to disk.
  auto installed = install_package_tree(install.root, package_bytes, package->manifest);
  if (!installed) return std::unexpected(installed.error());
  // An empty callback skips the desktop entries.
  if (!installed->newer_kept && install.write_desktop_entries)
    install.write_desktop_entries(installed->launcher);
  return installed;
}

}  // namespace kelpa::updater
