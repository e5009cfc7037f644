#pragma once
// Keeping the sign-in in the desktop's credential store.
//
// A sign-out is never undone by a store that could not be told: before the entry is removed,
// a small file in the program's own data folder names the Sessions signed out of (by a digest
// of the refresh token, never the token; or every entry, where the store could not say what it
// held), and only once the store no longer holds them does the file go. A start finds such a
// Session in the store and stays signed out. The data folder may be shared by computers whose
// keyrings are their own: each computer has a file of its own, named by its machine id, and
// never reads or clears another's.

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
// In the data folder; earlier versions wrote one file for every computer.
inline constexpr std::string_view kSignedOutFileName = "signed-out";

// This computer's sign-out record in `data_dir` (`machine`: its machine id, none where it has
// none). The one file of earlier versions becomes the record of the first computer to start.
std::filesystem::path sign_out_record(const std::filesystem::path& data_dir,
                                      const std::optional<std::string>& machine);

// What the store and `signed_out` (the record above; none where the program has no data
// folder) say at a start. Clears the record once the store holds nothing it names.
app::StoreRead read_stored_sign_in(platform::CredentialStore& store,
                                   const std::optional<std::filesystem::path>& signed_out);

// The stored sign-in; none when there is none or it is not a readable Session (the entry is
// then left in place).
std::optional<api::Session> load_session(platform::CredentialStore& store);

std::expected<void, std::string> save_session(platform::CredentialStore& store,
                                              const api::Session& session);

// One write of the store's copy of the sign-in: a Session saves it; none removes the entry
// unless it holds a Session that is not ours (another copy's newer sign-in). A failed save is
// one line on standard error; a failed removal is quiet. Either gives its reason.
std::expected<void, app::StoreFailure> persist_session(
    platform::CredentialStore& store, const app::StoreWish& wish,
    const app::FailureLine& report = app::write_to_standard_error,
    const std::optional<std::filesystem::path>& signed_out = std::nullopt);

// persist_session on a store that outlives the keeper, as the keeper's write.
app::SignInKeeper::Write store_writer(
    platform::CredentialStore& store, app::FailureLine report = app::write_to_standard_error,
    std::optional<std::filesystem::path> signed_out = std::nullopt);

// The keeper's calls on a store that outlives it: the writes above, the start's read, and the
// store's own prompt dismissal.
app::SignInKeeper::Calls store_calls(platform::CredentialStore& store,
                                     std::optional<std::filesystem::path> signed_out,
                                     app::FailureLine report = app::write_to_standard_error);

}  // namespace kelpa::auth
