/*
 * Tests the session store functions over FakeCredentialStore, whose entry lives under service
 * "work.kelpa.timer", account "sign-in". load_session only reads. store_writer and persist_session
 * save, replace or remove the entry. A removal takes a list of refresh tokens and removes the
 * entry only when its token is among them or the entry cannot be read. A removal the store refuses
 * leaves a signed-out marker file, which read_stored_sign_in honours at the next start until a
 * later sign-in or removal clears it. Failures return their reason; only a failed save reports a
 * line.
 */
#include "auth/session_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "auth/session_json.hpp"
#include "support/fake_platform/fake_credential_store.hpp"
#include "support/temp_folder.hpp"

namespace kelpa::auth {
namespace {

const api::Session kSession{"https://kelpa.work", "client", "access", "refresh", 1'700'000'000'000};

// Loading never changes the entry, even one that cannot be read, and a failed read gives nullopt
// as if there were no entry.
TEST(SessionStore, LoadsOnlyAReadableEntryAndLeavesOthersInPlace) {
  struct Case {
    std::optional<std::string> entry;
    std::optional<api::Session> loaded;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {write_session_json(kSession), kSession},
      {R"({"server":"https://kelpa.work","accessToken":"a","refreshToken":"r","accessExpiresAt":1})",
       std::nullopt},
      {R"({"server":"http://evil.example","clientId":"c","accessToken":"a","refreshToken":"r","accessExpiresAt":1})",
       std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.value_or("<none>"));
    fake_platform::FakeCredentialStore store;
    if (c.entry) store.put("work.kelpa.timer", "sign-in", *c.entry);
    EXPECT_EQ(load_session(store), c.loaded);
    EXPECT_EQ(store.secret("work.kelpa.timer", "sign-in"), c.entry);
  }
  fake_platform::FakeCredentialStore broken;
  broken.put("work.kelpa.timer", "sign-in", write_session_json(kSession));
  broken.fail("read", "locked");
  EXPECT_EQ(load_session(broken), std::nullopt);
}

TEST(SessionStore, StoreWriterSavesReplacesAndDeletes) {
  fake_platform::FakeCredentialStore store;
  std::vector<std::string> lines;
  // The report callback stays silent on each success below.
  const auto write = store_writer(store, [&](std::string_view line) { lines.emplace_back(line); });
  api::Session second = kSession;
  second.access_token = "access-2";
  EXPECT_TRUE(write({kSession, {}}));
  EXPECT_TRUE(write({second, {}}));
  EXPECT_EQ(store.secret("work.kelpa.timer", "sign-in"), write_session_json(second));
  // A removal reads first to compare refresh tokens. The second removal reads, finds nothing and
  // calls no remove, as the call list shows.
  EXPECT_TRUE(write({std::nullopt, {"refresh"}}));
  EXPECT_EQ(store.secret("work.kelpa.timer", "sign-in"), std::nullopt);
  EXPECT_TRUE(write({std::nullopt, {"refresh"}}));  // nothing to delete: still quiet
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(store.call_names(),
            (std::vector<std::string>{"write", "write", "read", "remove", "read"}));
}

// A removal ends only this copy's Sessions: an entry another copy wrote since stays, one that
// is not a readable Session goes.
TEST(SessionStore, ARemovalLeavesAnotherCopysNewerSignIn) {
  api::Session newer = kSession;
  newer.refresh_token = "rotated-by-the-other-copy";
  struct Case {
    std::string entry;
    bool stays;
  };
  const Case cases[] = {
      {write_session_json(newer), true},
      {write_session_json(kSession), false},
      {"not json", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    fake_platform::FakeCredentialStore store;
    store.put("work.kelpa.timer", "sign-in", c.entry);
    // The listed tokens are "older" and kSession's own. An entry rotated by another copy matches
    // neither and stays.
    EXPECT_TRUE(persist_session(store, {std::nullopt, {"older", kSession.refresh_token}}));
    EXPECT_EQ(store.secret("work.kelpa.timer", "sign-in").has_value(), c.stays);
  }
}

// A sign-out the store refused is not undone by the next start: that start is signed out and
// removes the entry once the store answers. A sign-in made since, here or by another copy,
// counts again.
TEST(SessionStore, ARefusedSignOutStaysASignOutAtTheNextStart) {
  testing::TempFolder data;
  // The marker lives in a temporary folder so each run starts without one.
  const auto marker = data.path() / std::string(kSignedOutFileName);
  fake_platform::FakeCredentialStore store;
  store.put("work.kelpa.timer", "sign-in", write_session_json(kSession));
  store.fail("remove", "the keyring's prompt was dismissed");
  // The store refuses the removal, so the reason comes back and the marker file is written.
  auto removed = persist_session(store, {std::nullopt, {kSession.refresh_token}}, {}, marker);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().reason, "the keyring's prompt was dismissed");
  EXPECT_EQ(removed.error().unrecorded, std::nullopt);
  // The marker is readable and writable by its owner only.
  EXPECT_EQ(std::filesystem::status(marker).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // The next start: signed out, with the removal still to do; the store now answers.
  auto started = read_stored_sign_in(store, marker);
  EXPECT_EQ(started.session, kSession);
  EXPECT_TRUE(started.signed_out);
  store.clear_failures();
  // Once the store answers, a removal deletes both the entry and the marker, and the next read
  // finds nothing.
  EXPECT_TRUE(persist_session(store, {std::nullopt, {}}, {}, marker));
  EXPECT_EQ(store.secret("work.kelpa.timer", "sign-in"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(read_stored_sign_in(store, marker).kind, app::StoreRead::Kind::none);

  api::Session newer = kSession;
  newer.refresh_token = "a-new-sign-in";
  // Round one signs in through persist_session; round two only puts a new entry and reads. In
  // round two read_stored_sign_in is what clears the marker once it finds a different refresh
  // token.
  for (bool here : {true, false}) {
    SCOPED_TRACE(here ? "signed in here" : "signed in by another copy");
    store.put("work.kelpa.timer", "sign-in", write_session_json(kSession));
    store.fail("remove", "the keyring is locked");
    ASSERT_FALSE(persist_session(store, {std::nullopt, {kSession.refresh_token}}, {}, marker));
    store.clear_failures();
    if (here) {
      ASSERT_TRUE(persist_session(store, {newer, {}}, {}, marker));
    } else {
      store.put("work.kelpa.timer", "sign-in", write_session_json(newer));
    }
    auto read = read_stored_sign_in(store, marker);
    EXPECT_EQ(read.session, newer);
    EXPECT_FALSE(read.signed_out);
    EXPECT_FALSE(std::filesystem::exists(marker));
  }
}

// A failed save is one line without secrets; a failed delete is quiet. Both give their reason,
// so that the write is tried again.
TEST(SessionStore, FailedWritesGiveTheirReason) {
  struct Case {
    bool unavailable;
    std::string reason;
  };
  // An unavailable store gives its own fixed reason in place of the store's message; a failing
  // store passes its reason through.
  const Case cases[] = {
      {true, "this computer has no place to keep the sign-in"},
      {false, "the secret is too large"},
  };
  for (const Case& c : cases) {
    fake_platform::FakeCredentialStore store;
    if (c.unavailable) {
      store.set_unavailable(true, "no secret service is running");
    } else {
      store.fail("write", c.reason);
      store.fail("remove", c.reason);
      store.fail("read", c.reason);
    }
    std::vector<std::string> lines;
    const auto report = [&](std::string_view line) { lines.emplace_back(line); };
    // The save fails, and both the reason and one reported line carry the same text.
    auto saved = persist_session(store, {kSession, {}}, report);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().reason, c.reason);
    EXPECT_EQ(lines,
              std::vector<std::string>{"Kelpa Timer couldn't keep the sign-in: " + c.reason});
    store.put("work.kelpa.timer", "sign-in", write_session_json(kSession));
    // The removal also fails but reports nothing, so the count stays at one, and the single line
    // holds no token.
    EXPECT_FALSE(persist_session(store, {std::nullopt, {kSession.refresh_token}}, report));
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find("refresh"), std::string::npos);
  }
}

}  // namespace
}  // namespace kelpa::auth
