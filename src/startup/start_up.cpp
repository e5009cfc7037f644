#include "startup/start_up.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>
#include <thread>
#include <utility>

#include "api/base_url.hpp"
#include "api/http_client.hpp"
#include "api/service_client.hpp"
#include "app/app.hpp"
#include "app/polling.hpp"
#include "app/save_settings.hpp"
#include "app/settings.hpp"
#include "app/sign_in_keeper.hpp"
#include "app/start_plan.hpp"
#include "app/state_change.hpp"
#include "app/timer.hpp"
#include "app/timer_snapshot.hpp"
#include "app/tray.hpp"
#include "assets/frontend.hpp"
#include "auth/session_store.hpp"
#include "auth/sign_out.hpp"
#include "commands/dispatcher.hpp"
#include "commands/settings_commands.hpp"
#include "deeplink/deep_link.hpp"
#include "platform/folders.hpp"
#include "platform/linux/autostart/xdg_autostart.hpp"
#include "platform/linux/credential_store/secret_credential_store.hpp"
#include "platform/linux/deep_links/xdg_deep_links.hpp"
#include "platform/linux/glib/glib_ui_thread.hpp"
#include "platform/linux/global_shortcuts/desktop_shortcuts.hpp"
#include "platform/linux/gtk/display.hpp"
#include "platform/linux/notifier/dbus_notifier.hpp"
#include "platform/linux/opener/gio_opener.hpp"
#include "platform/linux/shell/web_data_move.hpp"
#include "platform/linux/shell/web_shell.hpp"
#include "platform/linux/single_instance/unix_single_instance.hpp"
#include "platform/linux/tray/sni_tray.hpp"
#include "platform/machine_id.hpp"
#include "runtime/clock.hpp"
#include "runtime/flush_gate.hpp"
#include "runtime/runtime.hpp"
#include "shell/remote_capability.hpp"
#include "shell/window_labels.hpp"
#include "startup/embedded_icons.hpp"
#include "startup/quit.hpp"
#include "startup/running_instance.hpp"
#include "startup/self_update.hpp"
#include "startup/terminal_group.hpp"
#include "updater/update_task.hpp"
#include "updater/updates.hpp"
#include "util/atomic_file.hpp"
#include "util/png.hpp"
#include "util/url.hpp"
#include "window/app_menu.hpp"
#include "window/desktop_windows.hpp"
#include "window/popover.hpp"
#include "window/popover_window.hpp"

