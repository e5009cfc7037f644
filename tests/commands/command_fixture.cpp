/*
 * Builds a TestApp whose service client talks to the fixture's fake service, installs a Dispatcher
 * on it, and invokes commands the way the popover does. Construction depends on member order:
 * service is built first, because init_for reads its origin and issues tokens from it, and test
 * comes before dispatcher, which takes test->app. invoke hands the invocation to the dispatcher,
 * waits for the responder's reply, and then runs the UI queue so that the published state catches
 * up.
 */
#include "command_fixture.hpp"

#include <chrono>
#include <future>

#include "api/http_client.hpp"
#include "api/service_client.hpp"
#include "app/state_change.hpp"
#include "app/timer_view.hpp"
#include "shell/window_labels.hpp"
#include "support/time_scale.hpp"

namespace kelpa::commands::testing {

namespace {

// When signed in, the tokens last an hour and the session expires an hour after kNow, with the
// phase set to ready. Otherwise there is no session and the default phase stays.
app::TimerInit init_for(fake_service::FakeService& service, bool signed_in) {
  app::TimerInit init = kelpa::testing::default_timer_init();
  init.base_url = service.origin();
  init.snapshot.server = service.origin();
  std::optional<api::Session> session;
  if (signed_in) {
    auto tokens = service.issue_tokens(3600);
    session = api::Session{service.origin(), tokens.client_id, tokens.access_token,
                           tokens.refresh_token, kNow + 3'600'000};
    init.snapshot.phase = app::TimerPhase::ready;
  }
  auto http = api::HttpClient::create(api::service_user_agent("0.4.0"), kClientTimeLimit);
  init.service = std::make_shared<api::ServiceClient>(
      std::move(*http), [](const std::optional<api::Session>&) {}, session, [] { return kNow; });
  return init;
}

}  // namespace

CommandFixture::CommandFixture(bool signed_in)
    : test(std::make_unique<kelpa::testing::TestApp>(init_for(service, signed_in))),
      dispatcher(std::make_unique<Dispatcher>(test->app, CommandHooks{[this] { ++quits; }, {}})) {
  test->clock.set_now_ms(kNow);
}

// The runtime is shut down before the members are destroyed, so that no task outlives the app it
// uses.
CommandFixture::~CommandFixture() { test->runtime.shutdown(); }

Outcome CommandFixture::invoke(const std::string& command, nlohmann::json args) {
  auto promise = std::make_shared<std::promise<shell::CommandReply>>();
  auto future = promise->get_future();
  shell::Invocation invocation{std::string(shell::kPopoverLabel),
                               "kelpa-app://localhost/index.html", command, std::move(args),
                               shell::Responder([promise](shell::CommandReply reply) {
                                 promise->set_value(std::move(reply));
                               })};
  Outcome out;
  out.handled = dispatcher->handle_invoke(std::move(invocation));
  // A command the dispatcher does not handle returns at once with answered false, without waiting.
  if (!out.handled) return out;
  // A reply that never comes leaves answered false and a default reply, but the UI queue still
  // runs.
  if (future.wait_for(kelpa::testing::scaled(std::chrono::seconds(20))) ==
      std::future_status::ready) {
    out.answered = true;
    out.reply = future.get();
  }
  test->run_ui();
  return out;
}

std::vector<std::string> CommandFixture::timer_requests() const {
  std::vector<std::string> out;
  for (const auto& r : service.requests())
    if (r.path.starts_with("/api/v1/timer")) out.push_back(r.method + " " + r.path);
  return out;
}

void CommandFixture::publish_view(const nlohmann::json& raw) {
  app::update_timer_state(test->app, [&](app::PublishedState& s) {
    s.snapshot.phase = app::TimerPhase::ready;
    s.snapshot.view = raw;
    s.view = *app::read_timer_view(raw);
  });
  test->run_ui();
}

}  // namespace kelpa::commands::testing
