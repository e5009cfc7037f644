#include "auth/session_store.hpp"

#include "app/state_change.hpp"
#include "auth/session_json.hpp"

namespace kelpa::auth {

std::optional<api::Session> load_session(platform::CredentialStore& store) {
  auto secret = store.read(session_service_name, session_account_name);
  if (!secret || !*secret) {
    return std::nullopt;
  }
  return read_session_json(**secret);
}

std::expected<void, std::string> save_session(platform::CredentialStore& store,
                                              const api::Session& session) {
  auto written =
      store.write(session_service_name, session_account_name, write_session_json(session));
  if (written) {
    return {};
  }
  if (written.error().kind == platform::CredentialError::Kind::unavailable) {
    return std::unexpected(std::string("this computer has no place to keep the sign-in"));
  }
  return std::unexpected(written.error().message);
}

void delete_session(platform::CredentialStore& store) {
  [[maybe_unused]] auto removed = store.remove(session_service_name, session_account_name);
}

void persist_session(platform::CredentialStore& store, const std::optional<api::Session>& session,
                     const app::FailureLine& report, const UnkeptHook& unkept) {
  if (!session) {
    delete_session(store);
    return;
  }
  if (auto saved = save_session(store, *session); !saved) {
    report("Kelpa Timer couldn't keep the sign-in: " + saved.error());
    if (unkept) unkept(saved.error());
  }
}

api::PersistHook persist_hook(platform::CredentialStore& store, app::FailureLine report,
                              UnkeptHook unkept) {
  return [&store, report = std::move(report),
          unkept = std::move(unkept)](const std::optional<api::Session>& session) {
    persist_session(store, session, report, unkept);
  };
}

void remember_unkept_sign_in(app::Timer& timer, const std::string& reason) {
  timer.unkept_sign_in.with([&](std::optional<std::string>& slot) { slot = reason; });
}

void forget_unkept_sign_in(app::Timer& timer) {
  timer.unkept_sign_in.with([](std::optional<std::string>& slot) { slot.reset(); });
}

void publish_unkept_sign_in(app::App& app) {
  std::optional<std::string> reason = app.timer.unkept_sign_in.take();
  if (!reason) return;
  app::publish_problem(app, app::ProblemKind::SignIn,
                       "Kelpa Timer couldn't keep your sign-in on this computer (" + *reason +
                           "), so you'll need to sign in again after it quits.",
                       true);
}

}  // namespace kelpa::auth
