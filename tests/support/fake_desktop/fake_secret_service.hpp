#pragma once
// org.freedesktop.secrets with one collection, locked until the "user" unlocks it, as
// gnome-keyring has it: CreateItem fails while it is locked, and Unlock answers with a prompt,
// which the person answers `prompt_delay` after the caller shows it (yes, unless
// set_answer(false)). A Dismiss ends the prompt as a "no". Unlocked, it stores at once; slow,
// it answers every call that much later. Each lock and unlock is signalled as gnome-keyring
// does (CollectionChanged, and PropertiesChanged on the collection). Records what was stored.

#include <gio/gio.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/fake_desktop/bus_service.hpp"

namespace kelpa::fake_desktop {

class FakeSecretService final : public BusService {
 public:
  explicit FakeSecretService(std::chrono::milliseconds prompt_delay);
  ~FakeSecretService() override;

  std::vector<std::string> stored_labels();
  // The secrets stored, in order.
  std::vector<std::string> stored_secrets();
  int prompts_shown();
  void set_locked(bool locked);
  void set_answer(bool yes);
  void set_slowness(std::chrono::milliseconds delay);

 protected:
  void on_call(const std::string& sender, const std::string& object, const std::string& method,
               GVariant* parameters, GDBusMethodInvocation* invocation) override;
  GVariant* on_property(const std::string& name) override;

 private:
  void complete_prompt(bool dismissed);
  void lock_changed();
  void answer(GDBusMethodInvocation* invocation, GVariant* value);

  struct Item {
    std::string label;
    std::string secret;
  };
  std::chrono::milliseconds prompt_delay_;
  std::vector<Item> stored_;               // guarded by mutex_
  bool prompt_pending_ = false;            // service thread only
  int prompts_ = 0;                        // guarded by mutex_
  bool locked_ = true;                     // guarded by mutex_
  bool yes_ = true;                        // guarded by mutex_
  std::chrono::milliseconds slowness_{0};  // guarded by mutex_
};

}  // namespace kelpa::fake_desktop
