/*
 * Builds a TestApp: a Timer and an App wired to the fakes declared as its members, optionally with
 * a real service client and sign-in keeper. Members are built in declaration order, so keeper
 * already exists, empty, when make_init fills it while the Timer is made, and the App comes last.
 * app_with assembles an App from the same fakes with any given parts swapped in. Failure lines it
 * reports are kept under the mutex for failure_lines().
 */
#include "support/test_app/test_app.hpp"

#include <thread>

#include "api/http_client.hpp"
#include "app/failure_line.hpp"
#include "app/state_change.hpp"
#include "auth/session_store.hpp"
#include "support/eventually.hpp"

namespace kelpa::testing {

app::TimerInit default_timer_init() {
  app::TimerInit init;
  init.base_url = "https://kelpa.work";
  // The snapshot's server matches the base URL, so a new Timer reports the same origin it talks
  // to.
  init.snapshot.server = init.base_url;
  init.snapshot.version = "0.4.0";
  return init;
}

TestApp::TestApp(TestAppOptions options)
    : context(app::build_app_context()),
      timer(std::make_unique<app::Timer>(make_init(options))),
      app(app_with({.clock = options.system_clock ? &system_clock : nullptr})) {}

app::App TestApp::app_with(const AppParts& parts) {
  // Lines are appended under mutex_ because failure_lines() copies the same list under the same
  // lock.
  auto keep_line = [this](std::string_view line) {
    std::lock_guard lock(mutex_);
    failure_lines_.emplace_back(line);
  };
  return app::App{.context = context,
                  .timer = parts.timer != nullptr ? *parts.timer : *timer,
                  .updates = nullptr,
                  .clock = parts.clock != nullptr ? *parts.clock : clock,
                  .runtime = runtime,
                  .ui = ui,
                  .events = parts.events != nullptr ? *parts.events : events,
                  .window_registry = window_registry,
                  .tray = tray,
                  .notifier = parts.notifier != nullptr ? *parts.notifier : notifier,
                  .autostart = autostart,
                  .credentials = credentials,
                  .opener = opener,
                  .shortcuts = shortcuts,
                  .deep_links = deep_links,
                  .folders = folders,
                  .window_operations = window_operations,
                  .report_failure = parts.keep_failure_lines
                                        ? app::FailureLine(keep_line)
                                        : app::FailureLine([](std::string_view) {}),
                  .refresh_tray = {},
                  .applied = {}};
}

TestApp::~TestApp() {
  keeper.reset();
  // The run time is a member declared before the Timer and the App: left to its own
  // destructor, its tasks (a delayed settings save) would still run after they are gone.
  runtime.shutdown();
}

app::TimerInit TestApp::make_init(TestAppOptions& options) {
  app::TimerInit init = std::move(options.init);
  // Without an origin, the given init is used unchanged and no keeper is made.
  if (!options.service_origin) return init;
  const std::string& origin = *options.service_origin;
  // The service client reads time through this pointer, so it follows the same clock the App uses.
  const runtime::TimeSource* now =
      options.system_clock ? static_cast<runtime::TimeSource*>(&system_clock) : &clock;
  auto http = api::HttpClient::create(api::service_user_agent("0.4.0"));
  init.base_url = origin;
  keeper = std::make_unique<app::SignInKeeper>(
      auth::store_writer(credentials, app::write_to_standard_error, options.signed_out_file),
      runtime);
  // The App is built after the Timer; the keeper tells it only later.
  keeper->set_listener([this](const std::optional<app::StoreNotice>& notice) {
    app::publish_sign_in_keeping(app, notice);
  });
  init.sign_in_keeper = keeper.get();
  // A change in the store makes the keeper try again, and a prompt being shown or hidden is passed
  // on as asking(shown).
  credentials.watch_changes([keeper = keeper.get()] { keeper->retry(); });
  credentials.watch_prompts([keeper = keeper.get()](bool shown) { keeper->asking(shown); });
  // The keeper learns the stored session before the client that writes through its persist hook is
  // made.
  if (options.stored) keeper->stored(*options.stored);
  init.service = std::make_shared<api::ServiceClient>(
      std::move(*http), keeper->persist_hook(), options.stored, [now] { return now->now_ms(); });
  // When signed in, the server comes from the stored session and the phase is ready; when signed
  // out, the server is the origin and the phase is signed_out.
  init.snapshot.server = options.stored ? options.stored->server : origin;
  init.snapshot.phase = options.stored ? app::TimerPhase::ready : app::TimerPhase::signed_out;
  return init;
}

std::vector<nlohmann::ordered_json> TestApp::states() const {
  return events.payloads(app::kStateEvent);
}

std::optional<std::string> TestApp::stored_secret() const {
  // The store is written beside the requests: what it holds once the writes under way end.
  if (keeper) (void)keeper->settled(scaled(std::chrono::seconds(10)));
  return credentials.secret(auth::kSessionServiceName, auth::kSessionAccountName);
}

bool TestApp::await_window_call(const std::string& operation, std::size_t count,
                                std::chrono::milliseconds limit) {
  // The wait passes at count calls or more, so extra calls of the same operation do not fail it.
  return eventually([&] { return window_operations.calls_of(operation).size() >= count; }, limit);
}

std::vector<std::string> TestApp::failure_lines() const {
  std::lock_guard lock(mutex_);
  return failure_lines_;
}

}  // namespace kelpa::testing
