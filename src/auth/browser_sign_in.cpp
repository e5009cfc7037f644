#include "auth/browser_sign_in.hpp"

#include "api/base_url.hpp"
#include "api/failure_text.hpp"
#include "api/service_client.hpp"
#include "api/token_request.hpp"
#include "api/tokens.hpp"
#include "app/polling.hpp"
#include "app/state_change.hpp"
#include "auth/pkce.hpp"
#include "auth/service_pages.hpp"
#include "auth/session_store.hpp"
#include "platform/host_name.hpp"
#include "runtime/runtime.hpp"
#include "util/json.hpp"

namespace kelpa::auth {

namespace {

using Outcome = std::expected<api::Session, SignInError>;

Outcome failed(std::string text) { return std::unexpected(SignInError::other(std::move(text))); }

// A newer sign-in may already own the slot; only clear what this one stored.
void clear_redirect(app::Timer& timer, std::uint64_t generation) {
  timer.sign_in_redirect.with([generation](std::optional<app::SignInRedirect>& slot) {
    if (slot && slot->generation == generation) slot.reset();
  });
}

// A sign-in started after this one owns the main window and the published state now. It can
// only start once this one was cancelled, so this one ends as cancelled.
bool superseded(app::Timer& timer, std::uint64_t generation) {
  return timer.sign_in_generation.load() != generation;
}

// Stored only while no newer sign-in has started, under the lock, so a late older sign-in never
// overwrites the callback a newer one waits for.
bool claim_redirect(app::Timer& timer, std::uint64_t generation, std::string url) {
  return timer.sign_in_redirect.with([&](std::optional<app::SignInRedirect>& slot) {
    if (superseded(timer, generation)) return false;
    slot = app::SignInRedirect{generation, std::move(url)};
    return true;
  });
}

std::optional<app::SignInCancel> take_own_cancel(app::Timer& timer, std::uint64_t generation) {
  return timer.sign_in_cancel.with([generation](std::optional<app::SignInCancel>& slot) {
    std::optional<app::SignInCancel> taken;
    if (slot && slot->generation == generation) taken = std::exchange(slot, std::nullopt);
    return taken;
  });
}

std::expected<std::string, std::string> register_client(const api::HttpClient& http,
                                                        const std::string& base,
                                                        const std::string& client_name,
                                                        const std::string& redirect_uri) {
  const nlohmann::json body = {
      {"client_name", client_name},
      {"grant_types", {"authorization_code", "refresh_token"}},
      {"redirect_uris", {redirect_uri}},
      {"response_types", {"code"}},
      {"token_endpoint_auth_method", "none"},
  };
  api::HttpRequest request;
  request.method = api::HttpMethod::post;
  request.url = base + "/api/oauth/register";
  request.body = util::write_json_sorted(body);
  request.content_type = "application/json";
  auto answer = http.send(request);
  if (!answer) {
    return std::unexpected(api::token_endpoint_failure_text(base, answer.error()));
  }
  if (answer->status < 200 || answer->status > 299) {
    return std::unexpected("Kelpa didn't take the sign-in (" + std::to_string(answer->status) +
                           "). Try again in a moment.");
  }
  if (!answer->body_complete) {
    return std::unexpected(answer->body_failure);
  }
  return read_registered(answer->body);
}

Outcome exchange_code(const api::HttpClient& http, const std::string& base,
                      const std::string& client_id, const std::string& code,
                      const std::string& redirect_uri, const std::string& verifier,
                      std::int64_t now_ms) {
  auto answer = api::post_token_form(http, base,
                                     {{"grant_type", "authorization_code"},
                                      {"code", code},
                                      {"redirect_uri", redirect_uri},
                                      {"client_id", client_id},
                                      {"code_verifier", verifier},
                                      {"resource", base + "/api/v1/timer"}});
  if (!answer) {
    return failed(api::token_endpoint_failure_text(base, answer.error()));
  }
  if (answer->status >= 200 && answer->status <= 299) {
    // Tokens cut short are no answer: the code is spent, and the next click starts afresh.
    if (!answer->body_complete) {
      return failed(api::token_endpoint_failure_text(
          base, api::HttpFailure{api::HttpFailure::Kind::other, answer->body_failure}));
    }
    auto tokens = api::read_tokens(answer->body);
    if (!tokens) {
      return failed(tokens.error());
    }
    return api::session_from_tokens(base, client_id, std::move(*tokens), now_ms);
  }
  if (answer->body_complete) {
    if (auto refusal = api::read_refusal(answer->body); refusal && refusal->error_description) {
      return failed(*refusal->error_description);
    }
  }
  return failed("Kelpa didn't finish the sign-in. Try again.");
}

}  // namespace

std::expected<std::string, std::string> read_registered(std::string_view body) {
  static constexpr std::string_view kRead[] = {"client_id"};
  auto parsed = util::parse_json_strict(body, util::RepeatedKeys::of_record(kRead));
  if (!parsed) {
    return std::unexpected(parsed.error().duplicate_key
                               ? "duplicate field `" + *parsed.error().duplicate_key + "`"
                               : std::string(api::kUnreadableAnswerText));
  }
  if (!parsed->is_object()) {
    return std::unexpected("invalid type: " + std::string(parsed->type_name()) +
                           ", expected struct Registered");
  }
  auto it = parsed->find("client_id");
  if (it == parsed->end()) {
    return std::unexpected(std::string("missing field `client_id`"));
  }
  if (!it->is_string()) {
    return std::unexpected("invalid type: " + std::string(it->type_name()) +
                           " for `client_id`, expected a string");
  }
  return it->get<std::string>();
}

std::expected<api::Session, SignInError> browser_sign_in(app::App& app, const api::HttpClient& http,
                                                         const std::string& base,
                                                         const std::string& client_name,
                                                         CancelReceiver cancel,
                                                         std::uint64_t generation,
                                                         const SignInLimits& limits) {
  // Bound before the registration: the redirect URI carries the port.
  auto listener = LoopbackListener::bind();
  if (!listener) {
    return failed(listener.error());
  }
  const std::string redirect_uri =
      "http://127.0.0.1:" + std::to_string(listener->port()) + "/callback";

  auto client_id = register_client(http, base, client_name, redirect_uri);
  if (!client_id) {
    return failed(client_id.error());
  }
  auto pkce = pkce_pair();
  if (!pkce) {
    return failed(pkce.error());
  }
  auto state = random_url_token(16);
  if (!state) {
    return failed(state.error());
  }
  const std::string url = authorize_url(base, *client_id, redirect_uri, pkce->challenge, *state);
  if (!claim_redirect(app.timer, generation, loopback_redirect_uri(url).value_or(redirect_uri))) {
    // Its authorize page would cover the newer sign-in's.
    return std::unexpected(SignInError::cancelled());
  }
  if (auto shown = app.window_operations.open_external_link(url); !shown) {
    return failed(shown.error());
  }

  const LoopbackServe serve = [&](LoopbackListener& owned, std::stop_token stop) {
    return await_sign_in_callback(owned, *state, base, std::move(stop), limits.listener);
  };
  CallbackCode code = wait_for_return(std::move(*listener), serve, app.clock, limits.wait,
                                      std::move(cancel), app.runtime.stop_token());
  clear_redirect(app.timer, generation);
  if (!code) {
    return std::unexpected(code.error());
  }
  return exchange_code(http, base, *client_id, *code, redirect_uri, pkce->verifier,
                       app.clock.now_ms());
}

void sign_in(app::App& app, const SignInLimits& limits) {
  app::Timer& timer = app.timer;
  auto [sender, receiver] = runtime::make_one_shot<std::monostate>();
  // Only a sign-in that really starts takes a generation: a refused call must not make the one
  // in progress look superseded.
  std::uint64_t generation = 0;
  const bool started = timer.sign_in_cancel.with([&](std::optional<app::SignInCancel>& slot) {
    if (slot) return false;
    generation = ++timer.sign_in_generation;
    slot = app::SignInCancel{generation, std::move(sender)};
    return true;
  });
  if (!started) {
    return;
  }
  // The start's read of the store waits for this sign-in's end: until then its Session is not
  // taken over the one being made.
  if (timer.sign_in_keeper != nullptr) timer.sign_in_keeper->sign_in_started();
  app::publish_signing_in(app, timer.base_url);
  const std::string client_name = api::device_client_name(platform::host_name().value_or(""));

  Outcome outcome = browser_sign_in(app, timer.service->http(), timer.base_url, client_name,
                                    std::move(receiver), generation, limits);

  // Dropped outside the slot's lock.
  std::optional<app::SignInCancel> own = take_own_cancel(timer, generation);
  own.reset();
  clear_redirect(timer, generation);
  const bool newer_runs = superseded(timer, generation);
  if (!newer_runs) app.window_operations.open_main_path("/focus");

  if (outcome) {
    timer.service->install_session(std::move(*outcome));
    app::publish_ready(app);
    app::fetch_timer_view(app);
  } else if (newer_runs) {
    // The newer sign-in publishes how it goes; this one's end must not show "signedOut" over it.
  } else if (outcome.error().kind == SignInError::Kind::cancelled) {
    app::publish_signed_out(app, std::nullopt);
  } else {
    app::publish_signed_out(
        app, app::Problem{app::ProblemKind::sign_in, sign_in_error_text(outcome.error())});
  }
  // After what it published: a stored sign-in the start read meanwhile may be taken now.
  if (timer.sign_in_keeper != nullptr && !newer_runs) timer.sign_in_keeper->sign_in_ended();
}

void cancel_sign_in(app::App& app) {
  // Fired with the slot still held: no one finds it empty while the cancel is on its way.
  app.timer.sign_in_cancel.with([](std::optional<app::SignInCancel>& slot) {
    if (auto pending = std::exchange(slot, std::nullopt)) pending->sender.send(std::monostate{});
  });
}

}  // namespace kelpa::auth
