/*
 * Keeps the sign-in as one credential-store entry, and keeps a per-computer record file of SHA-256
 * digests of signed-out refresh tokens, where the line "*" matches any entry. At a start,
 * read_stored_sign_in checks the stored Session against that record and deletes the record once
 * nothing in the store matches it. A removal writes the record first, merged with any earlier one,
 * and only then reads and removes the entry. A save deletes the record. store_writer and
 * store_calls turn these into closures that hold the store by reference, so the store must outlive
 * them.
 */
#include "auth/session_store.hpp"

#include <algorithm>
#include <fstream>
#include <set>

#include "auth/session_json.hpp"
#include "util/atomic_file.hpp"
#include "util/crypto.hpp"

namespace kelpa::auth {
namespace {

// The record's line for every entry the store may hold.
constexpr std::string_view kEveryEntry = "*";

// Record lines are the base64url form of the token's SHA-256, so the token itself never reaches
// the file.
std::string digest_of(std::string_view refresh_token) {
  return util::base64url_encode(util::sha256(refresh_token));
}

// Only the unavailable kind gets a fixed sentence; every other error passes on the store's own
// message.
std::string store_failure(const platform::CredentialError& error) {
  if (error.kind == platform::CredentialError::Kind::unavailable)
    return "this computer has no place to keep the sign-in";
  return error.message;
}

// The lines the record holds; none when there is none. A record that can't be read names
// every entry: it still counts as a sign-out.
std::optional<std::set<std::string>> signed_out_digests(const std::filesystem::path& path) {
  // not_found is tested before ec, so a missing record means no record, whatever ec holds.
  std::error_code ec;
  const auto type = std::filesystem::status(path, ec).type();
  if (type == std::filesystem::file_type::not_found) return std::nullopt;
  std::ifstream in(path);
  // A status error, a path that is not a regular file (such as a directory), or a stream that
  // didn't open all give {"*"}.
  if (ec || type != std::filesystem::file_type::regular || !in)
    return std::set<std::string>{std::string(kEveryEntry)};
  std::set<std::string> digests;
  for (std::string line; std::getline(in, line);) {
    // Blank lines are skipped, and repeated digests collapse in the set.
    if (!line.empty()) digests.insert(line);
  }
  // A read that fails partway keeps the lines already read and adds "*", so the record can only
  // name more, never less.
  if (in.bad()) digests.insert(std::string(kEveryEntry));
  return digests;
}

bool names(const std::set<std::string>& digests, const api::Session& session) {
  return digests.contains(std::string(kEveryEntry)) ||
         digests.contains(digest_of(session.refresh_token));
}

// A failed removal is ignored; the record then stays, and the next read checks the store against
// it again.
void forget_sign_out(const std::optional<std::filesystem::path>& path) {
  if (!path) return;
  std::error_code ignored;
  std::filesystem::remove(*path, ignored);
}

}  // namespace

// With data_dir /d and machine "m1", the result is /d/signed-out.m1; if that is absent and
// /d/signed-out exists, the shared file is renamed to it. A failed rename is ignored and the own
// path is still returned.
std::filesystem::path sign_out_record(const std::filesystem::path& data_dir,
                                      const std::optional<std::string>& machine) {
  const std::filesystem::path shared = data_dir / kSignedOutFileName;
  if (!machine) return shared;
  std::filesystem::path own = data_dir / (std::string(kSignedOutFileName) + "." + *machine);
  std::error_code ec;
  if (!std::filesystem::exists(own, ec) && std::filesystem::exists(shared, ec)) {
    std::filesystem::rename(shared, own, ec);
  }
  return own;
}

app::StoreRead read_stored_sign_in(platform::CredentialStore& store,
                                   const std::optional<std::filesystem::path>& signed_out) {
  std::optional<std::set<std::string>> ended;
  if (signed_out) ended = signed_out_digests(*signed_out);
  app::StoreRead read;
  auto secret = store.read(kSessionServiceName, kSessionAccountName);
  // A failed store read leaves the record on disk; no_store is set only when the store is
  // unavailable.
  if (!secret) {
    read.kind = app::StoreRead::Kind::failed;
    read.failure = store_failure(secret.error());
    read.no_store = secret.error().kind == platform::CredentialError::Kind::unavailable;
    return read;
  }
  // An empty store holds nothing the record could name, so the record goes and the read stays as
  // default-constructed.
  if (!*secret) {
    forget_sign_out(signed_out);
    return read;
  }
  read.kind = app::StoreRead::Kind::entry;
  read.session = read_session_json(**secret);
  // With no path, or no record file, the entry is taken as it is.
  if (!ended) return read;
  // A Session signed out of stays ended; one that another copy wrote since is a sign-in.
  read.signed_out = read.session && names(*ended, *read.session);
  // An entry that doesn't parse as a Session also clears the record here, because read.signed_out
  // is then false.
  if (!read.signed_out) forget_sign_out(signed_out);
  return read;
}

// Passes no record, so a sign-out is never checked here.
std::optional<api::Session> load_session(platform::CredentialStore& store) {
  return read_stored_sign_in(store, std::nullopt).session;
}

std::expected<void, std::string> save_session(platform::CredentialStore& store,
                                              const api::Session& session) {
  auto written = store.write(kSessionServiceName, kSessionAccountName, write_session_json(session));
  if (written) return {};
  return std::unexpected(store_failure(written.error()));
}

namespace {

std::expected<void, app::StoreFailure> remove_session(
    platform::CredentialStore& store, const app::StoreWish& wish,
    const std::optional<std::filesystem::path>& signed_out) {
  // "*" is added when the wish asks to end whatever the store holds, and that matches any Session.
  std::set<std::string> ended;
  for (const std::string& token : wish.ours) ended.insert(digest_of(token));
  if (wish.whatever_held) ended.insert(std::string(kEveryEntry));
  // Where neither the record nor the store can be told, the next start may sign in again:
  // the failure says so.
  std::optional<std::string> unrecorded;
  if (signed_out) {
    // Earlier digests stay named until the store is clear. With an earlier {a} and ours {b}, the
    // file becomes "a\nb\n".
    if (auto earlier = signed_out_digests(*signed_out)) ended.merge(*earlier);
    std::string lines;
    for (const std::string& digest : ended) lines += digest + "\n";
    // Written before the store is asked: should it never answer, the next start still knows.
    auto recorded = util::write_file_atomically(
        *signed_out, lines,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The write error is carried only into the store refusals below; if the store then succeeds,
    // it is dropped.
    if (!recorded) unrecorded = recorded.error();
  }
  const auto refused = [&](const platform::CredentialError& error) {
    return std::unexpected(app::StoreFailure(store_failure(error), unrecorded));
  };
  auto held = store.read(kSessionServiceName, kSessionAccountName);
  if (!held) return refused(held.error());
  if (*held) {
    auto session = read_session_json(**held);
    // Another copy's newer sign-in is not ours to end.
    if (session && !names(ended, *session)) {
      forget_sign_out(signed_out);
      return {};
    }
    auto removed = store.remove(kSessionServiceName, kSessionAccountName);
    if (!removed) return refused(removed.error());
  }
  // Reached after a removal or with an empty store: the store now holds nothing the record names.
  forget_sign_out(signed_out);
  return {};
}

}  // namespace

std::expected<void, app::StoreFailure> persist_session(
    platform::CredentialStore& store, const app::StoreWish& wish, const app::FailureLine& report,
    const std::optional<std::filesystem::path>& signed_out) {
  // The removal path never calls report.
  if (!wish.session) return remove_session(store, wish, signed_out);
  auto saved = save_session(store, *wish.session);
  if (!saved) {
    report("Kelpa Timer couldn't keep the sign-in: " + saved.error());
    // A failed save carries no record error and leaves any record in place.
    return std::unexpected(app::StoreFailure(saved.error()));
  }
  // The store holds a sign-in again: nothing in it is one the user signed out of.
  forget_sign_out(signed_out);
  return {};
}

app::SignInKeeper::Write store_writer(platform::CredentialStore& store, app::FailureLine report,
                                      std::optional<std::filesystem::path> signed_out) {
  // The store is captured by reference; report and the path are moved into the closure.
  return [&store, report = std::move(report),
          signed_out = std::move(signed_out)](const app::StoreWish& wish) {
    return persist_session(store, wish, report, signed_out);
  };
}

app::SignInKeeper::Calls store_calls(platform::CredentialStore& store,
                                     std::optional<std::filesystem::path> signed_out,
                                     app::FailureLine report) {
  // The writer and the reader each get their own copy of the same record path.
  return {store_writer(store, std::move(report), signed_out),
          [&store, signed_out] { return read_stored_sign_in(store, signed_out); },
          [&store] { store.dismiss_prompts(); }};
}

}  // namespace kelpa::auth
