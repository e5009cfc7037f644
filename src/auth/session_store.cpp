#include "auth/session_store.hpp"

#include <algorithm>
#include <fstream>
#include <set>

#include "auth/session_json.hpp"
#include "util/atomic_file.hpp"
#include "util/crypto.hpp"

namespace kelpa::auth {
namespace {

std::string digest_of(std::string_view refresh_token) {
  return util::base64url_encode(util::sha256(refresh_token));
}

std::string store_failure(const platform::CredentialError& error) {
  if (error.kind == platform::CredentialError::Kind::unavailable)
    return "this computer has no place to keep the sign-in";
  return error.message;
}

// The digests the file names; none when there is no file. An unreadable file names nothing
// but still counts as a sign-out.
std::optional<std::set<std::string>> signed_out_digests(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) return std::nullopt;
    return std::set<std::string>{};
  }
  std::set<std::string> digests;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) digests.insert(line);
  }
  return digests;
}

void forget_sign_out(const std::optional<std::filesystem::path>& path) {
  if (!path) return;
  std::error_code ignored;
  std::filesystem::remove(*path, ignored);
}

}  // namespace

StoredSignIn load_stored_sign_in(platform::CredentialStore& store,
                                 const std::optional<std::filesystem::path>& signed_out) {
  std::optional<std::set<std::string>> ended;
  if (signed_out) ended = signed_out_digests(*signed_out);
  StoredSignIn loaded;
  auto secret = store.read(kSessionServiceName, kSessionAccountName);
  if (!secret) {
    loaded.failure = store_failure(secret.error());
    loaded.no_store = secret.error().kind == platform::CredentialError::Kind::unavailable;
    loaded.removal_due = ended.has_value();
    return loaded;
  }
  if (!*secret) {
    forget_sign_out(signed_out);
    return loaded;
  }
  auto session = read_session_json(**secret);
  if (!ended) {
    loaded.session = std::move(session);
    return loaded;
  }
  // A Session signed out of stays ended; one that another copy wrote since is a sign-in.
  if (session && !ended->contains(digest_of(session->refresh_token))) {
    forget_sign_out(signed_out);
    loaded.session = std::move(session);
    return loaded;
  }
  loaded.removal_due = session.has_value();
  if (!session) forget_sign_out(signed_out);
  return loaded;
}

std::optional<api::Session> load_session(platform::CredentialStore& store) {
  return load_stored_sign_in(store, std::nullopt).session;
}

std::expected<void, std::string> save_session(platform::CredentialStore& store,
                                              const api::Session& session) {
  auto written = store.write(kSessionServiceName, kSessionAccountName, write_session_json(session));
  if (written) return {};
  return std::unexpected(store_failure(written.error()));
}

namespace {

std::expected<void, std::string> remove_session(
    platform::CredentialStore& store, const std::vector<std::string>& ours,
    const std::optional<std::filesystem::path>& signed_out) {
  std::set<std::string> ended;
  for (const std::string& token : ours) ended.insert(digest_of(token));
  if (signed_out) {
    if (auto earlier = signed_out_digests(*signed_out)) ended.merge(*earlier);
    std::string lines;
    for (const std::string& digest : ended) lines += digest + "\n";
    // Written before the store is asked: should it never answer, the next start still knows.
    (void)util::write_file_atomically(
        *signed_out, lines,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  auto held = store.read(kSessionServiceName, kSessionAccountName);
  if (!held) return std::unexpected(store_failure(held.error()));
  if (*held) {
    auto session = read_session_json(**held);
    // Another copy's newer sign-in is not ours to end.
    if (session && !ended.contains(digest_of(session->refresh_token))) {
      forget_sign_out(signed_out);
      return {};
    }
    auto removed = store.remove(kSessionServiceName, kSessionAccountName);
    if (!removed) return std::unexpected(store_failure(removed.error()));
  }
  forget_sign_out(signed_out);
  return {};
}

}  // namespace

std::expected<void, std::string> persist_session(
    platform::CredentialStore& store, const app::StoreWish& wish, const app::FailureLine& report,
    const std::optional<std::filesystem::path>& signed_out) {
  if (!wish.session) return remove_session(store, wish.ours, signed_out);
  auto saved = save_session(store, *wish.session);
  if (!saved) {
    report("Kelpa Timer couldn't keep the sign-in: " + saved.error());
    return saved;
  }
  // The store holds a sign-in again: nothing in it is one the user signed out of.
  forget_sign_out(signed_out);
  return saved;
}

app::SignInKeeper::Write store_writer(platform::CredentialStore& store, app::FailureLine report,
                                      std::optional<std::filesystem::path> signed_out) {
  return [&store, report = std::move(report),
          signed_out = std::move(signed_out)](const app::StoreWish& wish) {
    return persist_session(store, wish, report, signed_out);
  };
}

}  // namespace kelpa::auth
