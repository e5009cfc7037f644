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

void delete_session(platform::CredentialStore& store) {
  [[maybe_unused]] auto removed = store.remove(session_service_name, session_account_name);
}

void persist_session(platform::CredentialStore& store, const std::optional<api::Session>& session,
                     const app::FailureLine& report) {
  if (!session) {
    delete_session(store);
    return;
  }
  if (auto saved = save_session(store, *session); !saved) {
    report("Kelpa Timer couldn't keep the sign-in: " + saved.error());
  }
}

api::PersistHook persist_hook(platform::CredentialStore& store, app::FailureLine report) {
  return [&store, report = std::move(report)](const std::optional<api::Session>& session) {
    persist_session(store, session, report);
  };
}

}  // namespace kelpa::auth
