#pragma once
// The per-user install tree, $XDG_DATA_HOME/kelpa-timer:
//   versions/<version>/   one unpacked package each
//   current               symlink to versions/<version>, swapped in one rename
//   versions/.standby-<version>-XXXXXX   a whole copy that `current` names for a moment where
//                         the file system can't swap folders
//   install.lock          held while a process installs, prunes or removes versions
// The stable launcher is current/bin/kelpa-timer; desktop entries point there. The root and
// versions/ must be real folders of the user's own that nobody else may write to; the tree
// refuses to work in any other.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

struct InstalledTree {
  std::filesystem::path launcher;  // the stable launcher
  std::string version;             // the package's
  // The higher version `current` named already, when nothing was unpacked.
  std::optional<std::string> newer_kept;
};

// Unpacks the package (`bytes`, already read whole once by read_package) into a fresh private
// folder under versions/ (the same file system), streaming each file to disk, syncs it, puts
// it in place of versions/<version> (whatever was there, a folder or a link, is removed, never
// used) and then points `current` at it. `current` names a whole version at every instant, on
// file systems with plain rename only too: where folders can't be swapped, a reinstall of the
// version `current` names moves `current` to the new copy first (a standby) and settles on a
// copy of it at versions/<version>. Until that nothing the running version uses is touched; on
// failure the fresh folder is removed and the install is as it was. It first mends what a killed
// install left (see mend_install_tree). When `current` points at a higher version already
// (another install won a race, or an older package), nothing is unpacked and `current` stays.
std::expected<InstalledTree, std::string> install_package_tree(const std::filesystem::path& root,
                                                               std::string_view bytes,
                                                               const Manifest& manifest,
                                                               const PackageLimits& limits = {});

// What a killed install may leave, mended: `current` on a standby settles on
// versions/<version> (the standby stays while it is `keep`, the folder this process runs
// from), and a `current` that names no whole version moves to the highest whole one. Skipped
// while another process holds the tree, and where nothing is installed.
void mend_install_tree(const std::filesystem::path& root, std::string_view keep);

// Mends the tree, then removes the version folders other than `current`'s and `keep`, and
// leftovers of interrupted installs. Skipped while another process holds the tree; failures are
// left for the next start.
void prune_versions(const std::filesystem::path& root, std::string_view keep);

// Removes the whole tree (versions, `current`, the lock, the root when nothing else is left
// in it). Gives what stayed: the names of entries of the root that are not the tree's own.
std::expected<std::vector<std::string>, std::string> remove_install_tree(
    const std::filesystem::path& root);

}  // namespace kelpa::updater
