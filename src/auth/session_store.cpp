#include "auth/session_store.hpp"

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

std::expected<void, std::string> persist_session(platform::CredentialStore& store,
                                                 const std::optional<api::Session>& session,
                                                 const app::FailureLine& report) {
  if (!session) {
    auto removed = store.remove(session_service_name, session_account_name);
    if (!removed) return std::unexpected(removed.error().message);
    return {};
  }
  auto saved = save_session(store, *session);
  if (!saved) report("Kelpa Timer couldn't keep the sign-in: " + saved.error());
  return saved;
}

app::SignInKeeper::Write store_writer(platform::CredentialStore& store, app::FailureLine report) {
  return [&store, report = std::move(report)](const std::optional<api::Session>& session) {
    return persist_session(store, session, report);
  };
}

}  // namespace kelpa::auth
