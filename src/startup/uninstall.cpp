#include "startup/uninstall.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/app_config.hpp"
#include "auth/session_store.hpp"
#include "platform/folders.hpp"
#include "platform/linux/secret_credential_store.hpp"
#include "platform/linux/unix_single_instance.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "platform/linux/xdg_deep_links.hpp"
#include "platform/linux/xdg_launcher_entries.hpp"
#include "startup/self_update.hpp"
#include "updater/install_tree.hpp"

namespace kelpa::startup {
namespace {

namespace fs = std::filesystem;
namespace ld = platform::linux_desktop;

// How long a running copy gets to quit (it may be finishing a sign-in refresh).
constexpr std::chrono::seconds kQuitLimit{30};

// Asks a running copy to quit (a hand-over with "--uninstall") and waits until its instance
// lock is free. Then this process holds the lock, so no copy starts while files go.
bool quit_running_copy(ld::UnixSingleInstance& instance) {
  const std::string identifier(app::kIdentifier);
  auto role = instance.acquire({"kelpa-timer", "--uninstall"}, "/", [](auto&&...) {});
  if (!role) {
    std::fprintf(stderr, "Kelpa Timer couldn't reach a running copy: %s\n", role.error().c_str());
    return false;
  }
  if (*role == platform::InstanceRole::primary) return true;
  std::printf("Kelpa Timer: asked the running copy to quit\n");
  const fs::path lock = ld::instance_folder_from_environment(identifier) / "instance.lock";
  const auto end = std::chrono::steady_clock::now() + kQuitLimit;
  while (std::chrono::steady_clock::now() < end) {
    int fd = open(lock.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // Held until this process ends.
      return true;
    }
    if (fd >= 0) close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::fprintf(stderr,
               "Kelpa Timer is still running; quit it from its tray menu and run "
               "kelpa-timer --uninstall again\n");
  return false;
}

}  // namespace

int uninstall_per_user(bool purge) {
  const fs::path data_home = ld::data_home_from_environment();
  const fs::path config_home = ld::config_home_from_environment();
  if (data_home.empty()) {
    std::fprintf(stderr, "Kelpa Timer couldn't uninstall: neither XDG_DATA_HOME nor HOME is set\n");
    return 1;
  }
  ld::UnixSingleInstance instance(
      ld::instance_folder_from_environment(std::string(app::kIdentifier)));
  if (!quit_running_copy(instance)) return 1;

  std::vector<std::string> failures;
  const fs::path root = updater::per_user_root(data_home);
  auto entries = ld::remove_desktop_entries(launcher_entry_names(), data_home, config_home,
                                            link_handler_record());
  std::vector<std::string> removed = std::move(entries.removed);
  failures.insert(failures.end(), entries.failures.begin(), entries.failures.end());
  std::error_code ec;
  fs::remove(link_handler_record(), ec);
  const bool had_tree = fs::exists(fs::symlink_status(root / "versions", ec));
  auto tree = updater::remove_install_tree(root);
  if (!tree) {
    failures.push_back("the program: " + tree.error());
  } else if (had_tree) {
    removed.push_back("the program (" + root.string() + ")");
  }

  std::vector<std::string> kept;
  const fs::path data_dir = data_home / app::kIdentifier;
  const fs::path cache_dir = ld::cache_home_from_environment().empty()
                                 ? fs::path()
                                 : ld::cache_home_from_environment() / app::kIdentifier;
  if (purge) {
    platform::linux_desktop::SecretCredentialStore store;
    if (auto gone = store.remove(auth::session_service_name, auth::session_account_name); !gone) {
      failures.push_back("the sign-in in the credential store: " + gone.error().message);
    } else {
      removed.push_back("the sign-in (credential store)");
    }
    for (const auto& folder : {data_dir, cache_dir}) {
      if (folder.empty() || !fs::exists(fs::symlink_status(folder, ec))) continue;
      fs::remove_all(folder, ec);
      if (ec) {
        failures.push_back(folder.string() + ": " + ec.message());
      } else {
        removed.push_back(folder.string());
      }
    }
  } else {
    kept.push_back("your sign-in (in the desktop's credential store)");
    if (fs::exists(data_dir, ec))
      kept.push_back("your settings and web data (" + data_dir.string() + ")");
    if (!cache_dir.empty() && fs::exists(cache_dir, ec))
      kept.push_back("the web pages' cache (" + cache_dir.string() + ")");
  }
  if (tree) {
    for (const auto& name : *tree) kept.push_back((root / name).string() + " (not the program's)");
  }

  if (removed.empty() && failures.empty()) {
    std::printf("Kelpa Timer isn't installed for you; nothing to remove\n");
  } else {
    std::printf("Kelpa Timer removed:\n");
    for (const auto& what : removed) std::printf("  %s\n", what.c_str());
  }
  if (!kept.empty()) {
    std::printf("Kept:\n");
    for (const auto& what : kept) std::printf("  %s\n", what.c_str());
    if (!purge) std::printf("kelpa-timer --uninstall --purge removes them too.\n");
  }
  for (const auto& failure : failures) {
    std::fprintf(stderr, "Kelpa Timer couldn't remove %s\n", failure.c_str());
  }
  return failures.empty() ? 0 : 1;
}

}  // namespace kelpa::startup
