#include "auth/session_store.hpp"

#include <gtest/gtest.h>

#include "auth/session_json.hpp"
#include "support/fake_platform/fake_credential_store.hpp"

namespace kelpa::auth {
namespace {

const api::Session kSession{"https://kelpa.work", "client", "access", "refresh", 1'700'000'000'000};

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

TEST(SessionStore, PersistHookSavesReplacesAndDeletes) {
  fake_platform::FakeCredentialStore store;
  std::vector<std::string> lines;
  const api::PersistHook hook =
      persist_hook(store, [&](std::string_view line) { lines.emplace_back(line); });
  api::Session second = kSession;
  second.access_token = "access-2";
  hook(kSession);
  hook(second);
  EXPECT_EQ(store.secret("work.kelpa.timer", "sign-in"), write_session_json(second));
  hook(std::nullopt);
  EXPECT_EQ(store.secret("work.kelpa.timer", "sign-in"), std::nullopt);
  hook(std::nullopt);  // nothing to delete: still quiet
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(store.call_names(), (std::vector<std::string>{"write", "write", "remove", "remove"}));
}

TEST(SessionStore, FailedSaveIsOneLineWithoutSecrets) {
  struct Case {
    bool unavailable;
    std::string line;
  };
  const Case cases[] = {
      {true,
       "Kelpa Timer couldn't keep the sign-in: this computer has no place to keep the sign-in"},
      {false, "Kelpa Timer couldn't keep the sign-in: the secret is too large"},
  };
  for (const Case& c : cases) {
    fake_platform::FakeCredentialStore store;
    if (c.unavailable) {
      store.set_unavailable(true);
    } else {
      store.fail("write", "the secret is too large");
    }
    std::vector<std::string> lines;
    persist_session(store, kSession, [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(lines, std::vector<std::string>{c.line});
    persist_session(store, std::nullopt, [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(lines.size(), 1u);
  }
}

}  // namespace
}  // namespace kelpa::auth
