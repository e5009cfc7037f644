#include "startup/uninstall.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_config.hpp"
#include "auth/session_store.hpp"
#include "platform/folders.hpp"
#include "platform/linux/autostart/xdg_autostart.hpp"
#include "platform/linux/credential_store/secret_credential_store.hpp"
#include "platform/linux/deep_links/xdg_deep_links.hpp"
#include "platform/linux/single_instance/unix_single_instance.hpp"
#include "platform/linux/xdg/xdg_launcher_entries.hpp"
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
  auto role = instance.acquire({"kelpa-timer", "--uninstall"}, "/", [](auto&&...) {});
  if (!role) {
    std::fprintf(stderr, "Kelpa Timer couldn't reach a running copy: %s\n", role.error().c_str());
    return false;
  }
  if (*role == platform::InstanceRole::primary) return true;
  std::printf("Kelpa Timer: asked the running copy to quit\n");
  if (instance.wait_for_running_copy_to_end(kQuitLimit)) return true;
  std::fprintf(stderr,
               "Kelpa Timer is still running; quit it from its tray menu and run "
               "kelpa-timer --uninstall again\n");
  return false;
}

// The folders where this and older versions met their running copy on this machine, which
// hold nothing of the user's; then the program's own folders (never the user's runtime folder)
// that this leaves empty.
void remove_instance_folders(const std::expected<ld::MeetingPlace, std::string>& place) {
  if (!place) return;
  std::error_code ignored;
  std::vector<fs::path> folders{place->folder};
  folders.insert(folders.end(), place->older.begin(), place->older.end());
  for (const auto& folder : folders) {
    for (const char* name : {"instance.lock", "instance.sock"}) fs::remove(folder / name, ignored);
    fs::remove(folder, ignored);  // only where it is empty now
  }
  for (const auto& folder : folders) {
    if (folder.parent_path().filename().string() == app::kIdentifier)
      fs::remove(folder.parent_path(), ignored);
  }
}

// What removes the sign-in, settings and web data after this uninstall: a copy of the
// program that stays, or the make target that finds one.
std::string purge_command() {
  if (per_user_install_running()) return "make uninstall-user PURGE=1";
  auto self = platform::executable_file();
  return (self ? self->string() : std::string("kelpa-timer")) + " --uninstall --purge";
}

}  // namespace

int uninstall_per_user(bool purge) {
  const fs::path data_home = platform::data_home();
  const fs::path config_home = platform::config_home();
  if (data_home.empty()) {
    std::fprintf(stderr, "Kelpa Timer couldn't uninstall: neither XDG_DATA_HOME nor HOME is set\n");
    return 1;
  }
  const auto place = ld::instance_folder_from_environment(std::string(app::kIdentifier));
  ld::UnixSingleInstance instance(place);
  if (!quit_running_copy(instance)) return 1;
  // Known before this program may be removed.
  const std::string purge_hint = purge_command();

  std::vector<std::string> failures;
  const fs::path root = updater::per_user_root(data_home);
  const auto records = install_records();
  auto entries =
      ld::remove_desktop_entries(launcher_entry_names(), data_home, config_home, records);
  std::vector<std::string> removed = std::move(entries.removed);
  failures.insert(failures.end(), entries.failures.begin(), entries.failures.end());
  std::error_code ec;
  fs::remove(records.handler_before, ec);
  fs::remove(records.made, ec);
  const bool had_tree = fs::exists(fs::symlink_status(root / "versions", ec));
  auto tree = updater::remove_install_tree(root);
  if (!tree) {
    failures.push_back("the program: " + tree.error());
  } else if (had_tree) {
    removed.push_back("the program (" + root.string() + ")");
  }
  const bool installed = !removed.empty() || !failures.empty();
  // Last of what the program made for itself, once no copy of it is left to start.
  remove_instance_folders(place);

  // Looked for without unlocking the keyring, so that no prompt asks for its password.
  ld::SecretCredentialStore store;
  const auto signed_in = store.holds(auth::kSessionServiceName, auth::kSessionAccountName);
  std::vector<std::string> kept;
  const fs::path data_dir = platform::own_data_dir(app::kIdentifier);
  const fs::path cache_dir = platform::own_cache_dir(app::kIdentifier);
  if (purge) {
    if (signed_in.value_or(false)) {
      if (auto gone = store.remove(auth::kSessionServiceName, auth::kSessionAccountName); !gone) {
        failures.push_back("the sign-in in the credential store: " + gone.error().message);
      } else {
        removed.push_back("the sign-in (credential store)");
      }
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
    if (signed_in.value_or(false))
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
  } else if (!removed.empty()) {
    std::printf("Kelpa Timer removed:\n");
    for (const auto& what : removed) std::printf("  %s\n", what.c_str());
  }
  // What stays of an install; without one, what earlier runs left is no news.
  if (installed && !kept.empty()) {
    std::printf("Kept:\n");
    for (const auto& what : kept) std::printf("  %s\n", what.c_str());
    if (!purge) std::printf("%s removes them too.\n", purge_hint.c_str());
  }
  // The report first, then what went wrong, also where both go to one pipe.
  std::fflush(stdout);
  for (const auto& failure : failures) {
    std::fprintf(stderr, "Kelpa Timer couldn't remove %s\n", failure.c_str());
  }
  // Said where the sign-in would be kept or removed; only a purge is left undone by it.
  const bool unseen = !signed_in && (installed || purge);
  if (unseen) {
    std::fprintf(stderr, "Kelpa Timer couldn't look for your sign-in in the credential store: %s\n",
                 signed_in.error().message.c_str());
    if (purge) {
      std::fprintf(stderr, "To remove it, run %s again in your desktop session.\n",
                   purge_hint.c_str());
    }
  }
  return failures.empty() && !(purge && unseen) ? 0 : 1;
}

}  // namespace kelpa::startup
