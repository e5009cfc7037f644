/*
 * Builds the signed-package updater for a per-user install and carries out install and restart.
 * build refuses copies outside the per-user root, prunes replaced versions once, and hands an
 * updater the settings, an HTTP client, the key and the running version. The updater's check asks
 * the endpoint for a release newer than the running one; download fetches the package and verifies
 * its signature, trusted comment and manifest; install then goes through install_per_user and
 * restart execs the stable launcher.
 */
#include "updater/signed_package_facility.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "api/http_client.hpp"
#include "updater/install_tree.hpp"
#include "updater/minisign.hpp"
#include "updater/package_reader.hpp"
#include "updater/release.hpp"
#include "util/posix.hpp"
#include "util/url.hpp"

namespace kelpa::updater {
namespace {

// Applies to the package download only; the release request sets no time limit.
constexpr std::chrono::minutes kDownloadTimeLimit{15};

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// replaced again.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

// Keeps a reference to the facility's settings, so it must not outlive the facility that built it.
class SignedPackageUpdater final : public Updater {
 public:
  SignedPackageUpdater(const FacilitySettings& settings, api::HttpClient http, MinisignKey key,
                       Version running)
      : settings_(settings), http_(std::move(http)), key_(key), running_(std::move(running)) {}

  std::expected<std::optional<Release>, std::string> check() override {
    // Values are inserted as they are, without escaping; the finished address is what the next
    // check judges.
    std::string url = settings_.endpoint_template;
    replace_all(url, "{{target}}", settings_.install.target);
    replace_all(url, "{{arch}}", settings_.install.arch);
    replace_all(url, "{{current_version}}", settings_.running_version);
    if (!download_url_allowed(url, settings_.allow_loopback_http)) {
      return std::unexpected(std::string("the update endpoint isn't an https address"));
    }
    api::HttpRequest request;
    request.url = url;
    api::TransferPolicy policy;
    policy.https_only = !settings_.allow_loopback_http;
    policy.max_body_bytes = kMaxReleaseBytes;
    auto reply = http_.send(request, policy);
    if (!reply) return std::unexpected(reply.error().description);
    // 204 and a release that is not newer both mean no update.
    if (reply->status == 204) return std::nullopt;
    if (reply->status != 200) {
      return std::unexpected("the update service answered " + std::to_string(reply->status));
    }
    if (!reply->body_complete) return std::unexpected(reply->body_failure);
    auto release = parse_release(reply->body);
    if (!release) return std::unexpected(release.error());
    if (!is_newer(release->version, running_)) return std::nullopt;
    return std::optional<Release>(std::move(*release));
  }

  // Nothing is returned until the whole body has been checked: signature, then the trusted comment
  // bound to the offered target, arch and canonical version, then the package's contents and
  // manifest.
  std::expected<std::string, std::string> download(const Release& release) override {
    if (!download_url_allowed(release.url, settings_.allow_loopback_http)) {
      return std::unexpected(std::string("the package's address isn't an https address"));
    }
    api::HttpRequest request;
    request.url = release.url;
    request.time_limit = kDownloadTimeLimit;
    api::TransferPolicy policy;
    policy.https_only = !settings_.allow_loopback_http;
    policy.follow_redirects = true;
    policy.max_body_bytes = kMaxPackageBytes;
    auto reply = http_.send(request, policy);
    if (!reply) return std::unexpected(reply.error().description);
    if (reply->status != 200) {
      return std::unexpected("the package's server answered " + std::to_string(reply->status));
    }
    if (!reply->body_complete) return std::unexpected(reply->body_failure);
    auto comment = verify_minisign(key_, release.signature, reply->body);
    if (!comment) return std::unexpected(comment.error());
    if (auto bound = check_trusted_comment(*comment, settings_.install.target,
                                           settings_.install.arch, release.version_text);
        !bound) {
      return std::unexpected(bound.error());
    }
    // The package itself must hold this version too, or it is never offered for install.
    auto package = read_package(reply->body);
    if (!package) return std::unexpected(package.error());
    // The package was read without a sink, so its contents were only counted; the manifest must
    // name the offered version.
    if (auto fits = check_manifest(package->manifest, settings_.install.target,
                                   settings_.install.arch, release.version_text);
        !fits) {
      return std::unexpected(fits.error());
    }
    return std::move(reply->body);
  }

