/*
 * Describes the per-user install that both the updater and `--install` use: the root under the
 * data home, the platform and architecture, and a hook that points the desktop entries at a
 * launcher. Every path is derived again from the data home and the running file on each call;
 * nothing is cached. make_update_facility packs the configuration, that install and the restart
 * arguments into a SignedPackageFacility. install_package_file reads a package, hands it to
 * install_per_user, and turns the result into a message and an exit code.
 */
#include "startup/self_update.hpp"

#include <cstdio>

#include "api/http_client.hpp"
#include "app/failure_line.hpp"
#include "app/start_plan.hpp"
#include "platform/folders.hpp"
#include "platform/linux/autostart/xdg_autostart.hpp"
#include "platform/linux/deep_links/xdg_deep_links.hpp"
#include "platform/linux/xdg/xdg_launcher_entries.hpp"
#include "updater/install_tree.hpp"
#include "updater/per_user_install.hpp"
#include "updater/signed_package_facility.hpp"
#include "util/posix.hpp"

namespace kelpa::startup {
namespace {

namespace fs = std::filesystem;
namespace ld = platform::linux_desktop;

// If the executable's own file can't be found, the bare name stands in, so install lookups for it
// find no version.
fs::path running_file() { return platform::executable_file().value_or(fs::path("kelpa-timer")); }

fs::path install_root() { return updater::per_user_root(platform::data_home()); }

updater::PerUserInstall per_user_install() {
  updater::PerUserInstall install;
  install.root = install_root();
  install.target = std::string(app::kPlatformName);
  install.arch = std::string(app::kArchitecture);
  install.write_desktop_entries = [](const fs::path& launcher) {
    for (const auto& failure :
         ld::point_desktop_entries_at(launcher, launcher_entry_names(), platform::data_home(),
                                      platform::config_home(), install_records())) {
      // One line per failure; the other entries are still written, and the install is not failed
      // by them.
      app::write_to_standard_error("Kelpa Timer couldn't write " + failure);
    }
  };
  return install;
}

}  // namespace

ld::LauncherEntryNames launcher_entry_names() {
  return {std::string(app::kIdentifier),
          std::string(app::kProductName),
          {"kelpa"},
          {std::string(app::kAutostartArgument)}};
}

ld::InstallRecords install_records() {
  return {install_root() / "link-handler-before", install_root() / "made-by-install"};
}

bool per_user_install_running() {
  return updater::per_user_version(install_root(), running_file()).has_value();
}

void mend_per_user_install() {
  // With no data home there is no per-user tree to mend.
  if (platform::data_home().empty()) return;
  const fs::path root = install_root();
  // A running file outside the install gives an empty version to mend_install_tree.
  updater::mend_install_tree(root, updater::per_user_version(root, running_file()).value_or(""));
}

fs::path launcher_path() { return updater::launcher_for(install_root(), running_file()); }

std::unique_ptr<updater::UpdateFacility> make_update_facility(
    const app::AppConfig& config, const std::vector<std::string>& args) {
  updater::FacilitySettings settings;
  settings.endpoint_template = app::configured_update_endpoint(config);
  // An empty key here is harmless at start, since start_background_loops runs the updater only
  // when updater_public_key has a value.
  settings.public_key = app::updater_public_key(config).value_or("");
  settings.running_version = config.version;
  settings.user_agent = api::service_user_agent(config.version);
  settings.executable = running_file();
  settings.install = per_user_install();
  // The restarted program starts as this one did; links it was given are handled already.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!args[i].starts_with("kelpa:")) settings.restart_arguments.push_back(args[i]);
  }
  settings.allow_loopback_http = config.updater_loopback_http;
  return std::make_unique<updater::SignedPackageFacility>(std::move(settings));
}

int install_package_file(const fs::path& package) {
  auto bytes = util::read_whole_file(package);
  if (!bytes) {
    std::fprintf(stderr, "Kelpa Timer couldn't install: %s\n", bytes.error().text.c_str());
    return 1;
  }
  // Checked after the read, so a missing package file is reported first; a root with no parent
  // means no data home was found.
  if (install_root().parent_path().empty()) {
    std::fprintf(stderr, "Kelpa Timer couldn't install: neither XDG_DATA_HOME nor HOME is set\n");
    return 1;
  }
  auto installed = updater::install_per_user(per_user_install(), *bytes, std::nullopt);
  if (!installed) {
    std::fprintf(stderr, "Kelpa Timer couldn't install %s: %s\n", package.c_str(),
                 installed.error().c_str());
    return 1;
  }
  // A newer version already installed is kept and nothing changes, so this still exits 1.
  if (installed->newer_kept) {
    // The installed launcher goes with the uninstall: the older package goes in with a copy of
    // the program outside the install.
    const fs::path self = running_file();
    std::error_code ec;
    const std::string file = fs::absolute(package, ec).string();
    // If this copy runs from the per-user install, the uninstall removes it too, so the advice
    // names a build instead of this file.
    const std::string reinstall =
        updater::per_user_version(install_root(), self)
            ? "make install-user in that release's checkout, or build-release/src/kelpa-timer "
              "--install " +
                  file + " in any checkout after make release"
            : self.string() + " --install " + file;
    std::fprintf(stderr,
                 "Kelpa Timer didn't install %s: its version %s is older than the installed %s, "
                 "so nothing changed. To go back to %s, run %s --uninstall (your sign-in and "
                 "settings stay), then %s\n",
                 package.c_str(), installed->version.c_str(), installed->newer_kept->c_str(),
                 installed->version.c_str(), installed->launcher.c_str(), reinstall.c_str());
    return 1;
  }
  std::printf(
      "Kelpa Timer %s is installed; it starts with %s. A copy running now stays as it was: "
      "quit it from its tray menu and start it again to use %s.\n",
      installed->version.c_str(), installed->launcher.c_str(), installed->version.c_str());
  // Success goes to standard output, failures above to standard error.
  return 0;
}

}  // namespace kelpa::startup
