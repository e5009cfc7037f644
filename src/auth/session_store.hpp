#pragma once
// Keeping the sign-in in the desktop's credential store.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/service_client.hpp"
#include "api/session.hpp"
#include "app/app.hpp"
#include "app/failure_line.hpp"
#include "platform/credential_store.hpp"

namespace kelpa::auth {

inline const std::string session_service_name = "work.kelpa.timer";
inline const std::string session_account_name = "sign-in";

// The stored sign-in; none when there is none or it is not a readable Session (the entry is
// then left in place).
std::optional<api::Session> load_session(platform::CredentialStore& store);

std::expected<void, std::string> save_session(platform::CredentialStore& store,
                                              const api::Session& session);

// Failures, and a missing entry, are ignored.
void delete_session(platform::CredentialStore& store);

// Told why a Session could not be kept, after the line on standard error.
using UnkeptHook = std::function<void(const std::string& reason)>;

// The persist hook: none deletes the entry, a Session saves it. A failed save is one line on
// standard error and a word to `unkept`; the caller goes on.
void persist_session(platform::CredentialStore& store, const std::optional<api::Session>& session,
                     const app::FailureLine& report = app::write_to_standard_error,
                     const UnkeptHook& unkept = {});

// persist_session bound to a store that outlives the service client.
api::PersistHook persist_hook(platform::CredentialStore& store,
                              app::FailureLine report = app::write_to_standard_error,
                              UnkeptHook unkept = {});

// Keeps the reason in `timer` until the sign-in shows it (what an UnkeptHook does).
void remember_unkept_sign_in(app::Timer& timer, const std::string& reason);

// The browser sign-in's part: forgets an older reason before the new Session is kept, and
// publishes a "signIn" problem once the first view is shown, since that view clears earlier
// problems.
void forget_unkept_sign_in(app::Timer& timer);
void publish_unkept_sign_in(app::App& app);

}  // namespace kelpa::auth
