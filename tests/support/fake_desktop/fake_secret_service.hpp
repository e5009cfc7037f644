#pragma once
// org.freedesktop.secrets that asks the "user" before it stores anything, as a keyring to be
// created or unlocked does: every CreateItem answers with a prompt, which completes
// `prompt_delay` after the caller shows it. Records the labels of what was stored.

#include <gio/gio.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelpa::fake_desktop {

class FakeSecretService {
 public:
  explicit FakeSecretService(std::chrono::milliseconds prompt_delay);
  ~FakeSecretService();
  FakeSecretService(const FakeSecretService&) = delete;
  FakeSecretService& operator=(const FakeSecretService&) = delete;

  // Connects, exports its objects and owns the name; false with the reason on failure.
  bool start(std::string* error = nullptr);

  std::vector<std::string> stored_labels();
  int prompts_shown();

 private:
  static void dispatch(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                       gpointer self);
  static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar* name, GError**, gpointer self);
  void on_call(const std::string& path, const std::string& method, GVariant* parameters,
               GDBusMethodInvocation* invocation);

  std::chrono::milliseconds prompt_delay_;
  std::mutex mutex_;
  std::vector<std::string> stored_labels_;   // guarded by mutex_
  std::vector<std::string> pending_labels_;  // service thread only
  int prompts_ = 0;                          // guarded by mutex_
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  std::vector<guint> registrations_;
  std::thread thread_;
};

}  // namespace kelpa::fake_desktop
