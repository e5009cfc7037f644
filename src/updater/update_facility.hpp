#pragma once
// The self-update facility as the update task sees it: build an updater for one attempt,
// check, download with verification, install, and restart the program.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "updater/release.hpp"

namespace kelpa::updater {

class Updater {
 public:
  virtual ~Updater() = default;
  // Nothing when the endpoint offers no release higher than the running version.
  virtual std::expected<std::optional<Release>, std::string> check() = 0;
  // The package bytes, verified against the configured key.
  virtual std::expected<std::string, std::string> download(const Release& release) = 0;
};

class UpdateFacility {
 public:
  virtual ~UpdateFacility() = default;
  virtual std::expected<std::unique_ptr<Updater>, std::string> build() = 0;
  // Unpacks a verified package of `release` and makes it the current version.
  virtual std::expected<void, std::string> install(const Release& release,
                                                   const std::string& package) = 0;
  // Starts the installed program in place of this one; returns only when that failed, with
  // the reason.
  virtual std::string restart() = 0;
};

}  // namespace kelpa::updater
