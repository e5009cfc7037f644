/*
 * Answers web-page invocations on the UI thread by command name: the published timer snapshot,
 * quit, hide, the main window, the mini switch and a window resize. Any other name is rejected
 * with a message naming the command. Arguments come from the invocation's JSON args, and a missing
 * or mistyped one rejects the call before any window work runs. Quit ends the process from inside
 * the handler, so that call gets no answer.
 */
#include "startup/interim_commands.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "app/state_change.hpp"

namespace kelpa::startup {
namespace {

// Absent keys and non-boolean values both give nullopt, so "true" as a string or 1 counts as
// missing.
std::optional<bool> bool_arg(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

}  // namespace

void quit_program() {
  // Buffered output would otherwise be lost, since _exit skips the flushing that exit does.
  std::fflush(nullptr);
  // No static destruction while worker threads run.
  _exit(0);
}

void handle_invoke(app::App& app, shell::Invocation call) {
  const std::string& name = call.command;
  if (name == "snapshot") {
    call.responder.resolve(
        app.timer.state.with([](app::PublishedState& s) { return app::timer_snapshot_json(s.snapshot); }));
  } else if (name == "quit") {
    quit_program();
  } else if (name == "hide") {
    app.windows.hide();
    call.responder.resolve(nullptr);
  } else if (name == "show_main") {
    app.windows.open_in_main_window(std::nullopt);
    call.responder.resolve(nullptr);
  } else if (name == "set_mini") {
    auto on = bool_arg(call.args, "on");
    if (!on) {
      call.responder.reject("set_mini needs on.");
      return;
    }
    app.windows.set_mini(*on);
    call.responder.resolve(nullptr);
  } else if (name == "resize_window") {
    auto height = call.args.find("height");
    if (height == call.args.end() || !height->is_number()) {
      call.responder.reject("resize_window needs height.");
      return;
    }
    // "done" may be left out and is then false; the answer is the height resize_window returns,
    // not necessarily the one asked for.
    double applied = app.windows.resize_window(height->get<double>(), bool_arg(call.args, "done").value_or(false));
    call.responder.resolve(applied);
  } else {
    call.responder.reject("Kelpa Timer can't do " + name + " in this build yet.");
  }
}

}  // namespace kelpa::startup
