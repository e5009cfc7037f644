#pragma once
// The self-update facility of this program on Linux, its per-user install tree, and the
// package installer behind `--install` (the same routine the updater uses).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_config.hpp"
#include "platform/linux/xdg/xdg_launcher_entries.hpp"
#include "updater/update_facility.hpp"

namespace kelpa::startup {

// The names of the entries a per-user install writes.
platform::linux_desktop::LauncherEntryNames launcher_entry_names();

// Where a per-user install keeps what its removal needs.
platform::linux_desktop::InstallRecords install_records();

// Whether this process runs from a per-user install's versions.
bool per_user_install_running();

// Mends what a killed install left in the per-user tree, if there is one (at start, off the UI
// thread).
void mend_per_user_install();

// What desktop entries should start: the stable launcher of a per-user install, else the
// running file itself.
std::filesystem::path launcher_path();

// `args`: the program's own argument list, program first.
std::unique_ptr<updater::UpdateFacility> make_update_facility(const app::AppConfig& config,
                                                              const std::vector<std::string>& args);

// `kelpa-timer --install <package.tar.gz>`: installs the package per user and points the
// desktop entries at it. The exit code.
int install_package_file(const std::filesystem::path& package);

}  // namespace kelpa::startup
