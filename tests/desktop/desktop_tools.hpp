#pragma once
// Small tools the whole-program tests share: a command's output, waiting for a condition, the
// folders and keyring a program under test gets instead of the user's own, and a window manager.

#include <gio/gio.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/fake_service/fake_service.hpp"

namespace kelpa::desktop_tests {

// Output of a command line (the X tools), trailing newlines removed.
inline std::string run_tool(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Polls `done` until it holds or `limit` has passed; the last answer is the result.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// Presses the program's button or menu item of that name as assistive technology does, once one
// is there (a minute at most). `script` is press_button.py beside these tests.
inline bool press_button(const std::filesystem::path& script, const std::string& name) {
  return eventually(
      [&] {
        return std::system(("/usr/bin/python3 " + script.string() + " '" + name + "' 2>/dev/null")
                               .c_str()) == 0;
      },
      std::chrono::seconds(60));
}

// A fresh folder "/tmp/kelpa-{name}-XXXXXX"; empty when it can't be made.
inline std::filesystem::path make_temp_folder(const std::string& name) {
  std::string pattern = "/tmp/kelpa-" + name + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// Starts gnome-keyring in the current HOME, unlocked with `password`, on the test's session bus.
inline bool start_unlocked_keyring(const std::string& password) {
  return std::system(("printf '" + password +
                      "' | gnome-keyring-daemon --unlock --components=secrets --daemonize "
                      ">/dev/null 2>&1")
                         .c_str()) == 0;
}

// Removes the program's kept sign-in from the keyring, if there is one.
inline void forget_stored_sign_in() {
  // Nothing kept is as good as removed.
  [[maybe_unused]] int ignored =
      std::system("secret-tool clear service work.kelpa.timer account sign-in >/dev/null 2>&1");
}

// Keeps a sign-in to `service`, valid for years, the way the program keeps one.
inline bool keep_sign_in_to(fake_service::FakeService& service) {
  auto tokens = service.issue_tokens();
  nlohmann::json session = {{"server", service.origin()},
                            {"clientId", tokens.client_id},
                            {"accessToken", tokens.access_token},
                            {"refreshToken", tokens.refresh_token},
                            {"accessExpiresAt", 4102444800000}};
  std::string command = "printf '%s' '" + session.dump() +
                        "' | secret-tool store --label='Kelpa Timer' xdg:schema "
                        "work.kelpa.timer.Credential service work.kelpa.timer account sign-in";
  return std::system(command.c_str()) == 0;
}

// The program's kept sign-in as the keyring holds it; empty when there is none.
inline std::string stored_sign_in() {
  return run_tool("secret-tool lookup service work.kelpa.timer account sign-in 2>/dev/null");
}

// XDG data, config and runtime folders under `root`, for this process and what it starts.
inline void use_private_xdg_folders(const std::filesystem::path& root) {
  for (const char* sub : {"data", "config", "run"}) std::filesystem::create_directories(root / sub);
  std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
}

// Ends a process the test started, and forgets it.
inline void end_process(GSubprocess*& process) {
  if (process == nullptr) return;
  g_subprocess_force_exit(process);
  g_subprocess_wait(process, nullptr, nullptr);
  g_object_unref(process);
  process = nullptr;
}

// openbox on the test's display, as on every desktop: it stacks, focuses and keeps windows on
// top. Null when it doesn't start managing windows.
inline GSubprocess* start_window_manager() {
  const char* argv[] = {"openbox", "--sm-disable", nullptr};
  GSubprocess* manager =
      g_subprocess_newv(argv,
                        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                      G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                        nullptr);
  if (manager == nullptr) return nullptr;
  if (!eventually([] {
        return run_tool("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") !=
               std::string::npos;
      })) {
    end_process(manager);
  }
  return manager;
}

}  // namespace kelpa::desktop_tests
