#pragma once
// The self-update facility of a per-user install: asks the update endpoint, downloads over
// https, verifies the minisign signature in memory, installs through the per-user routine and
// restarts by exec of the stable launcher. Any other copy of the program (a system package, a
// build tree) never updates itself: building an updater fails.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "updater/per_user_install.hpp"
#include "updater/update_facility.hpp"

namespace kelpa::updater {

inline constexpr std::size_t kMaxPackageBytes = std::size_t{256} << 20;

struct FacilitySettings {
  // With "{{target}}", "{{arch}}" and "{{current_version}}" in it.
  std::string endpoint_template;
  std::string public_key;  // the configured base64 of the key text
  std::string running_version;
  std::string user_agent;
  std::filesystem::path executable;  // the running program, resolved
  PerUserInstall install;
  // The arguments the restarted program gets after its path.
  std::vector<std::string> restart_arguments;
  // Test builds only: plain http to 127.0.0.1 is allowed as well.
  bool allow_loopback_http = false;
  // Replaces this process with the launcher; gives the error when it could not. Empty: execv.
  std::function<std::string(const std::string& launcher, const std::vector<std::string>& argv)>
      exec;
};

class SignedPackageFacility final : public UpdateFacility {
 public:
  explicit SignedPackageFacility(FacilitySettings settings);
  std::expected<std::unique_ptr<Updater>, std::string> build() override;
  std::expected<void, std::string> install(const Release& release,
                                           const std::string& package) override;
  std::string restart() override;

 private:
  FacilitySettings settings_;
  bool pruned_ = false;
};

// Whether a download may go to `url`: https, or http on 127.0.0.1 when allowed.
bool download_url_allowed(std::string_view url, bool allow_loopback_http);

// Marks every descriptor from 3 up close-on-exec, so that nothing of this process (the
// single-instance lock above all) is handed to the program that replaces it.
void close_descriptors_on_exec();

}  // namespace kelpa::updater
