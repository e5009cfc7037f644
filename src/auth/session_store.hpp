#pragma once
// Keeping the sign-in in the desktop's credential store.
//
// A sign-out is never undone by a store that could not be told: before the entry is removed,
// a small file in the program's own data folder names the Sessions signed out of (by a digest
// of the refresh token, never the token), and only once the store no longer holds them does
// the file go. A start finds such a Session in the store and stays signed out.

#include <expected>
#include <filesystem>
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

inline const std::string kSessionServiceName = "work.kelpa.timer";
inline const std::string kSessionAccountName = "sign-in";
// In the data folder.
inline constexpr std::string_view kSignedOutFileName = "signed-out";

// What the store holds for a start.
struct StoredSignIn {
  // The sign-in to start with.
  std::optional<api::Session> session;
  // The store still holds (or may hold) a sign-in the user signed out of: remove it.
  bool removal_due = false;
  // The store could not be read (locked, prompt turned down, gone): its reason.
  std::optional<std::string> failure;
  // That failure is a computer without a store: nothing to say.
  bool no_store = false;
};

// `signed_out` is the file above; none where the program has no data folder.
StoredSignIn load_stored_sign_in(platform::CredentialStore& store,
                                 const std::optional<std::filesystem::path>& signed_out);

// The stored sign-in; none when there is none or it is not a readable Session (the entry is
// then left in place).
std::optional<api::Session> load_session(platform::CredentialStore& store);

std::expected<void, std::string> save_session(platform::CredentialStore& store,
                                              const api::Session& session);

// One write of the store's copy of the sign-in: a Session saves it; none removes the entry
// unless it holds a Session that is not ours (another copy's newer sign-in). A failed save is
// one line on standard error; a failed removal is quiet. Either gives its reason.
std::expected<void, std::string> persist_session(
    platform::CredentialStore& store, const app::StoreWish& wish,
    const app::FailureLine& report = app::write_to_standard_error,
    const std::optional<std::filesystem::path>& signed_out = std::nullopt);

// persist_session on a store that outlives the keeper, as the keeper's write.
app::SignInKeeper::Write store_writer(
    platform::CredentialStore& store, app::FailureLine report = app::write_to_standard_error,
    std::optional<std::filesystem::path> signed_out = std::nullopt);

}  // namespace kelpa::auth
