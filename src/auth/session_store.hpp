#pragma once
// Keeping the sign-in in the desktop's credential store.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/service_client.hpp"
#include "api/session.hpp"
#include "app/app.hpp"
#include "app/failure_line.hpp"
#include "app/sign_in_keeper.hpp"
#include "platform/credential_store.hpp"

namespace kelpa::auth {

inline const std::string session_service_name = "work.kelpa.timer";
inline const std::string session_account_name = "sign-in";

// The stored sign-in; none when there is none or it is not a readable Session (the entry is
// then left in place).
std::optional<api::Session> load_session(platform::CredentialStore& store);

std::expected<void, std::string> save_session(platform::CredentialStore& store,
                                              const api::Session& session);

// One write of the store's copy of the sign-in: a Session saves it, none deletes the entry. A
// failed save is one line on standard error; a failed delete is quiet. Either gives its reason.
std::expected<void, std::string> persist_session(
    platform::CredentialStore& store, const std::optional<api::Session>& session,
    const app::FailureLine& report = app::write_to_standard_error);

// persist_session on a store that outlives the keeper, as the keeper's write.
app::SignInKeeper::Write store_writer(platform::CredentialStore& store,
                                      app::FailureLine report = app::write_to_standard_error);

}  // namespace kelpa::auth