namespace kelpa::startup {
namespace {

namespace ld = platform::linux_desktop;

// How long start-up waits for the stored sign-in before it goes on without it.
constexpr std::chrono::milliseconds kStartReadWait{500};

[[noreturn]] void fail_start(const std::string& error) {
  std::fprintf(stderr, "Kelpa Timer couldn't start: %s\n", error.c_str());
  std::fflush(nullptr);
  _exit(101);
}

// The window icon; without one the desktop shows its default.
std::optional<util::RgbaImage> decode_icon(std::string_view png) {
  auto image =
      util::decode_png(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
  if (!image) return std::nullopt;
  return *image;
}

shell::AccessControl compiled_access() {
  auto access = shell::AccessControl::compiled_in();
  if (!access) fail_start(access.error());
  return std::move(*access);
}

// What desktop entries start: a per-user install's stable launcher, else this file.
std::filesystem::path executable_path() { return launcher_path(); }

// make run's demo (KELPA_DEMO=1) keeps its sign-in apart from an installed copy's, since both
// may use the user's own keyring.
ld::CredentialItems credential_items() {
  const char* demo = std::getenv("KELPA_DEMO");
  return demo != nullptr && std::string_view(demo) == "1" ? ld::CredentialItems::demo
                                                          : ld::CredentialItems::program;
}

std::string working_folder() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

// The web context's folders, with the settings and apart from the installed versions, and the
// places where WebKit kept them by default for earlier builds: named after the program file.
ld::WebDataPlaces web_data_places(const std::filesystem::path& data_dir) {
  ld::WebDataPlaces places;
  places.new_data = data_dir / "web";
  if (auto data_home = platform::data_home(); !data_home.empty()) {
    places.old_data = data_home / "kelpa-timer";
  }
  if (auto cache_home = platform::cache_home(); !cache_home.empty()) {
    places.old_cache = cache_home / "kelpa-timer";
    places.new_cache = platform::own_cache_dir(app::kIdentifier) / "web";
  }
  return places;
}

// Everything the program is made of; lives until the process ends.
struct Program {
  explicit Program(std::vector<std::string> arguments)
      : args(std::move(arguments)),
        context(app::build_app_context()),
        folders(std::string(app::kIdentifier)),
        deep_links(platform::data_home(), std::string(app::kIdentifier),
                   std::string(app::kProductName), executable_path(), {"kelpa"}, args),
        shortcuts(
            ld::desktop_shortcuts(std::string(app::kIdentifier), "Show or hide the quick bar")),
        autostart(platform::config_home(), std::string(app::kIdentifier),
                  std::string(app::kProductName), executable_path()),
        notifier(std::string(app::kProductName), std::string(app::kIdentifier),
                 decode_icon(notification_icon_png()).value_or(util::RgbaImage{})),
        credentials(credential_items()),
        tray(std::string(app::kProductName)),
        access(compiled_access()),
        update_facility(make_update_facility(context.config, args)) {}

  std::vector<std::string> args;
  app::AppContext context;
  ld::GlibUiThread ui;
  runtime::SystemClock clock;
  runtime::Runtime runtime;
  // Settings saves and the stored sign-in's changes; quitting waits for them.
  runtime::FlushGate writes;
  platform::SystemFolders folders;
  // The facilities after the single instance (taken before the display, in run()), in the
  // order start-up installs them (self-update is not built).
  ld::XdgDeepLinks deep_links;
  std::unique_ptr<platform::GlobalShortcuts> shortcuts;
  ld::GioOpener opener;
  ld::XdgAutostart autostart;
  ld::DbusNotifier notifier;
  ld::SecretCredentialStore credentials;
  ld::SniTray tray;
  shell::AccessControl access;
  std::unique_ptr<ld::WebShell> web;
  window::DesktopWindows window_operations;
  // The stored sign-in's one owner.
  std::unique_ptr<app::SignInKeeper> sign_in_keeper;
  std::unique_ptr<app::Timer> timer;
  updater::Updates updates;
  std::unique_ptr<updater::UpdateFacility> update_facility;
  std::unique_ptr<updater::UpdateTaskContext> update_task;
  std::unique_ptr<app::App> app;

  std::expected<void, std::string> setup();
  void on_second_instance(const std::vector<std::string>& arguments, const std::string& cwd);

 private:
  // What the last run left: settings, the service's address and the stored sign-in.
  struct StoredState {
    std::optional<std::filesystem::path> data_dir;
    app::LoadedSettings loaded;
    std::string base_url;
    // What the sign-in's keeper decided from the store's read, or its wait for it.
    app::ReadVerdict sign_in;
  };
  std::string stored_base_url;
  app::StartPlan start_plan;

  // What the keeper says of the stored sign-in, published.
  void publish_start_read(const app::ReadVerdict& verdict);
  void take_stored_sign_in(const api::Session& session);
  // What this launch shows and builds, from the stored state and the command line.
  struct StartDecision {
    std::vector<std::string> start_urls;
    app::StartPlan plan;
  };

  StoredState read_stored_state();
  StartDecision decide_start(const StoredState& stored);
  // The service client, the timer, the web shell and the App that ties them together.
  std::expected<void, std::string> build_app(const StoredState& stored, const app::StartPlan& plan);
  void connect_commands();
  std::expected<void, std::string> allow_service_pages(const app::StartPlan& plan);
  std::expected<void, std::string> build_tray(const app::StartPlan& plan);
  std::expected<void, std::string> build_hidden_popover(const app::StartPlan& plan);
  void start_background_loops();
  void set_up_quick_bar(const app::StartPlan& plan);
  void connect_menu_and_deep_links();
  void register_with_desktop();
  void show_first_windows(const StartDecision& start);
};

void Program::on_second_instance(const std::vector<std::string>& arguments, const std::string&) {
  // `kelpa-timer --uninstall` waits for this copy to end before it removes the program.
  if (arguments.size() == 2 && arguments[1] == "--uninstall") {
    app->ui.post([a = app.get()] { quit_program(*a); });
    return;
  }
  deep_links.announce_from_arguments(arguments);
  if (arguments.size() == 2) {
    auto url = util::parse_url(arguments[1]);
    if (url && url->scheme() == "kelpa") return;
  }
  window_operations.open_in_main_window(std::nullopt);
  // With no tray host nothing else could bring a hidden popover back.
  if (arguments.size() <= 1 && !tray.has_host()) window_operations.show_popover(app::ByTray{});
}

// Setup's phases run in this order; each names what it builds or starts.
std::expected<void, std::string> Program::setup() {
  const StoredState stored = read_stored_state();
  const StartDecision start = decide_start(stored);
  start_plan = start.plan;
  stored_base_url = stored.base_url;
  if (auto built = build_app(stored, start.plan); !built) return built;
  connect_commands();
  if (auto allowed = allow_service_pages(start.plan); !allowed) return allowed;
  if (auto built = build_tray(start.plan); !built) return built;
  if (auto built = build_hidden_popover(start.plan); !built) return built;
  start_background_loops();
  set_up_quick_bar(start.plan);
  connect_menu_and_deep_links();
  register_with_desktop();
  show_first_windows(start);
  return {};
}

Program::StoredState Program::read_stored_state() {
  StoredState stored;
  if (auto dir = folders.data_dir()) stored.data_dir = *dir;
  // What writes of ours that a crash interrupted left behind.
  if (stored.data_dir) util::remove_leftover_temporaries(*stored.data_dir / app::kSettingsFileName);
  util::remove_leftover_temporaries(autostart.entry_path());
  util::remove_leftover_temporaries(deep_links.entry_path());
  if (stored.data_dir) stored.loaded = app::load_settings(*stored.data_dir);
  if (stored.data_dir) {
    for (const auto& failure : ld::move_old_web_data(web_data_places(*stored.data_dir))) {
      app::write_to_standard_error("Kelpa Timer couldn't move its web data from " + failure +
                                   "; it stays where it was");
    }
  }
  const char* kelpa_url = std::getenv("KELPA_URL");
  stored.base_url =
      api::service_base_url(kelpa_url ? std::optional<std::string_view>(kelpa_url) : std::nullopt);
  std::optional<std::filesystem::path> signed_out_file;
  if (stored.data_dir)
    signed_out_file = auth::sign_out_record(*stored.data_dir, platform::machine_id());
  sign_in_keeper =
      std::make_unique<app::SignInKeeper>(auth::store_calls(credentials, signed_out_file), runtime);
  credentials.watch_prompts([keeper = sign_in_keeper.get()](bool shown) { keeper->asking(shown); });
  // A late answer is published once the program is up: the UI thread runs it from its loop.
  sign_in_keeper->set_read_listener([this](const app::ReadVerdict& verdict) {
    ui.post([this, verdict] { publish_start_read(verdict); });
  });
  // An unlocked keyring answers within this; a locked one is not waited for.
  stored.sign_in = sign_in_keeper->start(kStartReadWait);
  return stored;
}

// UI thread.
void Program::publish_start_read(const app::ReadVerdict& verdict) {
  using Start = app::ReadVerdict::Start;
  app::App& a = *app;
  switch (verdict.start) {
    case Start::waiting:
    case Start::asking:
      app::update_timer_state(a, [&](app::PublishedState& s) {
        auto& problem = s.snapshot.problem;
        if (problem && !app::is_start_read_problem(*problem)) return;
        problem = app::start_read_problem(verdict.start == Start::asking ? app::StartRead::asking
                                                                         : app::StartRead::waiting);
      });
      return;
    case Start::signed_out:
      app::publish_signed_out(
          a, verdict.failure
                 ? std::optional(app::start_read_problem(app::StartRead::failed, *verdict.failure))
                 : app::standing_problem(*timer, app::TimerPhase::signed_out));
      return;
    case Start::signed_in:
      take_stored_sign_in(*verdict.session);
      return;
    case Start::as_it_is:
      return;
  }
}

// UI thread: the stored sign-in, read after start-up went on.
void Program::take_stored_sign_in(const api::Session& session) {
  app::App& a = *app;
  if (session.server != start_plan.server) {
    (void)access.add_capability(
        shell::remote_capability(std::vector<std::string>{stored_base_url, session.server}));
  }
  runtime.spawn([&a, session](std::stop_token) {
    a.timer.service->install_session(session);
    app::update_timer_state(a, [&](app::PublishedState& s) {
      s.snapshot.server = session.server;
      s.snapshot.problem.reset();
    });
    app::publish_ready(a);
    app::fetch_timer_view(a);
  });
  if (!start_plan.launched_at_login) {
    if (auto built = window_operations.build_quick_bar(); !built)
      a.report_failure("Kelpa Timer couldn't make the quick bar: " + built.error());
  } else if (start_plan.shown_at_start) {
    window_operations.show_popover(app::ByTray{});
  }
}

Program::StartDecision Program::decide_start(const StoredState& stored) {
  StartDecision start;
  start.start_urls = deep_links.start_urls().value_or(std::vector<std::string>{});
  std::optional<std::string> stored_server;
  if (stored.sign_in.session) stored_server = stored.sign_in.session->server;
  start.plan =
      app::plan_start(app::StartInputs{stored.loaded.settings, stored.base_url, stored_server, args,
                                       start.start_urls, std::nullopt});
  return start;
}

std::expected<void, std::string> Program::build_app(const StoredState& stored,
                                                    const app::StartPlan& plan) {
  const app::Settings& settings = stored.loaded.settings;
  std::string version = context.config.version;
  auto http = api::HttpClient::create(api::service_user_agent(version));
  if (!http) return std::unexpected(http.error());
  auto service = std::make_shared<api::ServiceClient>(
      std::move(*http), sign_in_keeper->persist_hook(), stored.sign_in.session,
      [this] { return clock.now_ms(); }, &writes);
  bool autostart_on = autostart.is_enabled().value_or(false);
  timer = std::make_unique<app::Timer>(
      app::TimerInit{stored.base_url, stored.data_dir, service,
                     app::initial_snapshot(plan, settings, autostart_on, version), settings,
                     stored.loaded.unreadable_file, &writes, sign_in_keeper.get()});
  ld::WebDataFolders web_folders;
  if (stored.data_dir) {
    auto places = web_data_places(*stored.data_dir);
    web_folders = {places.new_data, places.new_cache};
  }
  web = std::make_unique<ld::WebShell>(
      ui, ld::AppSchemeFiles{assets::frontend(), context.config.content_security_policy}, access,
      web_folders);
  // The popover's page comes with the snapshot that its first call would fetch.
  web->set_first_state([this](std::string_view label) -> std::optional<std::string> {
    if (label != shell::kPopoverLabel) return std::nullopt;
    return app::timer_snapshot_json(timer->state.with([](app::PublishedState& s) {
             return app::clone_timer_snapshot(s.snapshot);
           }))
        .dump();
  });
  if (auto icon = decode_icon(window_icon_png())) ld::WebShell::set_default_icon(*icon);
  app = std::unique_ptr<app::App>(new app::App{.context = context,
                                               .timer = *timer,
                                               .updates = &updates,
                                               .clock = clock,
                                               .runtime = runtime,
                                               .ui = ui,
                                               .events = *web,
                                               .window_registry = *web,
                                               .tray = tray,
                                               .notifier = notifier,
                                               .autostart = autostart,
                                               .credentials = credentials,
                                               .opener = opener,
                                               .shortcuts = *shortcuts,
                                               .deep_links = deep_links,
                                               .folders = folders,
                                               .window_operations = window_operations,
                                               .report_failure = app::write_to_standard_error,
                                               .refresh_tray = {},
                                               .applied = {}});
  window_operations.attach(*app);
  // What the store could not keep (or remove) is said in the popover, and written again once
  // the store is on the bus again or unlocked; so is a sign-in start-up could not read.
  sign_in_keeper->set_listener([a = app.get()](const std::optional<app::StoreNotice>& notice) {
    app::publish_sign_in_keeping(*a, notice);
  });
  // Only an unlocked keyring is tried again: a prompt turned down is not shown once more
  // for every change of the store.
  credentials.watch_changes([this] {
    runtime.spawn([this](std::stop_token) {
      if (credentials.locked().value_or(true)) return;
      sign_in_keeper->retry();
    });
  });
  // The initial snapshot is signed out already: only what the read has to say is published.
  if (stored.sign_in.start != app::ReadVerdict::Start::signed_in &&
      (stored.sign_in.start != app::ReadVerdict::Start::signed_out || stored.sign_in.failure))
    publish_start_read(stored.sign_in);
  return {};
}

void Program::connect_commands() {
  app::App& a = *app;
  // Lives with the program; the commands' tasks hold on to it.
  auto* dispatcher = new commands::Dispatcher(
      a,
      commands::CommandHooks{
          [&a] { quit_program(a); },
          [this, &a] { return updater::install_ready_update(*update_facility, updates, a.ui); }});
  web->set_invoke_handler([dispatcher](shell::Invocation call) {
    shell::Responder responder = call.responder;
    std::string name = call.command;
    if (!dispatcher->handle_invoke(std::move(call))) responder.reject(shell::refusal_text(name));
  });
}

// The service's own pages may call the remote commands.
std::expected<void, std::string> Program::allow_service_pages(const app::StartPlan& plan) {
  return access.add_capability(shell::remote_capability(plan.origins));
}

std::expected<void, std::string> Program::build_tray(const app::StartPlan& plan) {
  app::App& a = *app;
  app::TrayActions actions;
  actions.sign_out = [&a] {
    a.runtime.spawn([&a](std::stop_token) { auth::sign_out_from_tray(a); });
  };
  // On the next turn of the loop: the menu's call is answered before the process ends.
  actions.quit = [&a] { a.ui.post([&a] { quit_program(a); }); };
  auto art = app::decode_tray_art(icon_files::idle_png(), icon_files::running_png());
  auto sign_out_item = app::build_tray(a, plan.signed_in, std::move(art), std::move(actions));
  if (!sign_out_item) return std::unexpected(sign_out_item.error());
  app::register_sign_out_item(a, *sign_out_item);
  return {};
}

std::expected<void, std::string> Program::build_hidden_popover(const app::StartPlan& plan) {
  app::App& a = *app;
  const app::WindowConfig* popover_config =
      app::find_window_config(context.config, shell::kPopoverLabel);
  if (popover_config == nullptr) {
    std::fprintf(stderr, "the application configuration makes the timer's window\n");
    std::abort();
  }
  auto popover_definition =
      window::popover_window_definition(*popover_config, plan.popover_height, plan.pinned);
  popover_definition.hooks = ld::app_pages_only_hooks();
  popover_definition.on_event = [&a](shell::Window& w, const shell::WindowEvent& e) {
    return window::on_popover_window_event(a, w, e);
  };
  if (auto made = web->create(std::move(popover_definition)); !made)
    return std::unexpected(made.error());
  window::hold_popover_height(a);
  return {};
}

// The polling loop, the tray ticker and, only with a configured key, the updater.
void Program::start_background_loops() {
  app::App& a = *app;
  runtime.spawn_dedicated([&a](std::stop_token stop) { app::poll_timer_loop(a, stop); });
  app::start_tray_ticker(a);
  if (app::updater_public_key(context.config)) {
    update_task = std::make_unique<updater::UpdateTaskContext>(updater::UpdateTaskContext{
        *update_facility, updates, clock, a.report_failure,
        [&a](std::string version) { app::publish_update_ready(a, std::move(version)); }});
    runtime.spawn_dedicated(
        [this](std::stop_token stop) { updater::run_updater(*update_task, stop); });
  }
}

// The shortcut is registered even where the bar is not built now; a refusal is published.
void Program::set_up_quick_bar(const app::StartPlan& plan) {
  app::App& a = *app;
  window_operations.register_quick_bar_shortcut(
      plan.accelerator, [&a](std::expected<void, std::string> registered) {
        if (!registered && registered.error() != app::kShortcutSuperseded)
          app::publish_shortcut_problem(a, registered.error());
      });
  if (plan.build_quick_bar) {
    if (auto built = window_operations.build_quick_bar(); !built) {
      a.report_failure("Kelpa Timer couldn't make the quick bar: " + built.error());
    }
  }
}

// The application menu (the main window's menu and keyboard shortcuts) and the deep links of
// later launches.
void Program::connect_menu_and_deep_links() {
  app::App& a = *app;
  web->set_menu_handler([&a](const std::string& id) { window::handle_app_menu(a, id); });
  deep_links.set_new_url_handler(
      [&a](const std::string& payload) { deeplink::on_deep_link_event(a, payload); });
}

// The desktop's own files, which nothing on screen waits for, go off the UI thread (xdg-mime
// alone takes tens of milliseconds). First what a killed install left is mended, then the
// one-time rewrite of the open-at-login entry with this build's arguments, which is done long
// before the popover's page can offer its switch; then the URL scheme registration. A failed
// registration is ignored: links of the scheme then don't reach the program from elsewhere, and
// nothing else depends on it.
void Program::register_with_desktop() {
  app::App& a = *app;
  runtime.spawn([this, &a](std::stop_token) {
    mend_per_user_install();
    commands::sync_open_at_login(a);
    // A system install answers links by its own menu entry; no copy overrides a handler the
    // user already has.
    std::optional<std::string> system_entry;
    if (!per_user_install_running()) {
      if (auto exe = platform::executable_file()) {
        system_entry = ld::system_entry_for(std::string(app::kIdentifier), *exe, "kelpa");
      }
    }
    (void)deep_links.register_unanswered_schemes(system_entry);
  });
}

// What the user sees: the start links or the main window, then the popover.
void Program::show_first_windows(const StartDecision& start) {
  if (start.plan.handle_start_urls) {
    for (const auto& url : start.start_urls) window_operations.handle_deep_link(url);
  } else if (start.plan.open_main_window) {
    window_operations.open_main_path(std::nullopt);
  }
  if (start.plan.show_popover) window_operations.show_popover(app::ByTray{});
}

// Made once, before anything else, and never destroyed: the process ends inside the loop.
ld::UnixSingleInstance* running_instance = nullptr;

}  // namespace

void tell_later_launches_this_copy_quits() {
  if (running_instance != nullptr) running_instance->begin_quitting();
}

void run(int argc, char** argv) {
  // Before anything else: Ctrl+C from here on quits as the Quit item does.
  ld::quit_on_signals();
  keep_helpers_out_of_the_terminal_group();
  const std::vector<std::string> launch_args(argv, argv + argc);
  // The instance lock comes first, so that a later launch hands over even where it could not
  // open a display. Hand-overs are served by the main loop (those that arrive while start-up
  // still runs wait for it) until a quit begins.
  static Program* program = nullptr;
  static std::vector<std::pair<std::vector<std::string>, std::string>> early;
  running_instance = new ld::UnixSingleInstance(
      ld::instance_folder_from_environment(std::string(app::kIdentifier)));
  auto role = running_instance->acquire(
      launch_args, working_folder(), [](const std::vector<std::string>& a, const std::string& cwd) {
        if (program == nullptr) {
          early.emplace_back(a, cwd);
        } else {
          program->on_second_instance(a, cwd);
        }
      });
  if (!role) fail_start(role.error());
  if (*role == platform::InstanceRole::secondary) {
    std::fflush(nullptr);
    _exit(0);
  }
  if (!ld::init_display(argc, argv)) fail_start("no display to show windows on");
  if (ld::desktop_places_windows()) {
    std::fputs(
        "Kelpa Timer is running on Wayland without X11: the desktop decides where its windows "
        "go, so the timer's window opens where the desktop puts it instead of by the tray icon, "
        "and may not stay above other windows.\n",
        stderr);
  }
  auto* built = new Program(std::vector<std::string>(argv, argv + argc));
  if (auto done = built->setup(); !done) fail_start(done.error());
  program = built;
  for (const auto& [a, cwd] : std::exchange(early, {})) program->on_second_instance(a, cwd);
  ld::run_main_loop();
  quit_program(*program->app);
}

}  // namespace kelpa::startup
