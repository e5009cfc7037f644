#include "commands/dispatcher.hpp"

#include <array>

#include "app/timer_snapshot.hpp"
#include "auth/browser_sign_in.hpp"
#include "auth/sign_out.hpp"
#include "commands/arguments.hpp"
#include "commands/day_commands.hpp"
#include "commands/settings_commands.hpp"
#include "commands/timer_commands.hpp"
#include "runtime/runtime.hpp"

namespace kelpa::commands {
namespace {

using nlohmann::ordered_json;
using shell::CommandReply;

struct Context {
  app::App& app;
  const CommandHooks& hooks;
  // For a body that answers later; the dispatcher answers every other one.
  shell::Responder responder;
  // Requested when a newer call of a command that runs as the latest takes this one's place.
  std::stop_token superseded = {};
  // Set by a body whose call goes unanswered: the page's newer call answers for it.
  bool unanswered = false;
};

using Body = CommandReply (*)(Context&, const Arguments&);

// Where a command's body runs: at once on the calling (UI) thread, or as a task of its own. A
// task that runs as the latest is told to give up by a newer call from the same window.
// `answers_later` runs at once on the UI thread too, and answers through the context's
// responder when the desktop answered it (what it returns is not looked at).
enum class Runs { on_ui_thread, answers_later, as_task, as_latest_task };

struct Command {
  std::string_view name;
  Runs runs;
  Body body;
};

CommandReply null_reply() { return ordered_json(nullptr); }

template <class T>
CommandReply from(const std::expected<T, std::string>& outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  if constexpr (std::is_void_v<T>)
    return null_reply();
  else
    return ordered_json(*outcome);
}

// Runs `body` with the arguments read by `read`, or answers the first argument error.
template <class... Ts, class F>
CommandReply with(F&& body, Arg<Ts>... args) {
  std::string error;
  if (((args ? true : (error = args.error(), false)) && ...)) return body(std::move(*args)...);
  return std::unexpected(error);
}

constexpr auto kCommands = std::to_array<Command>({
    {"snapshot", Runs::on_ui_thread,
     [](Context& c, const Arguments&) -> CommandReply {
       return app::timer_snapshot_json(c.app.timer.state.with(
           [](app::PublishedState& s) { return app::clone_timer_snapshot(s.snapshot); }));
     }},
    {"sign_in", Runs::as_task,
     [](Context& c, const Arguments&) {
       auth::sign_in(c.app);
       return null_reply();
     }},
    {"cancel_sign_in", Runs::on_ui_thread,
     [](Context& c, const Arguments&) {
       auth::cancel_sign_in(c.app);
       return null_reply();
     }},
    {"sign_out", Runs::as_task,
     [](Context& c, const Arguments&) {
       auth::sign_out_and_revoke(c.app);
       return null_reply();
     }},
    {"start", Runs::as_task,
     [](Context& c, const Arguments& a) {
       auto raw = a.present("target");
       if (!raw) return CommandReply(std::unexpected(raw.error()));
       auto target = read_target(**raw);
       if (!target) return CommandReply(std::unexpected(a.invalid("target", target.error())));
       auto reply = start(c.app, *target);
       if (!reply) return CommandReply(std::unexpected(reply.error()));
       return CommandReply(service_reply_json(*reply));
     }},
    {"stop", Runs::as_task,
     [](Context& c, const Arguments& a) {
       return with(
           [&](bool pause) -> CommandReply {
             auto reply = stop(c.app, pause);
             if (!reply) return std::unexpected(reply.error());
             return service_reply_json(*reply);
           },
           a.boolean("pause"));
     }},
    {"refresh", Runs::as_task,
     [](Context& c, const Arguments&) {
       refresh(c.app);
       return null_reply();
     }},
    {"open_link", Runs::as_task,
     [](Context& c, const Arguments& a) {
       return with([&](std::string url) { return from(open_link(c.app, url)); }, a.string("url"));
     }},
    {"open_notices", Runs::on_ui_thread,
     [](Context& c, const Arguments&) { return from(open_notices(c.app)); }},
    {"set_autostart", Runs::on_ui_thread,
     [](Context& c, const Arguments& a) {
       return with([&](bool on) { return from(set_autostart(c.app, on)); }, a.boolean("on"));
     }},
    {"set_pinned", Runs::on_ui_thread,
     [](Context& c, const Arguments& a) {
       return with(
           [&](bool on) {
             set_pinned(c.app, on);
             return null_reply();
           },
           a.boolean("on"));
     }},
    {"set_mini", Runs::on_ui_thread,
     [](Context& c, const Arguments& a) {
       return with(
           [&](bool on) {
             c.app.window_operations.set_mini(on);
             return null_reply();
           },
           a.boolean("on"));
     }},
    {"resize_window", Runs::on_ui_thread,
     [](Context& c, const Arguments& a) {
       return with(
           [&](double height, bool done) -> CommandReply {
             return ordered_json(c.app.window_operations.resize_window(height, done));
           },
           a.number("height"), a.boolean("done"));
     }},
    {"set_notifications", Runs::on_ui_thread,
     [](Context& c, const Arguments& a) {
       return with(
           [&](bool on) {
             set_notifications(c.app, on);
             return null_reply();
           },
           a.boolean("on"));
     }},
    {"hide", Runs::on_ui_thread,
     [](Context& c, const Arguments&) {
       c.app.window_operations.hide();
       return null_reply();
     }},
    {"quit", Runs::on_ui_thread,
     [](Context& c, const Arguments&) {
       if (c.hooks.quit) c.hooks.quit();
       return null_reply();
     }},
    // A task: the package unpacks off the UI thread; the answer comes once it is installed.
    {"install_update", Runs::as_task,
     [](Context& c, const Arguments&) -> CommandReply {
       if (!c.hooks.install_update) return std::unexpected(std::string(kNoUpdateReady));
       return from(c.hooks.install_update());
     }},
    {"show_main", Runs::on_ui_thread,
     [](Context& c, const Arguments& a) {
       return with([&](std::string path) { return from(show_main(c.app, path)); },
                   a.string("path"));
     }},
    {"set_shortcut", Runs::answers_later,
     [](Context& c, const Arguments& a) {
       auto read = with(
           [&](std::optional<std::string> accelerator) {
             set_shortcut(c.app, accelerator,
                          [responder = c.responder](std::expected<std::string, std::string> out) {
                            (void)shell::Responder(responder).answer(from(out));
                          });
             return null_reply();
           },
           a.optional_string("accelerator"));
       // An argument error is answered here; the registration's outcome by the responder.
       if (!read) (void)c.responder.answer(read);
       return read;
     }},
    {"mark_done", Runs::as_task,
     [](Context& c, const Arguments& a) {
       return with([&](std::string id, bool done) { return from(mark_done(c.app, id, done)); },
                   a.string("id"), a.boolean("done"));
     }},
    {"set_todo_time", Runs::as_task,
     [](Context& c, const Arguments& a) {
       return with(
           [&](std::string id, nlohmann::json time_for) {
             return from(set_todo_time(c.app, id, time_for));
           },
           a.string("id"), a.any("timeFor"));
     }},
    {"add_todo", Runs::as_task,
     [](Context& c, const Arguments& a) {
       return with([&](std::string title) { return from(add_todo(c.app, title)); },
                   a.string("title"));
     }},
    {"save_note", Runs::as_task,
     [](Context& c, const Arguments& a) {
       return with([&](std::string body) { return from(save_note(c.app, body)); },
                   a.string("body"));
     }},
    {"move_ticket", Runs::as_task,
     [](Context& c, const Arguments& a) {
       return with([&](std::string id, std::string to) { return from(move_ticket(c.app, id, to)); },
                   a.string("id"), a.string("to"));
     }},
    {"search", Runs::as_latest_task,
     [](Context& c, const Arguments& a) {
       return with(
           [&](std::string query) -> CommandReply {
             auto outcome = search(c.app, query, c.superseded);
             if (!outcome) {
               // Given up: no stand-in answer, which the page could take for this query's.
               c.unanswered = true;
               return null_reply();
             }
             return std::move(*outcome);
           },
           a.string("query"));
     }},
    {"timer_changed", Runs::on_ui_thread,
     [](Context& c, const Arguments&) {
       timer_changed(c.app);
       return null_reply();
     }},
    {"show_quick_bar", Runs::on_ui_thread,
     [](Context& c, const Arguments& a) {
       return with(
           [&](std::optional<double> height) {
             c.app.window_operations.resize_or_show_quick_bar(height);
             return null_reply();
           },
           a.optional_number("height"));
     }},
    {"hide_quick_bar", Runs::on_ui_thread,
     [](Context& c, const Arguments& a) {
       return with(
           [&](std::optional<std::string> open) {
             c.app.window_operations.hide_quick_bar(std::move(open));
             return null_reply();
           },
           a.optional_string("open"));
     }},
});

constexpr std::array<std::string_view, kCommands.size()> kNames = [] {
  std::array<std::string_view, kCommands.size()> names{};
  for (std::size_t i = 0; i < kCommands.size(); ++i) names[i] = kCommands[i].name;
  return names;
}();

CommandReply run(Context& context, const Command& command, const shell::Invocation& invocation) {
  const Arguments args(command.name, invocation.args);
  return command.body(context, args);
}

}  // namespace

Dispatcher::Dispatcher(app::App& app, CommandHooks hooks) : app_(app), hooks_(std::move(hooks)) {}

std::span<const std::string_view> Dispatcher::command_names() { return kNames; }

bool Dispatcher::handle_invoke(shell::Invocation invocation) {
  const Command* command = nullptr;
  for (const Command& c : kCommands)
    if (c.name == invocation.command) command = &c;
  if (command == nullptr) return false;
  if (command->runs == Runs::on_ui_thread || command->runs == Runs::answers_later) {
    Context context{app_, hooks_, invocation.responder};
    CommandReply reply = run(context, *command, invocation);
    if (command->runs == Runs::on_ui_thread) (void)invocation.responder.answer(std::move(reply));
    return true;
  }
  // Every call is a task of its own, however like one still running it is: each answers for
  // itself, and a command that must not run twice (sign_in) says so from its own task. A newer
  // call of a command that runs as the latest (search) from the same window makes the one still
  // running give up, unanswered: the page goes by its newer call.
  std::stop_token superseded;
  if (command->runs == Runs::as_latest_task) {
    std::lock_guard lock(latest_mutex_);
    std::stop_source& newest = latest_[invocation.window_label + '\0' + invocation.command];
    newest.request_stop();
    newest = std::stop_source();
    superseded = newest.get_token();
  }
  auto task = [this, command, superseded = std::move(superseded),
               invocation = std::move(invocation)](std::stop_token) mutable {
    Context context{app_, hooks_, invocation.responder, superseded};
    CommandReply reply = run(context, *command, invocation);
    if (!context.unanswered) (void)invocation.responder.answer(std::move(reply));
  };
  // Refused only once shutdown began; the page is going away then.
  (void)app_.runtime.spawn(std::move(task));
  return true;
}

}  // namespace kelpa::commands
