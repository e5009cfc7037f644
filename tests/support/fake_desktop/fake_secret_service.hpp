#pragma once
// org.freedesktop.secrets that asks the "user" before it stores anything, as a keyring to be
// created or unlocked does: every CreateItem answers with a prompt, which completes
// `prompt_delay` after the caller shows it. Records the labels of what was stored.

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
  int prompts_shown();

 protected:
  void on_call(const std::string& sender, const std::string& object, const std::string& method,
               GVariant* parameters, GDBusMethodInvocation* invocation) override;
  GVariant* on_property(const std::string& name) override;

 private:
  void complete_prompt(bool dismissed, const char* result);

  std::chrono::milliseconds prompt_delay_;
  std::vector<std::string> stored_labels_;   // guarded by mutex_
  std::vector<std::string> pending_labels_;  // service thread only
  int prompts_ = 0;                          // guarded by mutex_
};

}  // namespace kelpa::fake_desktop
