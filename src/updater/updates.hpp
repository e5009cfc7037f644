#pragma once
// Updates: at most one downloaded and verified update waiting for "install_update", under a
// short lock that is never held across a wait, a download or an install.

#include <mutex>
#include <optional>
#include <string>

#include "updater/release.hpp"

namespace kelpa::updater {

struct ReadyUpdate {
  Release release;
  std::string package;  // the verified package bytes, whole
};

class Updates {
 public:
  // Replaces whatever the slot held.
  void put(ReadyUpdate update);
  // Empties the slot.
  std::optional<ReadyUpdate> take();

 private:
  std::mutex mutex_;
  std::optional<ReadyUpdate> slot_;  // Guarded by mutex_.
};

}  // namespace kelpa::updater
