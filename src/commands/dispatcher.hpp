#pragma once
// The one handler of the pages' command calls: finds the command by name, reads its keyed
// arguments and answers once. Sync commands run on the calling (UI) thread; async ones each
// as a task of the run time of its own; a newer search from a window makes the one it still
// runs give up, and that one is never answered (the page goes by its newer call). Admission
// happened before this is reached.

#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "shell/invocation.hpp"

namespace kelpa::commands {

inline constexpr std::string_view kNoUpdateReady = "No update is ready yet.";

// What the commands need from above this layer.
struct CommandHooks {
  // Ends the program with exit code 0.
  std::function<void()> quit;
  // Installs the downloaded update, called off the UI thread; empty while there is no updater.
  std::function<std::expected<void, std::string>()> install_update;
};

class Dispatcher {
 public:
  // Both must live as long as any task it starts.
  Dispatcher(app::App& app, CommandHooks hooks);

  // True for the 28 command names, which it then answers; false (and unanswered) otherwise.
  bool handle_invoke(shell::Invocation invocation);

  // The 28 names: the popover's 25, then the 3 of the service's pages.
  static std::span<const std::string_view> command_names();

 private:
  app::App& app_;
  CommandHooks hooks_;
  // The newest call, by window and command, of each command that runs as the latest.
  std::mutex latest_mutex_;
  std::map<std::string, std::stop_source> latest_;
};

}  // namespace kelpa::commands
