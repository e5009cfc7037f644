#include "updater/updates.hpp"

namespace kelpa::updater {

void Updates::put(ReadyUpdate update) {
  std::optional<ReadyUpdate> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(slot_);
    slot_ = std::move(update);
  }
  // `dropped` frees its bytes here, after the lock.
}

std::optional<ReadyUpdate> Updates::take() {
  std::lock_guard lock(mutex_);
  std::optional<ReadyUpdate> out;
  out.swap(slot_);
  return out;
}

}  // namespace kelpa::updater
