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

TEST(SessionStore, StoreWriterSavesReplacesAndDeletes) {
  fake_platform::FakeCredentialStore store;
  std::vector<std::string> lines;
  const auto write = store_writer(store, [&](std::string_view line) { lines.emplace_back(line); });
  api::Session second = kSession;
  second.access_token = "access-2";
  EXPECT_TRUE(write(kSession));
  EXPECT_TRUE(write(second));
  EXPECT_EQ(store.secret("work.kelpa.timer", "sign-in"), write_session_json(second));
  EXPECT_TRUE(write(std::nullopt));
  EXPECT_EQ(store.secret("work.kelpa.timer", "sign-in"), std::nullopt);
  EXPECT_TRUE(write(std::nullopt));  // nothing to delete: still quiet
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(store.call_names(), (std::vector<std::string>{"write", "write", "remove", "remove"}));
}

// A failed save is one line without secrets; a failed delete is quiet. Both give their reason,
// so that the write is tried again.
TEST(SessionStore, FailedWritesGiveTheirReason) {
  struct Case {
    bool unavailable;
    std::string reason;
  };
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
    }
    std::vector<std::string> lines;
    const auto report = [&](std::string_view line) { lines.emplace_back(line); };
    auto saved = persist_session(store, kSession, report);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), c.reason);
    EXPECT_EQ(lines,
              std::vector<std::string>{"Kelpa Timer couldn't keep the sign-in: " + c.reason});
    EXPECT_FALSE(persist_session(store, std::nullopt, report));
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find("refresh"), std::string::npos);
  }
}

}  // namespace
}  // namespace kelpa::auth