 private:
  const FacilitySettings& settings_;
  api::HttpClient http_;
  MinisignKey key_;
  Version running_;
};

}  // namespace

bool download_url_allowed(std::string_view url, bool allow_loopback_http) {
  auto parsed = util::parse_url(url);
  if (!parsed) return false;
  if (parsed->scheme() == "https") return true;
  return allow_loopback_http && parsed->scheme() == "http" && parsed->host() == "127.0.0.1";
}

void close_descriptors_on_exec() {
#ifdef SYS_close_range
  // On success every descriptor from 3 up is marked at once; on failure the directory walk below
  // does it.
  if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  // Older kernels: one by one, from the process's own list.
  DIR* folder = opendir("/proc/self/fd");
  // Without /proc nothing is marked.
  if (folder == nullptr) return;
  int own = dirfd(folder);
  while (dirent* entry = readdir(folder)) {
    // "." and ".." read as 0 and are skipped with the standard descriptors.
    int fd = std::atoi(entry->d_name);
    // The directory's own descriptor is left alone; closedir closes it.
    if (fd < 3 || fd == own) continue;
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) (void)fcntl(fd, F_SETFD, flags | FD_CLOEXEC);  // a closed fd needs nothing
  }
  closedir(folder);
}

SignedPackageFacility::SignedPackageFacility(FacilitySettings settings)
    : settings_(std::move(settings)) {}

std::expected<std::unique_ptr<Updater>, std::string> SignedPackageFacility::build() {
  auto running_folder = per_user_version(settings_.install.root, settings_.executable);
  if (!running_folder) {
    return std::unexpected("this copy (" + settings_.executable.string() +
                           ") is not a per-user install under " + settings_.install.root.string() +
                           ", so whoever installed it keeps it current");
  }
  // pruned_ keeps this to the first build of this facility, even if a later step fails.
  if (!pruned_) {
    // The versions this one replaced stay until it starts; now they can go.
    prune_versions(settings_.install.root, *running_folder);
    pruned_ = true;
  }
  auto key = parse_configured_public_key(settings_.public_key);
  if (!key) return std::unexpected(key.error());
  auto running = parse_version(settings_.running_version);
  if (!running) return std::unexpected(std::string("the running version isn't a version"));
  auto http = api::HttpClient::create(settings_.user_agent);
  if (!http) return std::unexpected(http.error());
  return std::make_unique<SignedPackageUpdater>(settings_, std::move(*http), *key,
                                                std::move(*running));
}

// Passing the offered version makes the package hold exactly that version.
std::expected<void, std::string> SignedPackageFacility::install(const Release& release,
                                                                const std::string& package) {
  // A higher version installed meanwhile is fine too: the restart starts it.
  auto installed = install_per_user(settings_.install, package, release.version_text);
  if (!installed) return std::unexpected(installed.error());
  return {};
}

std::string SignedPackageFacility::restart() {
  const std::string launcher = stable_launcher(settings_.install.root).string();
  if (settings_.exec) {
    std::vector<std::string> args{launcher};
    // The launcher path doubles as the first argument.
    args.insert(args.end(), settings_.restart_arguments.begin(), settings_.restart_arguments.end());
    return settings_.exec(launcher, args);
  }
  std::vector<char*> argv;
  // execv takes non-const pointers; the strings live until the exec.
  argv.push_back(const_cast<char*>(launcher.c_str()));
  for (const auto& a : settings_.restart_arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Marked last, just before execv, so descriptors opened up to here are included.
  close_descriptors_on_exec();
  execv(launcher.c_str(), argv.data());
  // execv returns only when it failed, with errno set.
  return util::errno_text("can't start " + launcher);
}

}  // namespace kelpa::updater
