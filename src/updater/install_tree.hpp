#pragma once
// The per-user install tree, $XDG_DATA_HOME/kelpa-timer:
//   versions/<version>/   one unpacked package each
//   current               symlink to versions/<version>, swapped in one rename
// The stable launcher is current/bin/kelpa-timer; desktop entries point there.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "updater/package_reader.hpp"

namespace kelpa::updater {

// <data home>/kelpa-timer
std::filesystem::path per_user_root(const std::filesystem::path& data_home);

// <root>/current/bin/kelpa-timer
std::filesystem::path stable_launcher(const std::filesystem::path& root);

// The version folder name when `executable` is <root>/versions/<v>/bin/kelpa-timer (both
// compared once resolved); none for any other copy of the program (a system install, a build
// tree).
std::optional<std::string> per_user_version(const std::filesystem::path& root,
                                            const std::filesystem::path& executable);

// The path desktop entries should start: the stable launcher for a per-user install, else the
// executable itself.
std::filesystem::path launcher_for(const std::filesystem::path& root,
                                   const std::filesystem::path& executable);

// Unpacks the package into a private temporary folder under versions/ (the same file system),
// syncs it, renames it to versions/<version> and then swaps `current` to it. Until that swap
// nothing the running version uses is touched; on failure the temporary folder is removed and
// the install is as it was. A version that is already unpacked whole is kept, so installing
// it again only points `current` at it. Gives the stable launcher.
std::expected<std::filesystem::path, std::string> install_package_tree(
    const std::filesystem::path& root, const Package& package);

// Removes the version folders other than `current`'s and `keep`, and leftovers of
// interrupted installs. Failures are left for the next start.
void prune_versions(const std::filesystem::path& root, std::string_view keep);

}  // namespace kelpa::updater
